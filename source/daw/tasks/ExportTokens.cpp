/*
 * Maps the page's file type, bit depth and sample rate onto Pro Tools' export tokens. File types
 * fall back to WAV and bit depths to 24-bit for any value not recognized. An unknown sample rate
 * maps to an empty text, which the caller must check for.
 */
#include "daw/tasks/ExportTokens.h"

#include "platform/AsciiText.h"

namespace vexlo
{

namespace
{
    // File types are protocol words: compared as ASCII, whatever the user's locale.
    bool isAiff (const juce::String& fileType)
    {
        return ascii::equalsIgnoreCase (fileType.toRawUTF8(), "aiff") || ascii::equalsIgnoreCase (fileType.toRawUTF8(), "aif");
    }
}

bool isMp3 (const juce::String& fileType)
{
    return ascii::equalsIgnoreCase (fileType.toRawUTF8(), "mp3");
}

juce::String fileTypeToken (const juce::String& fileType)
{
    // Both "aiff" and "aif" give AIFF, in any case; "flac" falls through to WAV.
    if (isAiff (fileType))
        return "EMFType_AIFF";

    return isMp3 (fileType) ? "EMFType_MP3" : "EMFType_WAV";
}

juce::String extensionForFileType (const juce::String& fileType)
{
    if (isAiff (fileType))
        return "aif";

    // Must follow fileTypeToken's choices, since this extension is how the bounced file is found.
    return isMp3 (fileType) ? "mp3" : "wav";
}

juce::String bitDepthToken (int bitDepth)
{
    switch (bitDepth)
    {
        case 16: return "Bit16";
        case 32: return "Bit32Float";
        default: return "Bit24";
    }
}

juce::String sampleRateToken (int sampleRate)
{
    switch (sampleRate)
    {
        case 44100:  return "SR_44100";
        case 48000:  return "SR_48000";
        case 88200:  return "SR_88200";
        case 96000:  return "SR_96000";
        case 176400: return "SR_176400";
        case 192000: return "SR_192000";
        default:     return {};
    }
}

} // namespace vexlo
