#pragma once

#include "editor/support/TestProcess.h"

#include <memory>

namespace vexlo::test
{

/** The loopback web server of tests/editor/page_server.py: serves the test pages and JUCE's
    page library, and keeps what pages report under reports/<name>.json.
*/
class PageServer
{
public:
    /** Serves tests/editor/pages/<pages>, "/" being its index.html; port 0 picks a free port.
        A fixed port that is still held by a server of an earlier test is waited for. Another
        loopback address (127.0.0.2) makes the server a site of its own.
    */
    PageServer (const juce::File& workFolder, const juce::String& pages, int port = 0,
                const juce::String& address = "127.0.0.1");

    bool isRunning() const noexcept   { return port > 0; }
    int getPort() const noexcept      { return port; }
    juce::String getOrigin() const    { return "http://" + address + ":" + juce::String (port); }

    /** Waits for the page's report and returns its JSON value; an empty var when none came in time. */
    juce::var waitForReport (const juce::String& name, int timeoutMs, bool runMessageLoop = false) const;

    /** Every report in so far whose name begins with the prefix, in no particular order. */
    juce::Array<juce::var> getReports (const juce::String& namePrefix) const;

    /** The requests the server has seen so far, one per line. */
    juce::StringArray getAccessLog() const;

    void stop()  { process = nullptr; }

private:
    juce::String address;
    juce::File reports, accessLog;
    std::unique_ptr<TestProcess> process;
    int port = 0;
};

/** Waits until nothing listens on the loopback port (a server of another test may still hold it). */
bool waitUntilPortIsFree (int port, int timeoutMs);

/** The source tree's test folder of the editor. */
juce::File editorTestsFolder();

} // namespace vexlo::test
