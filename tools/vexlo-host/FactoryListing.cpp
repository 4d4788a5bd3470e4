#include "FactoryListing.h"

#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>
#include <iostream>

namespace vexlo::host
{
namespace
{
using GetFactoryProc = Steinberg::IPluginFactory* (*)();
using ModuleEntryProc = bool (*) (void*);
using ModuleExitProc = bool (*)();

juce::String fourCharText (uint32_t word)
{
    juce::String text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char> ((word >> shift) & 0xff);
        text << (juce::CharacterFunctions::isPrintable (c) ? juce::String::charToString (c) : juce::String ("."));
    }
    return text;
}

juce::String describeClassId (const Steinberg::TUID cid)
{
    uint32_t words[4] {};
    Steinberg::FUID::fromTUID (cid).to4Int (words[0], words[1], words[2], words[3]);

    juce::String text;
    for (auto word : words)
        text << "0x" << juce::String::toHexString (static_cast<juce::int64> (word)).paddedLeft ('0', 8).toUpperCase() << " ";

    return text + "('" + fourCharText (words[2]) + "', '" + fourCharText (words[3]) + "')";
}

void printClass (Steinberg::IPluginFactory& factory, Steinberg::IPluginFactory2* factory2, int index)
{
    Steinberg::PClassInfo info {};
    factory.getClassInfo (index, &info);

    std::cout << "class " << index << ": name=\"" << info.name << "\" category=\"" << info.category
              << "\" cardinality=" << info.cardinality;

    if (factory2 != nullptr)
    {
        Steinberg::PClassInfo2 info2 {};
        if (factory2->getClassInfo2 (index, &info2) == Steinberg::kResultOk)
            std::cout << " vendor=\"" << info2.vendor << "\" version=\"" << info2.version
                      << "\" subCategories=\"" << info2.subCategories << "\" sdkVersion=\"" << info2.sdkVersion
                      << "\" classFlags=" << info2.classFlags;
    }

    std::cout << " cid=" << describeClassId (info.cid) << std::endl;
}
} // namespace

bool printFactoryClasses (const juce::File& bundle, juce::String& error)
{
    const auto binary = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = "cannot load " + binary.getFullPathName() + ": " + juce::String (dlerror());
        return false;
    }

    auto moduleEntry = reinterpret_cast<ModuleEntryProc> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExitProc> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));

    if (getFactory == nullptr || (moduleEntry != nullptr && ! moduleEntry (handle)))
    {
        error = "the module has no usable entry points";
        dlclose (handle);
        return false;
    }

    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo info {};
        factory->getFactoryInfo (&info);
        std::cout << "factory: vendor=\"" << info.vendor << "\" url=\"" << info.url << "\" email=\"" << info.email
                  << "\" flags=" << info.flags << std::endl;

        Steinberg::IPluginFactory2* factory2 = nullptr;
        factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

        const auto count = factory->countClasses();
        std::cout << "classes: " << count << std::endl;
        for (int i = 0; i < count; ++i)
            printClass (*factory, factory2, i);

        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }

    if (moduleExit != nullptr)
        moduleExit();

    dlclose (handle);
    return true;
}

} // namespace vexlo::host
