/*
 * Starts the Python page server used by the editor tests and reads back, through files, what the
 * pages report. The constructor launches page_server.py on the requested port and learns the real
 * port from a file the server writes once it is listening. The report and access-log accessors
 * then read the folder and file named at construction. waitUntilPortIsFree lets a test wait out a
 * fixed port that an earlier test's server still holds.
 */
#include "editor/support/PageServer.h"

namespace vexlo::test
{

juce::File editorTestsFolder()
{
    return juce::File (VEXLO_SOURCE_DIR).getChildFile ("tests/editor");
}

bool waitUntilPortIsFree (int port, int timeoutMs)
{
    return waitUntil ([port]
                      {
                          juce::StreamingSocket probe;
                          // A port counts as free once a listener can bind it on loopback; the
                          // probe socket is closed when it goes out of scope, before the next try.
                          return probe.createListener (port, "127.0.0.1");
                      },
                      timeoutMs);
}

PageServer::PageServer (const juce::File& workFolder, const juce::String& pages, int requestedPort, const juce::String& addressToUse)
    : address (addressToUse),
      reports (workFolder.getChildFile ("reports")),
      accessLog (workFolder.getChildFile ("access.log"))
{
    reports.createDirectory();
    const auto portFile = workFolder.getChildFile ("port");
    // Otherwise a port file left in this folder by an earlier server would be read as this
    // server's port.
    portFile.deleteFile();

    const auto tests = editorTestsFolder();

    const TestProcess::Setup setup {
        { "/usr/bin/python3", tests.getChildFile ("page_server.py").getFullPathName().toStdString(),
          "--address", address.toStdString(),
          "--port", std::to_string (requestedPort),
          "--port-file", portFile.getFullPathName().toStdString(),
          "--pages", tests.getChildFile ("pages").getChildFile (pages).getFullPathName().toStdString(),
          "--library", tests.getChildFile ("node_modules/juce-framework-frontend-mirror").getFullPathName().toStdString(),
          "--reports", reports.getFullPathName().toStdString() },
        {}, {}, accessLog };

    // The server exits at once when its port is taken; try again for a while.
    for (int attempt = 0; attempt < 150 && port == 0; ++attempt)
    {
        process = std::make_unique<TestProcess> (setup);

        // Each try waits up to 20 s for the port file or for the process to exit, which shows as a
        // non-negative exit code. When every try fails fast, the 150 tries and their 1 s pauses
        // still last at least 150 s.
        if (waitUntil ([this, &portFile] { return portFile.existsAsFile() || process->waitForExit (0) >= 0; }, 20000)
            && portFile.existsAsFile())
            port = portFile.loadFileAsString().getIntValue();
        else
            juce::Thread::sleep (1000);
    }
}

juce::var PageServer::waitForReport (const juce::String& name, int timeoutMs, bool runMessageLoop) const
{
    const auto file = reports.getChildFile (name + ".json");

    if (! waitUntil ([&file] { return file.existsAsFile(); }, timeoutMs, runMessageLoop))
        return {};

    return juce::JSON::fromString (file.loadFileAsString());
}

juce::Array<juce::var> PageServer::getReports (const juce::String& namePrefix) const
{
    juce::Array<juce::var> found;

    // The server writes a report under a temporary name and then renames it: a .json is whole.
    for (const auto& file : reports.findChildFiles (juce::File::findFiles, false, namePrefix + "*.json"))
        found.add (juce::JSON::fromString (file.loadFileAsString()));

    return found;
}

juce::StringArray PageServer::getAccessLog() const
{
    // Trimming first keeps a trailing newline from adding an empty last line.
    return juce::StringArray::fromLines (accessLog.loadFileAsString().trim());
}

} // namespace vexlo::test
