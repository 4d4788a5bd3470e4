#pragma once

namespace vexlo::test
{

/** A DISPLAY that names no X server: opening it fails at once. Unset will not do, since JUCE
    then opens ":0.0", which may be the Xvfb of another test running beside this one; Xlib ends
    the whole test process when that server goes away.
*/
inline constexpr const char* displayWithoutServer = "unix:65535";

} // namespace vexlo::test
