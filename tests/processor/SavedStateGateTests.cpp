// The check between the host's saved state and JUCE's VST3 wrapper: what the wrapper writes, and
// blobs it can parse within their bounds, pass; anything its reader would take outside the
// blob, too deep or too wide, is refused. The whole path through the built module is in
// tests/host (the state table).

#include "processor/SavedStateGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include <juce_data_structures/juce_data_structures.h>

namespace
{
using vexlo::SavedStateGate;

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryOutputStream out;

    for (auto value : values)
        out.writeByte (static_cast<char> (value));

    return out.getMemoryBlock();
}

/** [plug-in data][int64 0][private section][int64 declared size][marker], as the wrapper writes. */
juce::MemoryBlock wrapped (const juce::MemoryBlock& section, juce::int64 declaredSize = -1, const juce::MemoryBlock& pluginData = {})
{
    // Nothing is written before the leading int64 unless plug-in data is passed, so by default the
    // section starts at byte 8.
    juce::MemoryOutputStream out;
    out.write (pluginData.getData(), pluginData.getSize());
    out.writeInt64 (0);
    out.write (section.getData(), section.getSize());
    // The default of -1 declares the section's real size; tests pass larger sizes to declare more
    // bytes than exist.
    out.writeInt64 (declaredSize >= 0 ? declaredSize : static_cast<juce::int64> (section.getSize()));
    out << SavedStateGate::privateDataMarker;
    return out.getMemoryBlock();
}

// Serialises the tree in ValueTree's own binary stream form, the same form the gate parses.
juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Builds a chain of depth children under the root, so the blob nests depth + 1 trees.
juce::MemoryBlock nestedTrees (int depth)
{
    juce::ValueTree root ("a");
    auto node = root;

    for (int i = 0; i < depth; ++i)
    {
        juce::ValueTree child ("a");
        node.appendChild (child, nullptr);
        node = child;
    }

    return treeBytes (root);
}

// Wraps a void var in depth single-element arrays and stores the result as one property of a
// single tree. With depth 0 the property stays void.
juce::MemoryBlock nestedArrays (int depth)
{
    juce::var value;

    for (int i = 0; i < depth; ++i)
    {
        juce::Array<juce::var> array;
        array.add (value);
        value = array;
    }

    juce::ValueTree tree ("a");
    tree.setProperty ("p", value, nullptr);
    return treeBytes (tree);
}

// The blob is built by a function, so each blob is made only when its test runs.
struct GateCase
{
    const char* name;
    std::function<juce::MemoryBlock()> blob;
    bool accepted;
};

void PrintTo (const GateCase& c, std::ostream* os) { *os << c.name; }

class Gate : public ::testing::TestWithParam<GateCase> {};

// The gate sees only the raw pointer and size, as it would see a host's saved data.
TEST_P (Gate, acceptsOnlyWhatTheWrapperCanParseSafely)
{
    const auto blob = GetParam().blob();
    EXPECT_EQ (SavedStateGate::isSafeForWrapper (blob.getData(), blob.getSize()), GetParam().accepted);
}

// Builds a one-property private tree of the kind the wrapper writes, with the Bypass flag set as
// given.
juce::MemoryBlock bypassTree (bool bypassed)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypassed, nullptr);
    return treeBytes (tree);
}

// With no plug-in data the section plus the leading 8-byte int fills the whole prefix. A size of
// section + 8 therefore reaches the blob's first byte, and section + 9 one byte before it; both
// are refused. A three-byte blob, too short for any trailer, and 64 plain 'x' bytes pass, while an
// empty blob does not. For trees, maxNesting children under the root are accepted. For arrays,
// maxNesting - 1 levels inside their holding tree are accepted, and maxNesting + 1 levels are
// refused.
INSTANTIATE_TEST_SUITE_P (Cases, Gate, ::testing::Values (
    GateCase { "whatTheWrapperWrites",        [] { return wrapped (bypassTree (true)); }, true },
    GateCase { "withPluginDataBefore",        [] { return wrapped (bypassTree (false), -1, bytes ({ 1, 2, 3 })); }, true },
    GateCase { "emptyPrivateSection",         [] { return wrapped ({}); }, true },
    GateCase { "shortBlobWithoutTrailer",     [] { return bytes ({ 1, 2, 3 }); }, true },
    GateCase { "noMarkerAsciiTail",           [] { juce::MemoryBlock b (64, true); b.fillWith ('x'); return b; }, true },
    GateCase { "empty",                       [] { return juce::MemoryBlock(); }, false },
    GateCase { "tailNotUtf8",                 [] { juce::MemoryBlock b (64, true); b.fillWith (0xf4); return b; }, false },
    GateCase { "declaresOneByteMore",         [] { const auto t = bypassTree (true); return wrapped (t, (juce::int64) t.getSize() + 9); }, false },
    GateCase { "declaresTheLeadingIntToo",    [] { const auto t = bypassTree (true); return wrapped (t, (juce::int64) t.getSize() + 8); }, false },
    GateCase { "declaresHuge",                [] { return wrapped (bypassTree (true), std::numeric_limits<juce::int64>::max()); }, false },
    GateCase { "treesAtTheNestingLimit",      [] { return wrapped (nestedTrees (SavedStateGate::maxNesting)); }, true },
    GateCase { "treesBeyondTheNestingLimit",  [] { return wrapped (nestedTrees (SavedStateGate::maxNesting + 1)); }, false },
    GateCase { "arraysAtTheNestingLimit",     [] { return wrapped (nestedArrays (SavedStateGate::maxNesting - 1)); }, true },
    GateCase { "arraysBeyondTheNestingLimit", [] { return wrapped (nestedArrays (SavedStateGate::maxNesting + 1)); }, false },
    GateCase { "arrayDeclaringMoreThanFits",  [] { return wrapped (bytes ({ 'a', 0, 1, 1, 'p', 0, 1, 1, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 })); }, false },
    GateCase { "childrenMoreThanFit",         [] { return wrapped (bytes ({ 'a', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f })); }, false },
    GateCase { "negativePropertyCount",       [] { return wrapped (bytes ({ 'a', 0, 0x81, 1, 0 })); }, false },
    GateCase { "typeWithoutTerminator",       [] { return wrapped (bytes ({ 'a', 'b', 'c' })); }, false },
    GateCase { "stringValueNotUtf8",          [] { return wrapped (bytes ({ 'a', 0, 1, 1, 'p', 0, 1, 3, 5, 0xe2, 0x82, 0, 0 })); }, false },
    GateCase { "stringValueLongerThanSection",[] { return wrapped (bytes ({ 'a', 0, 1, 1, 'p', 0, 1, 0x40, 5, 'x', 0 })); }, false },
    GateCase { "oversized",                   [] { return juce::MemoryBlock (SavedStateGate::maxStateBytes + 1, true); }, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// For each amount a host stream can offer, reading must succeed exactly when the amount is within
// maxStateBytes, including zero, which is refused like an empty blob.
TEST (GateReading, readsWithinTheBoundAndStopsOneByteBeyondIt)
{
    // The pairs are amount offered and expected result: exactly the bound, one byte over, far
    // over, and nothing.
    for (const auto& [available, accepted] : { std::pair<size_t, bool> { SavedStateGate::maxStateBytes, true },
                                                { SavedStateGate::maxStateBytes + 1, false },
                                                { 100 * 1000 * 1000, false },
                                                { 0, false } })
    {
        size_t offered = 0;

        // A host stream that hands over at most 1000 bytes per read, as some do.
        const auto readBytes = [&] (void* destination, int wanted)
        {
            // Never more than asked, than 1000, or than what is left; once the stream is drained
            // it returns 0.
            const auto n = std::min ({ static_cast<size_t> (wanted), size_t { 1000 }, available - offered });
            std::memset (destination, 'x', n);
            offered += n;
            return static_cast<int> (n);
        };

        juce::MemoryBlock block;
        EXPECT_EQ (SavedStateGate::read (readBytes, block), accepted) << available;
        // Even with 100 million bytes on offer, the reader may take only one byte past the bound,
        // which is enough to know the bound is exceeded.
        EXPECT_LE (offered, SavedStateGate::maxStateBytes + 1) << "read beyond the bound";

        // An accepted read must keep every byte offered, not just the first chunk.
        if (accepted)
            EXPECT_EQ (block.getSize(), available);
    }
}
} // namespace
