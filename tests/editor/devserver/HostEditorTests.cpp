// End to end: the host tool loads the built Vexlo.vst3 and opens its editor under a private X
// server; the page on port 3001 uses JUCE's page library from npm, calls the plug-in and
// reports what it saw. A fake xdg-open records what the page asked to open.

#include "editor/support/PageServer.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"

#include <gtest/gtest.h>

namespace
{
using namespace vexlo;

constexpr int devPort = 3001;

struct HostEditor : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (display.isRunning()) << "no X server (Xvfb and openbox are needed)";
        work.createDirectory();
    }

    /** Runs the host tool with the editor open; stops it once the stop file appears. A host
        other than the first (a name given) writes its report, output and errors apart.
    */
    std::unique_ptr<test::TestProcess> startHost (int seconds, const juce::String& name = {})
    {
        const auto fakeBin = test::editorTestsFolder().getChildFile ("fake-bin").getFullPathName();
        const auto apart = [&name] (const juce::File& file) { return name.isEmpty() ? file : file.getSiblingFile (name + "-" + file.getFileName()); };

        return std::make_unique<test::TestProcess> (test::TestProcess::Setup {
            { juce::File (VEXLO_BIN_DIR).getChildFile ("vexlo-host").getFullPathName().toStdString(),
              "--bundle", VEXLO_VST3_BUNDLE, "--editor",
              "--editor-seconds", std::to_string (seconds),
              "--editor-until", stopFile.getFullPathName().toStdString(),
              "--editor-report", apart (hostReport).getFullPathName().toStdString() },
            { { "DISPLAY", display.getName().toStdString() },
              { "HOME", home.getFolder().getFullPathName().toStdString() },
              { "TMPDIR", home.getFolder().getChildFile ("tmp").getFullPathName().toStdString() },
              { "XDG_CACHE_HOME", home.cacheFolder().getFullPathName().toStdString() },
              { "PATH", (fakeBin + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toStdString() },
              { "VEXLO_TEST_OPENED_LOG", openedLog.getFullPathName().toStdString() },
              // Pages of the production origin go to a dead proxy on this machine instead of
              // the network; the local development server is reached directly.
              { "GIO_USE_PROXY_RESOLVER", "libproxy" },
              { "http_proxy", "http://127.0.0.1:9" },
              { "https_proxy", "http://127.0.0.1:9" },
              { "no_proxy", "localhost,127.0.0.1,::1" } },
            apart (hostOutput), apart (hostErrors) });
    }

    test::TestDisplay display;
    test::TemporaryHome home;
    juce::File work = home.getFolder().getChildFile ("work");
    juce::File stopFile = work.getChildFile ("stop");
    juce::File hostReport = work.getChildFile ("host.json");
    juce::File hostOutput = work.getChildFile ("host.out");
    juce::File hostErrors = work.getChildFile ("host.err");
    juce::File openedLog = work.getChildFile ("opened.log");
};

TEST_F (HostEditor, ThePageTalksToThePlugInThroughJucesPageLibrary)
{
    home.storeEnv ("dev");
    test::PageServer server (work.getChildFile ("server"), "editor", devPort);
    ASSERT_TRUE (server.isRunning()) << "port " << devPort << " stayed taken";

    auto host = startHost (120);
    const auto report = server.waitForReport ("page", 90000);

    ASSERT_TRUE (report.isObject()) << hostErrors.loadFileAsString();
    ASSERT_FALSE (report.hasProperty ("error")) << report["error"].toString();

    const auto screenshot = work.getChildFile ("editor.png");
    EXPECT_TRUE (display.saveScreenshot (screenshot));
    screenshot.copyFileTo (juce::File (VEXLO_BINARY_DIR).getChildFile ("editor-host-screenshot.png"));

    stopFile.create();
    EXPECT_EQ (host->waitForExit (30000), 0) << hostErrors.loadFileAsString();

    // The address: the dev origin, "/?v=", 13 digits of milliseconds, "&vexlo=plugin".
    const auto address = report["address"].toString();
    EXPECT_TRUE (address.startsWith ("http://localhost:3001/?v=")) << address;
    EXPECT_TRUE (address.endsWith ("&vexlo=plugin")) << address;
    EXPECT_EQ (address.fromFirstOccurrenceOf ("?v=", false, false).upToFirstOccurrenceOf ("&", false, false)
                   .retainCharacters ("0123456789").length(), 13) << address;

    for (const auto* name : { "vexlo.openExternal", "vexlo.getEnv", "vexlo.setEnv", "dawGetPluginInfo",
                              "vexlo.resizeEditor", "vexlo.setEditorBgColor" })
        EXPECT_TRUE (report["functions"].getArray()->contains (name)) << name;

    EXPECT_EQ (juce::JSON::toString (report["getEnv"], true), R"({"ok": true, "env": "dev", "available": ["dev", "alpha", "beta", "prod"]})");
    EXPECT_EQ (juce::JSON::toString (report["pluginInfo"], true), R"({"format": "VST3", "hosted": true, "version": "1.0.4"})");
    EXPECT_EQ (juce::JSON::toString (report["resize"], true), R"({"ok": true})");
    EXPECT_EQ (juce::JSON::toString (report["colour"], true), R"({"ok": true})");
    EXPECT_EQ (juce::JSON::toString (report["openHttps"], true), R"({"ok": true})");
    EXPECT_EQ (juce::JSON::toString (report["openHttp"], true), R"({"ok": false})");
    EXPECT_EQ (openedLog.loadFileAsString().trim(), "HTTPS://example.invalid/docs?from=vexlo");

    // The host plays: every tick moves the transport, which the page receives.
    juce::Array<double> positions;

    for (const auto& event : *report["events"].getArray())
        if (event[0].toString() == "__vexloTransport")
        {
            EXPECT_TRUE ((bool) event[2]) << "playing";
            positions.add ((double) event[1]);
        }

    EXPECT_GT (positions.size(), 10);
    EXPECT_TRUE (std::is_sorted (positions.begin(), positions.end()));

    // The resize reached the host's window.
    const auto sizes = juce::JSON::parse (hostReport);
    EXPECT_EQ ((int) sizes["width"], 800);
    EXPECT_EQ ((int) sizes["height"], 900);
}

TEST_F (HostEditor, WithoutTheDevServerTheEditorFallsBackToProduction)
{
    home.storeEnv ("dev");
    ASSERT_TRUE (test::waitUntilPortIsFree (devPort, 120000));

    auto host = startHost (8);
    EXPECT_EQ (host->waitForExit (60000), 0) << hostErrors.loadFileAsString();

    // The helper's navigation log: one line per page the editor asked for.
    const auto navigations = juce::StringArray::fromLines (hostErrors.loadFileAsString()).joinIntoString ("\n");
    const auto line = navigations.fromFirstOccurrenceOf ("vexlo-webview-helper: navigate ", false, false)
                                 .upToFirstOccurrenceOf ("\n", false, false);

    EXPECT_TRUE (line.startsWith ("https://app.vexlo.app/?v=")) << navigations;
    EXPECT_TRUE (line.endsWith ("&vexlo=plugin")) << line;
    EXPECT_EQ (line.fromFirstOccurrenceOf ("?v=", false, false).upToFirstOccurrenceOf ("&", false, false)
                   .retainCharacters ("0123456789").length(), 13) << line;
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("val=\"dev\"")) << "the setting is kept";
}

TEST_F (HostEditor, TwoHostProcessesOnOneFolderShareOneStorage)
{
    home.storeEnv ("dev");
    test::PageServer server (work.getChildFile ("server"), "storage", devPort);
    ASSERT_TRUE (server.isRunning()) << "port " << devPort << " stayed taken";

    // The page each host shows next, once it has reported.
    juce::StringArray seen;

    const auto nextVisit = [&]
    {
        juce::var visit;

        test::waitUntil ([&]
                         {
                             for (const auto& report : server.getReports ("visit-"))
                                 if (! seen.contains (report["key"].toString()))
                                     visit = report;

                             return visit.isObject();
                         },
                         90000);

        seen.add (visit["key"].toString());
        return visit;
    };

    // Two hosts of the user at once, each with the editor open; then, both gone, a third.
    auto first = startHost (120, "first");
    const auto firstVisit = nextVisit();
    ASSERT_TRUE (firstVisit.isObject()) << "the first page did not load";
    auto second = startHost (120, "second");
    const auto secondVisit = nextVisit();
    ASSERT_TRUE (secondVisit.isObject()) << "the second page did not load";

    stopFile.create();
    EXPECT_EQ (first->waitForExit (30000), 0);
    EXPECT_EQ (second->waitForExit (30000), 0);
    stopFile.deleteFile();

    auto third = startHost (120, "third");
    const auto thirdVisit = nextVisit();
    ASSERT_TRUE (thirdVisit.isObject()) << "the third page did not load";
    stopFile.create();
    EXPECT_EQ (third->waitForExit (30000), 0);

    for (const auto& visit : { firstVisit, secondVisit, thirdVisit })
    {
        SCOPED_TRACE (juce::JSON::toString (visit, true));
        EXPECT_TRUE ((bool) visit["readBack"]) << "a page's own value reads back at once";
        EXPECT_TRUE ((bool) visit["answered"]);
    }

    // Every page finds what the pages before it stored, whichever host showed them.
    EXPECT_EQ (juce::JSON::toString (secondVisit["found"], true), juce::JSON::toString (juce::Array<juce::var> { firstVisit["key"] }, true));
    juce::StringArray both { firstVisit["key"].toString(), secondVisit["key"].toString() };
    both.sort (false);
    EXPECT_EQ (juce::JSON::toString (thirdVisit["found"], true),
               juce::JSON::toString (juce::Array<juce::var> { both[0], both[1] }, true));
}

} // namespace
