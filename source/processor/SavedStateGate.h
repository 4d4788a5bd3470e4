#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vexlo
{

/** Stands between the host's saved state and JUCE's VST3 wrapper, which trusts what it reads.

    A session file is outside input. The wrapper reads the whole stream into memory whatever its
    length, takes the size of its private section ("JUCEPrivateData" at the end) from the blob
    without checking it against the blob, and parses that section as a ValueTree, which recurses
    once per level and reserves whatever element count the bytes declare. The plug-in itself
    keeps no state (what the wrapper writes is its bypass flag, 60 bytes), so a blob is read only
    up to a small bound, and only one that the wrapper's reader can take safely reaches it; any
    other is refused as a whole and changes nothing.
*/
struct SavedStateGate
{
    /** Far above anything the wrapper writes for us, far below what could cost memory. */
    static constexpr size_t maxStateBytes = 64 * 1024;

    /** How deeply ValueTrees and arrays may nest inside the private section. */
    static constexpr int maxNesting = 32;

    /** Reads the host's stream through `read` (which fills up to the given number of bytes and
        returns how many it did, 0 or less at the end or on a failure). False when the stream
        holds nothing or more than maxStateBytes; `destination` then holds nothing useful.
    */
    static bool read (const std::function<int (void*, int)>& read, juce::MemoryBlock& destination);

    /** True when the wrapper's parsing stays inside the blob, with bounded depth and memory. */
    static bool isSafeForWrapper (const void* data, size_t size);

    /** The text that ends a blob carrying the wrapper's private section. */
    static constexpr const char* privateDataMarker = "JUCEPrivateData";
};

} // namespace vexlo
