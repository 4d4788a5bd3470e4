/*
 * Prints a VST3 module's factory information and every class it exports, reading the factory
 * directly from a raw module load. printFactoryClasses prints the factory's own fields, then the
 * class count and one line per class. printClass adds the PClassInfo2 fields when the factory
 * supports that interface. Each class id is printed as four hex words, with the last two also
 * shown as characters.
 */
#include "FactoryListing.h"

#include "RawModule.h"

#include <iostream>

namespace vexlo::host
{
namespace
{
juce::String fourCharText (uint32_t word)
{
    juce::String text;
    // Bytes are read from the most significant down, and any byte that isn't printable is shown as
    // a dot.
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
    // Each 32-bit word is padded to eight uppercase hex digits, so every id prints at the same
    // width.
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
        // The extended fields are printed only when the factory supports the interface and this
        // class's query succeeds.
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
    const auto module = RawModule::load (bundle, error);

    if (module == nullptr)
        return false;

    auto& factory = module->getFactory();
    Steinberg::PFactoryInfo info {};
    factory.getFactoryInfo (&info);
    std::cout << "factory: vendor=\"" << info.vendor << "\" url=\"" << info.url << "\" email=\"" << info.email
              << "\" flags=" << info.flags << std::endl;

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // If the interface isn't supported, factory2 stays null and only the basic class info is
    // printed.
    factory.queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

    const auto count = factory.countClasses();
    std::cout << "classes: " << count << std::endl;
    for (int i = 0; i < count; ++i)
        printClass (factory, factory2, i);

    // A successful queryInterface adds a reference, which is given back here once all classes are
    // printed.
    if (factory2 != nullptr)
        factory2->release();

    return true;
}

} // namespace vexlo::host
