#pragma once

#include "net/HttpTransfer.h"

#include <juce_core/juce_core.h>

namespace vexlo
{

/** How decoding a downloaded track ended. */
enum class DecodeResult
{
    decoded,         // the canonical file is complete
    refused,         // not a track the decoder can read: its checks refused it, it failed, crashed or hit a limit
    inputUnreadable, // the download could not be opened
    outputFailed,    // the canonical file could not be written (a full disk, say)
    cancelled        // stopped through the TransferCancel
};

/** Decodes a downloaded track into a canonical file (see CanonicalTrack) in a child process,
    "vexlo-track-decoder", which ships next to the plug-in module.

    Every byte of a download is parsed by decoders of other projects, which cannot be made safe
    against every file; in the child a file that crashes one, or makes it loop, allocate or run
    for ever, costs that one track. The child limits its own address space, CPU time and output
    size; the caller's wait ends at the wall-time limit, and at once when the stop is cancelled,
    and the child (with its whole process group) is ended then. A child whose host dies sees its
    input pipe close and ends too.
*/
namespace TrackDecoder
{
    // What the child exits with; a signal or any other code counts as refused.
    constexpr int exitDecoded = 0;
    constexpr int exitRefused = 10;
    constexpr int exitInputUnreadable = 11;
    constexpr int exitOutputFailed = 12;

    // The child's limits.
    constexpr juce::int64 memoryLimitBytes = (juce::int64) 1024 * 1024 * 1024;
    constexpr int cpuLimitSeconds = 240;
    constexpr int wallLimitMs = 300000;
    constexpr juce::int64 maxOutputBytes = (juce::int64) 8 * 1024 * 1024 * 1024;

    /** The decoder executable, next to the module (plug-in or program) that holds this code. */
    juce::File getExecutable();

    /** Decodes `input` into `output` (replaced; deleted again unless decoded). Blocks the
        calling thread (a pool thread of the player) until the child ends, the wall limit
        passes or `stop` is cancelled.
    */
    DecodeResult decode (const juce::File& input, const juce::File& output, TransferCancel& stop);
}

} // namespace vexlo
