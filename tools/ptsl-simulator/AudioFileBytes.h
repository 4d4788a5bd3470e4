#pragma once

#include <cstdint>
#include <vector>

namespace vexlo::simulator
{

enum class AudioContainer { wav, aiff };

/** A complete stereo file holding a quiet 440 Hz tone: PCM at 16, 24 or 32 bits, or, for WAV
    only, 32-bit float. Written without JUCE so the files the plug-in reads come from another writer.
*/
std::vector<uint8_t> makeAudioFile (AudioContainer container, int sampleRate, int bitsPerSample,
                                    bool isFloat, double seconds);

} // namespace vexlo::simulator
