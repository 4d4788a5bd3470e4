// "vexlo.openExternal" and "dawGetPluginInfo". A fake xdg-open first in PATH records what the
// handler opens.

#include "editor/handlers/GeneralHandlers.h"
#include "editor/support/PageServer.h"
#include "editor/support/TestProcess.h"
#include "processor/VexloProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace vexlo;

// The handler answers through the callback; the reply is caught here and rendered on one line, so
// the tests can compare it with literals such as {"ok": true}.
juce::String callOpenExternal (const juce::Array<juce::var>& args)
{
    juce::var reply;
    handleOpenExternal (args, [&] (juce::var value) { reply = value; });
    return juce::JSON::toString (reply, true);
}

// Each test gets a PATH whose first entry is the fake-bin folder, so the fake xdg-open is found
// before any real opener. It also gets VEXLO_TEST_OPENED_LOG, which names a log file in a fresh
// temporary folder. The destructor puts PATH back, drops the variable and deletes the folder, so
// later tests see the environment as it was.
struct OpenExternal : public ::testing::Test
{
    OpenExternal()
        : oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        setenv ("PATH", (test::editorTestsFolder().getChildFile ("fake-bin").getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        setenv ("VEXLO_TEST_OPENED_LOG", openedLog.getFullPathName().toRawUTF8(), 1);
    }

    ~OpenExternal() override
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        unsetenv ("VEXLO_TEST_OPENED_LOG");
        work.deleteRecursively();
    }

    /** The opener runs detached; wait for its line to appear. */
    juce::StringArray opened (int expectedLines) const
    {
        // Trimming drops the trailing newline, so the last line is not counted as an empty extra
        // line. If the wait gives up, whatever is logged by then is returned and the caller's
        // comparison fails.
        test::waitUntil ([&] { return juce::StringArray::fromLines (openedLog.loadFileAsString().trim()).size() >= expectedLines; }, 10000);
        return juce::StringArray::fromLines (openedLog.loadFileAsString().trim());
    }

    juce::String oldPath;
    // work must be declared before openedLog, because members are initialised in declaration order
    // and openedLog is built from work. Both are ready before the constructor body reads
    // openedLog.
    juce::File work = test::uniqueTemporaryFolder ("vexlo-open");
    juce::File openedLog = work.getChildFile ("opened.log");
};

TEST_F (OpenExternal, OpensHttpsInAnyLetterCaseAndNothingElse)
{
    struct Case { juce::Array<juce::var> args; bool opens; };

    // Only "https" passes, in any mix of letter case. Other schemes fail, as do a leading space,
    // an empty string, a number instead of text and no argument at all.
    const Case cases[] = {
        { { "https://example.invalid/a?b=c" },       true },
        { { "HTTPS://example.invalid/upper" },       true },
        { { "HtTpS://example.invalid/mixed" },       true },
        { { "http://example.invalid/" },             false },
        { { "mailto:someone@example.invalid" },      false },
        { { "file:///etc/passwd" },                  false },
        { { " https://example.invalid/leading" },    false },
        { { "" },                                    false },
        { { 42 },                                    false },
        { {},                                        false },
    };

    juce::StringArray expectedOpened;

    for (const auto& c : cases)
    {
        // The arguments are streamed into the failure message, so a failing case shows which one
        // it was.
        EXPECT_EQ (callOpenExternal (c.args), c.opens ? R"({"ok": true})" : R"({"ok": false})") << juce::JSON::toString (c.args, true);

        if (c.opens)
            expectedOpened.add (c.args[0].toString());
    }

    // One wait covers every expected line. The log must then match the opened addresses exactly
    // and in the order they were called.
    EXPECT_EQ (opened (expectedOpened.size()), expectedOpened);
}

TEST_F (OpenExternal, TheAddressNeverReachesAShell)
{
    const auto marker = work.getChildFile ("injected");
    // The address carries $(...), backticks and a quote-semicolon sequence, each of which would
    // create the marker file if a shell read it. Passing shows the address reached the opener as
    // one argument, unchanged.
    const juce::String address = "https://example.invalid/$(touch " + marker.getFullPathName() + ")`touch "
                                 + marker.getFullPathName() + "`\";touch " + marker.getFullPathName() + ";\"";

    EXPECT_EQ (callOpenExternal ({ address }), R"({"ok": true})");
    EXPECT_EQ (opened (1), juce::StringArray (address));
    EXPECT_FALSE (marker.exists());
}

TEST_F (OpenExternal, NoOpenerMeansNothingOpened)
{
    // PATH now holds only the empty work folder, so no opener can be found and the handler must
    // report failure.
    setenv ("PATH", work.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (callOpenExternal ({ "https://example.invalid/" }), R"({"ok": false})");
}

TEST (PluginInfo, ReportsTheFormatThePlugInRunsIn)
{
    struct Case { juce::AudioProcessor::WrapperType wrapper; bool hasPlayHead; const char* reply; };

    // The expected replies show that "hosted" needs both a play head and a format other than
    // Standalone, and that LV2 is reported as "Unknown".
    const Case cases[] = {
        { juce::AudioProcessor::wrapperType_VST3,       true,  R"({"format": "VST3", "hosted": true, "version": "1.0.4"})" },
        { juce::AudioProcessor::wrapperType_AAX,        true,  R"({"format": "AAX", "hosted": true, "version": "1.0.4"})" },
        { juce::AudioProcessor::wrapperType_AudioUnit,  true,  R"({"format": "AU", "hosted": true, "version": "1.0.4"})" },
        { juce::AudioProcessor::wrapperType_Standalone, true,  R"({"format": "Standalone", "hosted": false, "version": "1.0.4"})" },
        { juce::AudioProcessor::wrapperType_LV2,        true,  R"({"format": "Unknown", "hosted": true, "version": "1.0.4"})" },
        { juce::AudioProcessor::wrapperType_VST3,       false, R"({"format": "VST3", "hosted": false, "version": "1.0.4"})" },
    };

    // The play head only needs to exist; it reports a default position.
    struct StillPlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override  { return PositionInfo(); }
    } playHead;

    for (const auto& c : cases)
    {
        // As a plug-in format's wrapper does before it makes the processor.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        // JUCE's AudioProcessor takes its wrapper type at construction from the last
        // setTypeOfNextNewPlugin call, so the processor must be made after that call.
        VexloProcessor processor;
        processor.setPlayHead (c.hasPlayHead ? &playHead : nullptr);

        juce::var reply;
        // The argument is never read; it is there to show that the reply does not depend on it.
        handleDawGetPluginInfo (processor, { "ignored" }, [&] (juce::var value) { reply = value; });
        EXPECT_EQ (juce::JSON::toString (reply, true), c.reply);
    }

    // Resets the type, so processors made later in this test binary do not inherit the last case's
    // wrapper.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
}

} // namespace
