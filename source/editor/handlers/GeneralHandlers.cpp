#include "editor/handlers/GeneralHandlers.h"

#include "platform/shell/DefaultBrowser.h"
#include "processor/VexloProcessor.h"

namespace vexlo
{

namespace
{
    juce::String formatName (juce::AudioProcessor::WrapperType wrapperType)
    {
        switch (wrapperType)
        {
            case juce::AudioProcessor::wrapperType_VST3:       return "VST3";
            case juce::AudioProcessor::wrapperType_AudioUnit:  return "AU";
            case juce::AudioProcessor::wrapperType_AAX:        return "AAX";
            case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
            case juce::AudioProcessor::wrapperType_Undefined:
            case juce::AudioProcessor::wrapperType_VST:
            case juce::AudioProcessor::wrapperType_AudioUnitv3:
            case juce::AudioProcessor::wrapperType_Unity:
            case juce::AudioProcessor::wrapperType_LV2:
            default:                                           return "Unknown";
        }
    }
}

void handleOpenExternal (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto url = args.size() > 0 ? args[0].toString() : juce::String();
    const auto opened = url.startsWithIgnoreCase ("https://") && launchInDefaultBrowser (juce::URL (url));

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", opened);
    completion (juce::var (reply));
}

void handleDawGetPluginInfo (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    const auto wrapperType = processor.wrapperType;

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("format", formatName (wrapperType));
    reply->setProperty ("hosted", processor.getPlayHead() != nullptr && wrapperType != juce::AudioProcessor::wrapperType_Standalone);
    reply->setProperty ("version", "1.0.4");
    completion (juce::var (reply));
}

} // namespace vexlo
