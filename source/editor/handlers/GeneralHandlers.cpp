/*
 * Handles two page requests: opening an https link in the user's browser, and describing the
 * running plug-in. The plug-in description names its wrapper format, whether it runs inside a
 * host, and a fixed version string.
 */
#include "editor/handlers/GeneralHandlers.h"

#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"
#include "platform/AsciiText.h"
#include "platform/shell/DefaultBrowser.h"
#include "processor/VexloProcessor.h"

namespace vexlo
{

namespace
{
    // Maps the wrapper type to the name the page sees. Every wrapper without its own case,
    // including any type added later, comes out as "Unknown".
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
    const auto url = arguments::text (args, 0);
    completion (makeOkReply (ascii::startsWithIgnoreCase (url.toRawUTF8(), "https://") && launchInDefaultBrowser (juce::URL (url))));
}

void handleDawGetPluginInfo (VexloProcessor& processor, const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    const auto wrapperType = processor.wrapperType;

    // Built with makeReply, so this reply has no "ok" key.
    auto reply = makeReply();
    auto* object = reply.getDynamicObject();
    object->setProperty ("format", formatName (wrapperType));
    // A standalone build counts as not hosted, even when it has a play head.
    object->setProperty ("hosted", processor.getPlayHead() != nullptr && wrapperType != juce::AudioProcessor::wrapperType_Standalone);
    object->setProperty ("version", "1.0.4");
    completion (reply);
}

} // namespace vexlo
