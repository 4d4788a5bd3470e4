// "vexlo.setEnv" from a page of the development server on port 3001, in an editor on screen:
// the page has its answer before it is replaced, then the editor shows the page of the new
// environment and "vexlo.getEnv" names it.

#include "editor/VexloEditor.h"
#include "editor/Environment.h"
#include "editor/handlers/EnvironmentHandlers.h"
#include "editor/support/BrowserTestWindow.h"
#include "editor/support/PageServer.h"
#include "editor/support/TemporaryHome.h"
#include "editor/support/TestDisplay.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace vexlo;

constexpr int devPort = 3001;

/** Sets environment variables for as long as it lives, for the browser helper to inherit. */
struct ScopedEnvironment
{
    explicit ScopedEnvironment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
        {
            const auto* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
            setenv (name, value, 1);
        }
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, old] : saved)
        {
            if (old.has_value())
                setenv (name.c_str(), old->c_str(), 1);
            else
                unsetenv (name.c_str());
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

/** Sends this process's error stream, and that of the processes it starts, to a file. */
struct ErrorStreamCapture
{
    explicit ErrorStreamCapture (const juce::File& file)
        : saved (dup (STDERR_FILENO))
    {
        const auto fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2 (fd, STDERR_FILENO);
        close (fd);
    }

    ~ErrorStreamCapture()
    {
        dup2 (saved, STDERR_FILENO);
        close (saved);
    }

    int saved;
};

TEST (EnvironmentReload, SetEnvAnswersThePageFirstThenShowsTheNewEnvironmentWhichGetEnvNames)
{
    if (test::TestDisplay::forThisProcess() == nullptr)
        GTEST_FAIL() << "no X server (Xvfb and openbox are needed)";

    // Pages of the production origin go to a dead proxy on this machine instead of the
    // network; the development server is reached directly.
    const ScopedEnvironment proxies { { "GIO_USE_PROXY_RESOLVER", "libproxy" },
                                      { "http_proxy", "http://127.0.0.1:9" },
                                      { "https_proxy", "http://127.0.0.1:9" },
                                      { "no_proxy", "localhost,127.0.0.1,::1" } };

    test::TemporaryHome home;
    home.storeEnv ("dev");
    test::PageServer server (home.getFolder().getChildFile ("server"), "reload", devPort);
    ASSERT_TRUE (server.isRunning()) << "port " << devPort << " stayed taken";

    const auto navigationLog = home.getFolder().getChildFile ("navigation.log");
    const ErrorStreamCapture capture (navigationLog);

    VexloProcessor processor;
    std::unique_ptr<VexloEditor> editor (dynamic_cast<VexloEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    test::showOnDesktop (*editor);

    const auto report = server.waitForReport ("reload", 60000, true);
    ASSERT_TRUE (report.isObject()) << "no report from the page";
    EXPECT_TRUE (report["address"].toString().startsWith ("http://localhost:3001/?v=")) << report["address"].toString();
    EXPECT_EQ (report["before"]["env"].toString(), "dev");
    EXPECT_EQ (juce::JSON::toString (report["setEnv"], true), R"({"ok": true, "env": "prod"})");

    // The helper logs every page the editor asks for on its error stream, which it shares
    // with this process.
    const auto showsProduction = [&navigationLog]
    {
        const auto lines = juce::StringArray::fromLines (navigationLog.loadFileAsString());
        const auto last = lines.joinIntoString ("\n").fromLastOccurrenceOf ("vexlo-webview-helper: navigate ", false, false)
                                                       .upToFirstOccurrenceOf ("\n", false, false);
        return last.startsWith ("https://app.vexlo.app/?v=") && last.endsWith ("&vexlo=plugin");
    };

    EXPECT_TRUE (test::waitUntil (showsProduction, 30000, true)) << navigationLog.loadFileAsString();

    juce::var getEnv;
    handleGetEnv ({}, [&] (juce::var reply) { getEnv = reply; });
    EXPECT_EQ (juce::JSON::toString (getEnv, true), R"({"ok": true, "env": "prod", "available": ["dev", "alpha", "beta", "prod"]})");
    EXPECT_EQ (loadEnv(), "prod");

    const auto log = server.getAccessLog();
    EXPECT_EQ (std::count_if (log.begin(), log.end(), [] (const juce::String& line) { return line.contains ("GET /?v="); }), 1)
        << "the development page was loaded once and not again";

    processor.editorBeingDeleted (editor.get());
    editor = nullptr;
}

} // namespace
