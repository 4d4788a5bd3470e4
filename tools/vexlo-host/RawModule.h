#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <memory>

namespace vexlo::host
{

/** The plug-in's module loaded the way a DAW loads it on Linux: dlopen, ModuleEntry and
    GetPluginFactory, released in the reverse order (factory, ModuleExit, dlclose).
*/
class RawModule
{
public:
    static std::unique_ptr<RawModule> load (const juce::File& bundle, juce::String& error);
    ~RawModule();

    Steinberg::IPluginFactory& getFactory() const noexcept { return *factory; }

    /** Creates the first class of the category ("Audio Module Class", "Component Controller
        Class") for the interface; the caller releases it.
    */
    template <typename Interface>
    Interface* create (const char* category) const
    {
        void* object = nullptr;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
            {
                factory->createInstance (info.cid, Interface::iid, &object);
                break;
            }
        }

        return static_cast<Interface*> (object);
    }

private:
    RawModule() = default;

    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    bool (*moduleExit)() = nullptr;
};

/** One audio component of the module, initialised and set up for stereo in real time, active
    and processing until it is destroyed.
*/
class RawComponent
{
public:
    RawComponent (const RawModule& module, double sampleRate, int blockSize);
    ~RawComponent();

    bool isValid() const noexcept { return component != nullptr && processor != nullptr; }

    Steinberg::Vst::IComponent& getComponent() const noexcept { return *component; }

    /** Runs the stereo test signal through the component for `seconds`; the number of output
        samples that differ from their input, bit for bit.
    */
    juce::int64 countAlteredSamples (double seconds);

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    double rate;
    int block;
    juce::int64 position = 0;
    juce::Random random { 1234 };
};

} // namespace vexlo::host
