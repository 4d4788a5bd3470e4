#include "daw/tasks/ExportTokens.h"

namespace vexlo
{

namespace
{
    bool isAiff (const juce::String& lowerFileType)    { return lowerFileType == "aiff" || lowerFileType == "aif"; }
}

bool isMp3 (const juce::String& fileType)
{
    return fileType.equalsIgnoreCase ("mp3");
}

juce::String fileTypeToken (const juce::String& fileType)
{
    const auto type = fileType.toLowerCase();

    if (isAiff (type))
        return "EMFType_AIFF";

    return type == "mp3" ? "EMFType_MP3" : "EMFType_WAV";
}

juce::String extensionForFileType (const juce::String& fileType)
{
    const auto type = fileType.toLowerCase();

    if (isAiff (type))
        return "aif";

    return type == "mp3" ? "mp3" : "wav";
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
