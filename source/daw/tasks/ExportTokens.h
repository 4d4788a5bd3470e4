#pragma once

#include <juce_core/juce_core.h>

namespace vexlo
{

/** The bounce's file type as Pro Tools names it: AIFF, MP3, or WAV for anything else. */
juce::String fileTypeToken (const juce::String& fileType);

/** True for an MP3 bounce, in any letter case. */
bool isMp3 (const juce::String& fileType);

/** The extension a bounce of that file type is written with: "aif", "mp3" or "wav". */
juce::String extensionForFileType (const juce::String& fileType);

/** 16, 24 or 32-bit float; any other depth is 24. */
juce::String bitDepthToken (int bitDepth);

/** Pro Tools' name of a standard sample rate; empty for a rate it does not offer. */
juce::String sampleRateToken (int sampleRate);

} // namespace vexlo
