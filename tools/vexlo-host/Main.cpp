// vexlo-host: loads a built Vexlo.vst3 the way a DAW does and exercises it.
//
//   vexlo-host --bundle PATH [--list] [--seconds S] [--rate R] [--block N]
//              [--tempo BPM] [--signature N/D] [--stopped] [--loop START:END]
//              [--editor [--editor-seconds S] [--editor-until FILE] [--editor-report FILE]]
//              [--state-table] [--cycles N]
//
// --list prints the module's factory and classes; --seconds runs the plug-in for that much
// audio with a stereo test signal under a scripted transport and reports whether the output
// matched the input bit for bit; --editor opens the plug-in's window instead, while the
// scripted transport plays in real time. --state-table hands the component and controller damaged
// and crafted saved states; --cycles loads, runs and unloads the module N times.

#include "EditorSession.h"
#include "FactoryListing.h"
#include "LoadCycles.h"
#include "PassThroughRun.h"
#include "StateTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
// Filled by parseOptions and read by run. Any option not given keeps its default, so the script
// describes a playing 48 kHz, 120 BPM, 4/4 transport with no loop unless the command line says
// otherwise.
struct Options
{
    juce::File bundle;
    bool list = false;
    bool editor = false;
    bool stateTable = false;
    // run calls runLoadCycles only when this is positive, so zero or a negative count skips the
    // load cycles.
    int cycles = 0;
    // Each key is the option name without its two leading dashes. For example, "--editor-seconds
    // 5" stores "editor-seconds" mapped to "5" for runEditorSession.
    juce::StringPairArray editorOptions;
    // Length of the pass-through run. When this is zero or less and --editor is not given, no JUCE
    // plug-in instance is ever created.
    double seconds = 0.0;
    int blockSize = 512;
    vexlo::host::ScriptedPlayHead::Script script;
};

// Reads the arguments once, left to right, so a repeated option's last value wins. Returns false
// with a message for a missing value, an unknown option, a bundle that is not a folder, or a
// non-positive block size or rate.
bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Only these four are flags, and an exact "--editor" matches before the "--editor-" prefix
        // test. Every other argument, unknown ones included, takes the next argument as its value,
        // so a trailing "--bogus" is reported as a missing value rather than as unknown.
        const auto needsValue = arg != "--list" && arg != "--stopped" && arg != "--editor" && arg != "--state-table";
        if (needsValue && i + 1 >= args.size())
        {
            error = "missing value after " + arg;
            return false;
        }
        // The pre-increment consumes the value, so the loop's own increment lands on the next
        // option.
        const auto value = needsValue ? args[++i] : juce::String();

        // A relative path is resolved against the working directory; an absolute path is used as
        // given.
        if (arg == "--bundle")          options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--list")       options.list = true;
        else if (arg == "--stopped")    options.script.playing = false;
        else if (arg == "--editor")     options.editor = true;
        else if (arg == "--state-table") options.stateTable = true;
        else if (arg == "--cycles")     options.cycles = value.getIntValue();
        else if (arg.startsWith ("--editor-"))
            options.editorOptions.set (arg.substring (2), value);
        else if (arg == "--seconds")    options.seconds = value.getDoubleValue();
        else if (arg == "--rate")       options.script.sampleRate = value.getDoubleValue();
        else if (arg == "--block")      options.blockSize = value.getIntValue();
        else if (arg == "--tempo")      options.script.bpm = value.getDoubleValue();
        else if (arg == "--signature")
        {
            // The text before the slash gives the numerator and the text after it the denominator,
            // so "7/8" gives 7 and 8.
            options.script.numerator = value.upToFirstOccurrenceOf ("/", false, false).getIntValue();
            options.script.denominator = value.fromFirstOccurrenceOf ("/", false, false).getIntValue();
        }
        else if (arg == "--loop")
        {
            // The loop points are in quarter notes, not bars or samples: "--loop 8:16" loops from
            // quarter 8 to quarter 16.
            options.script.looping = true;
            options.script.loopStartQuarters = value.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
            options.script.loopEndQuarters = value.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }

    // Checked only after every argument is read, so options may appear in any order.
    if (! options.bundle.isDirectory())
    {
        error = "--bundle must name a .vst3 bundle folder";
        return false;
    }
    // The rate later divides sample positions in ScriptedPlayHead and fillTestSignal, and the
    // block size sizes every audio buffer.
    if (options.blockSize <= 0 || options.script.sampleRate <= 0.0)
    {
        error = "block size and rate must be positive";
        return false;
    }
    return true;
}

// Goes through JUCE's VST3 hosting. It prints and instantiates only the first class found,
// prepared for the script's rate and the given block size.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const Options& options, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, options.bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no plug-in found in " + options.bundle.getFullPathName();
        return nullptr;
    }

    const auto& type = *types.getFirst();
    std::cout << "plugin: name=\"" << type.name << "\" vendor=\"" << type.manufacturerName << "\" version=\""
              << type.version << "\" category=\"" << type.category << "\" format=" << type.pluginFormatName
              << " inputs=" << type.numInputChannels << " outputs=" << type.numOutputChannels << std::endl;

    // On failure this fills error and returns null, and run reports that.
    return format.createInstanceFromDescription (type, options.script.sampleRate, options.blockSize, error);
}

// Runs the modes in a fixed order: listing, state table, load cycles, then either the editor or
// the audio run. One invocation can combine several modes, and the first failure stops the rest
// with exit code 1.
int run (const Options& options)
{
    juce::String error;

    if (options.list && ! vexlo::host::printFactoryClasses (options.bundle, error))
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }

    if (options.stateTable && ! vexlo::host::runStateTable (options.bundle, error))
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }

    if (options.cycles > 0 && ! vexlo::host::runLoadCycles (options.bundle, options.cycles, error))
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }

    if (options.seconds <= 0.0 && ! options.editor)
        return 0;

    auto plugin = loadPlugin (options, error);
    if (plugin == nullptr)
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }

    // The editor takes precedence over --seconds. Its result becomes the exit code and no
    // pass-through summary is printed.
    if (options.editor)
        return vexlo::host::runEditorSession (*plugin, options.script, options.blockSize, options.editorOptions);

    const auto result = vexlo::host::runWithTestSignal (*plugin, options.script, options.blockSize, options.seconds);
    std::cout << "processed: blocks=" << result.blocks << " samples=" << result.samplesCompared
              << " rate=" << options.script.sampleRate << " block=" << options.blockSize << std::endl;
    // A single differing sample in either channel makes the verdict "altered".
    std::cout << "passthrough: " << (result.samplesDiffering == 0 ? "bit-identical" : "altered")
              << " differing=" << result.samplesDiffering << std::endl;
    return 0;
}
} // namespace

// Exits with 2 for a bad command line, 1 for a failed mode, and otherwise 0 or the editor
// session's result.
int main (int argc, char* argv[])
{
    // Lives for the whole of main, so JUCE's message and GUI support exist for every mode, the
    // editor session included.
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    // Starts at 1 to skip the program name, and decodes each argument as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;
    if (! parseOptions (args, options, error))
    {
        std::cerr << "error: " << error << std::endl;
        return 2;
    }

    return run (options);
}
