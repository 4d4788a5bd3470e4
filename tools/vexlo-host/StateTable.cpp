/*
 * Loads the module directly and hands its audio component and edit controller a fixed table of
 * saved states. The table runs from the component's own genuine state through truncated and random
 * bytes to hand-built blobs with a JUCE-style private-section trailer. All cases share one
 * component and one controller and run in table order. After each case the component call's time
 * and memory are printed, 0.5 s of audio is checked for bit-exact pass-through, and the
 * component's own state is compared and handed back.
 */
#include "StateTable.h"

#include "ProcessFigures.h"
#include "RawModule.h"

#include <iomanip>
#include <iostream>
#include <limits>

namespace vexlo::host
{
namespace
{
using namespace Steinberg;

// Each int is cut to its low byte, so 0xff writes a single byte.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryOutputStream out;

    for (auto value : values)
        out.writeByte (static_cast<char> (value));

    return out.getMemoryBlock();
}

/** The layout JUCE's wrapper writes: [plug-in data][int64 0][private data][int64 size][marker]. */
juce::MemoryBlock withPrivateSection (const juce::MemoryBlock& privateData)
{
    // The plug-in data is empty, so the blob is just the int64 0, the private data, its size and
    // the marker text with no terminator. For example, 10 private bytes give 8 + 10 + 8 + 15 = 41
    // bytes.
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 (static_cast<juce::int64> (privateData.getSize()));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

/** 75 bytes whose trailer declares a private section of `declared` bytes. */
juce::MemoryBlock trailerDeclaring (juce::uint64 declared)
{
    juce::MemoryOutputStream out;
    // The padding brings the blob to 75 bytes: 52 + 8 for the size + 15 for the marker. Even the
    // smallest declared size in the table, 1 MiB, exceeds the bytes actually present.
    out.writeRepeatedByte (0, 52);
    out.writeInt64 (static_cast<juce::int64> (declared));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

/** A ValueTree holding one child per level, `depth` levels deep. */
juce::MemoryBlock nestedTrees (int depth)
{
    juce::MemoryOutputStream out;

    // Each level adds 5 bytes, so depth 40 gives 200 bytes before the 4 closing bytes.
    for (int i = 0; i < depth; ++i)
        out.write ("a\0\x00\x01\x01", 5); // type "a", no properties, one child

    // Depth 40 therefore totals 204 tree bytes, and the wrapper adds 31 more.
    out.write ("a\0\x00\x00", 4);
    return withPrivateSection (out.getMemoryBlock());
}

/** A ValueTree whose one property is an array holding an array, `depth` levels deep. */
juce::MemoryBlock nestedArrays (int depth)
{
    juce::MemoryOutputStream out;
    out.write ("a\0\x01\x01p\0", 6); // type "a", one property "p"

    for (int i = 0; i < depth; ++i)
        out.write ("\x01\x01\x07\x01\x01", 5); // a var of one byte: an array of one element

    out.writeByte (0);  // the innermost element: an empty var
    out.writeByte (0);  // no children
    return withPrivateSection (out.getMemoryBlock());
}

/** A ValueTree whose property is an array declaring 2^31-1 elements. */
juce::MemoryBlock hugeArray()
{
    auto tree = bytesOf ({ 'a', 0, 1, 1, 'p', 0, 1, 1, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 });
    return withPrivateSection (tree);
}

// Seeded, so each random case gets the same bytes on every run and its result can be repeated.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// Any code other than the four named ones prints as its number.
juce::String describe (tresult result)
{
    switch (result)
    {
        case kResultOk:         return "ok";
        case kResultFalse:      return "refused";
        case kNotImplemented:   return "not-implemented";
        case kInvalidArgument:  return "invalid-argument";
        default:                return juce::String (result);
    }
}

/** The bytes the component gives for its state. */
juce::MemoryBlock stateOf (Vst::IComponent& component)
{
    // The bytes are copied into a MemoryBlock before release() drops this function's reference to
    // the stream.
    auto* stream = new MemoryStream();
    component.getState (stream);

    juce::MemoryBlock bytes (stream->getData(), static_cast<size_t> (stream->getSize()));
    stream->release();
    return bytes;
}

tresult handOver (const juce::MemoryBlock& blob, const std::function<tresult (IBStream*)>& call)
{
    // Wraps the blob without copying it: the 100 MB case must not count twice.
    auto* stream = new MemoryStream (const_cast<void*> (blob.getData()), static_cast<TSize> (blob.getSize()));
    // Each call gets a fresh stream at position 0, so the component and both controller calls all
    // read the blob from its beginning.
    const auto result = call (stream);
    stream->release();
    return result;
}
} // namespace

// Returns false only when the module, component or controller fails to start. Case results are
// printed and never fail the run.
bool runStateTable (const juce::File& bundle, juce::String& error)
{
    const auto module = RawModule::load (bundle, error);

    if (module == nullptr)
        return false;

    // Declared after module, so it is destroyed first and the module is still loaded while it
    // shuts down.
    RawComponent plugin (*module, 48000.0, 512);
    auto* controller = module->create<Vst::IEditController> ("Component Controller Class");

    if (! plugin.isValid() || controller == nullptr || controller->initialize (nullptr) != kResultOk)
    {
        error = "the module's component or controller does not start";
        return false;
    }

    auto& component = plugin.getComponent();
    // Captured once before any case runs; every "ownState" comparison uses this copy.
    const auto ownState = stateOf (component);
    std::cout << "own state: bytes=" << ownState.getSize() << std::endl;

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
    };

    const Case cases[] {
        { "empty",              [] { return juce::MemoryBlock(); } },
        { "own",                [&] { return ownState; } },
        { "truncated",          [&] { return juce::MemoryBlock (ownState.getData(), ownState.getSize() / 2); } },
        { "truncated-by-one",   [&] { return juce::MemoryBlock (ownState.getData(), ownState.getSize() - 1); } },
        { "random-4KiB",        [] { return randomBytes (4096, 7); } },
        { "random-100MB",       [] { return randomBytes (100 * 1000 * 1000, 11); } },
        { "trailer-1MiB",       [] { return trailerDeclaring (1 << 20); } },
        { "trailer-256MiB",     [] { return trailerDeclaring (256u << 20); } },
        { "trailer-2^63-1",     [] { return trailerDeclaring (static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max())); } },
        { "trees-20000",        [] { return nestedTrees (20000); } },
        { "trees-200000",       [] { return nestedTrees (200000); } },
        { "trees-40",           [] { return nestedTrees (40); } },
        { "arrays-20000",       [] { return nestedArrays (20000); } },
        { "arrays-200000",      [] { return nestedArrays (200000); } },
        { "arrays-40",          [] { return nestedArrays (40); } },
        { "array-2^31-1",       [] { return hugeArray(); } },
    };

    for (const auto& c : cases)
    {
        const auto blob = c.make();

        // The peak is reset just before the baseline is read, so peakGrowthKB is the highest
        // resident size reached during setState minus the size at the start. For example, 50000 KB
        // before and a 150000 KB peak print 100000.
        ProcessFigures::resetPeak();
        const auto before = ProcessFigures::now();
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // Only this component call falls inside ms and peakGrowthKB; the controller calls that
        // follow are not measured.
        const auto componentResult = handOver (blob, [&] (IBStream* s) { return component.setState (s); });

        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
        const auto after = ProcessFigures::now();

        const auto componentStateResult = handOver (blob, [&] (IBStream* s) { return controller->setComponentState (s); });
        const auto controllerStateResult = handOver (blob, [&] (IBStream* s) { return controller->setState (s); });

        // At 48000 Hz with 512-sample blocks, 0.5 s is 47 blocks, continuing the signal from the
        // previous case.
        const auto altered = plugin.countAlteredSamples (0.5);
        // Three checks in order: the state still equals the original after the case, handing the
        // original back is accepted, and reading it back gives the original again. && stops at the
        // first failing check, so a state found changed is not handed back before the next case.
        const auto ownUnchanged = stateOf (component) == ownState
                               && handOver (ownState, [&] (IBStream* s) { return component.setState (s); }) == kResultOk
                               && stateOf (component) == ownState;

        std::cout << "state: case=" << c.name << " bytes=" << blob.getSize()
                  << " component=" << describe (componentResult)
                  << " controller=" << describe (componentStateResult) << "/" << describe (controllerStateResult)
                  << " ms=" << std::fixed << std::setprecision (3) << elapsedMs
                  << " peakGrowthKB=" << (after.peakResidentKB - before.residentKB)
                  << " passthrough=" << (altered == 0 ? "bit-identical" : "altered")
                  << " ownState=" << (ownUnchanged ? "unchanged" : "changed") << std::endl;
    }

    // Only the controller needs explicit terminate and release here; the component and the module
    // are cleaned up by their destructors.
    controller->terminate();
    controller->release();
    return true;
}

} // namespace vexlo::host
