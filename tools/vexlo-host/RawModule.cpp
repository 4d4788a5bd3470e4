/*
 * Hosts the plug-in's VST3 module directly through dlopen and the SDK's factory, without JUCE's
 * plug-in wrapper. RawModule::load opens the bundle's binary, runs its entry point and keeps the
 * factory. RawComponent creates the audio component from that factory, sets it up for 32-bit
 * stereo real-time processing and keeps it processing until destroyed. A RawModule must outlive
 * every RawComponent made from it, because its destructor unloads the code those components run.
 */
#include "RawModule.h"

#include "PassThroughRun.h"

#include <cstring>
#include <iostream>
#include <dlfcn.h>

namespace vexlo::host
{

std::unique_ptr<RawModule> RawModule::load (const juce::File& bundle, juce::String& error)
{
    // Only the x86_64 Linux binary is looked for: Foo.vst3 yields
    // Foo.vst3/Contents/x86_64-linux/Foo.so.
    const auto binary = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    std::unique_ptr<RawModule> module (new RawModule());
    // RTLD_NOW binds every symbol at load time, so unresolved references fail here with dlerror's
    // text rather than later in a call.
    module->handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (module->handle == nullptr)
    {
        error = "cannot load " + binary.getFullPathName() + ": " + juce::String (dlerror());
        return nullptr;
    }

    using GetFactoryProc = Steinberg::IPluginFactory* (*)();
    using ModuleEntryProc = bool (*) (void*);

    auto moduleEntry = reinterpret_cast<ModuleEntryProc> (dlsym (module->handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (module->handle, "GetPluginFactory"));

    // ModuleEntry is optional, but a present one that returns false rejects the module. Returning
    // null destroys module, which dlcloses the handle. ModuleExit is not yet looked up at this
    // point, so it is never called after a failed entry.
    if (getFactory == nullptr || (moduleEntry != nullptr && ! moduleEntry (module->handle)))
    {
        error = "the module has no usable entry points";
        return nullptr;
    }

    module->moduleExit = reinterpret_cast<bool (*)()> (dlsym (module->handle, "ModuleExit"));
    module->factory = getFactory();

    if (module->factory == nullptr)
    {
        error = "the module gives no factory";
        return nullptr;
    }

    return module;
}

// Releases in reverse order of acquisition: the factory first, then ModuleExit, and only then
// dlclose.
RawModule::~RawModule()
{
    if (factory != nullptr)
        factory->release();

    if (moduleExit != nullptr)
        moduleExit();

    if (handle != nullptr)
        dlclose (handle);
}

RawComponent::RawComponent (const RawModule& module, double sampleRate, int blockSize)
    : rate (sampleRate), block (blockSize)
{
    using namespace Steinberg;

    component = module.create<Vst::IComponent> ("Audio Module Class");

    // A missing class or a failed initialize leaves processor null, so isValid returns false.
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        return;

    // queryInterface adds its own reference, which the destructor releases separately from the
    // component's.
    component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

    if (processor == nullptr)
        return;

    Vst::SpeakerArrangement stereoIn = Vst::SpeakerArr::kStereo, stereoOut = Vst::SpeakerArr::kStereo;
    // The setup steps run in order: bus arrangements, processing setup, bus activation, setActive,
    // then setProcessing. The destructor undoes the last two in reverse.
    processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1);

    // The block size given here is the largest block process() will receive.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
    processor->setupProcessing (setup);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);
}

RawComponent::~RawComponent()
{
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
    }

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

// position and random are members, so each call continues the sine and the noise from where the
// previous call stopped.
juce::int64 RawComponent::countAlteredSamples (double seconds)
{
    using namespace Steinberg;

    juce::AudioBuffer<float> input (2, block), output (2, block);
    float* inputs[] { input.getWritePointer (0), input.getWritePointer (1) };
    float* outputs[] { output.getWritePointer (0), output.getWritePointer (1) };

    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = block;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    juce::int64 altered = 0;
    const auto end = position + static_cast<juce::int64> (seconds * rate);

    for (; position < end; position += block)
    {
        fillTestSignal (input, position, rate, random);
        // Cleared each block, so any output the component leaves unwritten counts as altered
        // wherever the input is nonzero.
        output.clear();

        if (const auto result = processor->process (data); result != kResultOk)
        {
            std::cerr << "process failed: " << result << std::endl;
            // Returns at once with a count that is nonzero whenever samples remain, so the
            // caller's check reports the run as altered.
            return 2 * block * (end - position);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block; ++i)
                if (std::memcmp (input.getReadPointer (channel) + i, output.getReadPointer (channel) + i, sizeof (float)) != 0)
                    ++altered;
    }

    return altered;
}

} // namespace vexlo::host
