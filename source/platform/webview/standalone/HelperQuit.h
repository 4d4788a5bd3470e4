#pragma once

namespace vexlo::helper
{

/** Ends the helper's main loop, once, however often and from wherever it is asked.

    Should a loop of GTK's own be running inside the main one (a dialog's, say), quitting the
    main loop would only end that inner loop, and the helper would go on running: it then ends
    the WebKit processes it started and exits at once instead.
*/
void quitHelper();

/** Ends the WebKit processes this process started, when the plug-in made it the leader of a
    process group of its own, which they join.
*/
void endProcessGroup();

} // namespace vexlo::helper
