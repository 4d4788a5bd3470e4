// Checks the real plug-in module as a host loads it, through the project's host tool.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
juce::String runHost (const juce::StringArray& extraArgs, int& exitCode, int streams = juce::ChildProcess::wantStdOut)
{
    juce::StringArray args { VEXLO_BIN_DIR "/vexlo-host", "--bundle", VEXLO_VST3_BUNDLE };
    args.addArray (extraArgs);

    juce::ChildProcess host;
    if (! host.start (args, streams))
    {
        exitCode = -1;
        return {};
    }

    auto output = host.readAllProcessOutput();
    host.waitForProcessToFinish (600000);
    exitCode = static_cast<int> (host.getExitCode());
    return output;
}

juce::StringArray linesStartingWith (const juce::String& output, const juce::String& prefix)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (prefix))
            lines.add (line);
    return lines;
}

TEST (Bundle, factoryListsComponentThenControllerWithOurIdentity)
{
    int exitCode = 0;
    const auto output = runHost ({ "--list" }, exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    EXPECT_TRUE (output.contains ("factory: vendor=\"Vexlo\" url=\"\" email=\"\" flags=16")) << output;
    EXPECT_TRUE (output.contains ("classes: 2")) << output;

    const auto classes = linesStartingWith (output, "class ");
    ASSERT_EQ (classes.size(), 2) << output;

    const char* common = "name=\"Vexlo\"";
    for (const auto& line : classes)
    {
        EXPECT_TRUE (line.contains (common)) << line;
        EXPECT_TRUE (line.contains ("vendor=\"Vexlo\" version=\"1.0.4\" subCategories=\"Fx\"")) << line;
        EXPECT_TRUE (line.contains ("cardinality=2147483647")) << line;
        EXPECT_TRUE (line.contains ("classFlags=0")) << line;
    }

    EXPECT_TRUE (classes[0].contains ("category=\"Audio Module Class\"")) << classes[0];
    EXPECT_TRUE (classes[0].contains ("cid=0xABCDEF01 0x9182FAEB 0x56786C6F 0x5678706C ('Vxlo', 'Vxpl')")) << classes[0];
    EXPECT_TRUE (classes[1].contains ("category=\"Component Controller Class\"")) << classes[1];
    EXPECT_TRUE (classes[1].contains ("cid=0xABCDEF01 0x1234ABCD 0x56786C6F 0x5678706C ('Vxlo', 'Vxpl')")) << classes[1];
}

struct RunCase
{
    const char* name;
    juce::StringArray args;
};

void PrintTo (const RunCase& c, std::ostream* os) { *os << c.name; }

class BundleRun : public ::testing::TestWithParam<RunCase> {};

TEST_P (BundleRun, stereoSignalPassesBitIdentical)
{
    int exitCode = 0;
    const auto output = runHost (GetParam().args, exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    EXPECT_TRUE (output.contains ("plugin: name=\"Vexlo\" vendor=\"Vexlo\" version=\"1.0.4\"")) << output;
    EXPECT_TRUE (output.contains ("inputs=2 outputs=2")) << output;
    EXPECT_TRUE (output.contains ("passthrough: bit-identical differing=0")) << output;
}

INSTANTIATE_TEST_SUITE_P (Cases, BundleRun, ::testing::Values (
    RunCase { "playingLooped48k", { "--seconds", "20", "--rate", "48000", "--block", "512", "--tempo", "120", "--loop", "4:8" } },
    RunCase { "stopped44k",       { "--seconds", "5", "--rate", "44100", "--block", "64", "--stopped" } },
    RunCase { "oddBlock96k",      { "--seconds", "5", "--rate", "96000", "--block", "1000", "--signature", "7/8" } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

namespace
{
// The tick rates exist in every module, but only the AAX position query writes them: the VST3
// module must not even contain that writer, so its tempo is always the host's own.
TEST (Bundle, vst3ModuleHoldsTickRatesButNoWriterOfThem)
{
    const auto binary = juce::File (VEXLO_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Vexlo.so");
    juce::ChildProcess nm;
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-C", binary.getFullPathName() }));
    const auto symbols = nm.readAllProcessOutput();
    nm.waitForProcessToFinish (60000);

    EXPECT_TRUE (symbols.contains ("vexlo::hostTicksPerQuarter"));
    EXPECT_TRUE (symbols.contains ("vexlo::hostTicksPerBeat"));
    EXPECT_FALSE (symbols.contains ("TransportPlayHead"));
}
} // namespace

namespace
{
/** The value of `key=` in a line of the host tool's output. */
juce::String field (const juce::String& line, const juce::String& key)
{
    return line.fromFirstOccurrenceOf (" " + key + "=", false, false).upToFirstOccurrenceOf (" ", false, false);
}

// A damaged or crafted project hands the plug-in's component and controller saved states the
// wrapper's parser would read outside the blob, recurse on without end or allocate gigabytes for.
// Each returns at once with little memory, the plug-in still passes audio bit for bit, and its
// own state still reads back as it was.
TEST (Bundle, damagedSavedStatesAreRefusedQuicklyAndChangeNothing)
{
    int exitCode = 0;
    const auto output = runHost ({ "--state-table" }, exitCode);
    ASSERT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (output.contains ("own state: bytes=60")) << output;

    const auto rows = linesStartingWith (output, "state: ");
    juce::StringArray cases;

    for (const auto& row : rows)
    {
        const auto name = field (row, "case");
        cases.add (name);

        EXPECT_EQ (field (row, "component"), name == "own" ? "ok" : "refused") << row;
        EXPECT_EQ (field (row, "controller"), "not-implemented/not-implemented") << row;
        EXPECT_EQ (field (row, "passthrough"), "bit-identical") << row;
        EXPECT_EQ (field (row, "ownState"), "unchanged") << row;
        EXPECT_LT (field (row, "peakGrowthKB").getLargeIntValue(), 64 * 1024) << row;
        EXPECT_LT (field (row, "ms").getDoubleValue(), 2000.0) << "hang guard: " << row;
    }

    EXPECT_EQ (cases, juce::StringArray ({ "empty", "own", "truncated", "truncated-by-one", "random-4KiB", "random-100MB",
                                           "trailer-1MiB", "trailer-256MiB", "trailer-2^63-1", "trees-20000", "trees-200000",
                                           "trees-40", "arrays-20000", "arrays-200000", "arrays-40", "array-2^31-1" }));
}

// A host that opens and closes projects loads and unloads the module over and over: every cycle
// ends every thread of ours without killing any, and leaves no thread or descriptor behind.
TEST (Bundle, loadProcessUnloadCyclesLeaveNothingBehind)
{
    int exitCode = 0;
    const auto output = runHost ({ "--cycles", "40" }, exitCode, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ASSERT_EQ (exitCode, 0) << output;
    EXPECT_FALSE (output.contains ("killing thread by force")) << output;

    const auto rows = linesStartingWith (output, "cycle: ");
    ASSERT_EQ (rows.size(), 2) << output;
    EXPECT_EQ (field (rows[1], "altered"), "0") << rows[1];
    EXPECT_EQ (field (rows[1], "threads"), field (rows[0], "threads")) << output;
    EXPECT_EQ (field (rows[1], "descriptors"), field (rows[0], "descriptors")) << output;
}
} // namespace
