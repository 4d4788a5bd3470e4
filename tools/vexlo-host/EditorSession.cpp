/*
 * Runs the host tool's editor mode. A real-time audio thread feeds the plug-in silence under the
 * scripted play head while the main thread pumps JUCE's message queue one message at a time for
 * the editor's window. The session ends after a time limit or once a marker file appears. The
 * editor's size can then be written out as JSON, and teardown runs in a fixed order: editor, then
 * window, then audio thread.
 */
#include "EditorSession.h"

#include "platform/ThreadStops.h"

#include <iostream>

namespace juce
{
// JUCE's own single step of the message loop; this build has no modal loops to run instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vexlo::host
{

namespace
{
    /** Feeds the plug-in silence in real time under the scripted transport, as a host's audio
        thread would, so the editor sees the transport move.
    */
    class RealTimeAudio : private juce::Thread
    {
    public:
        // Constructed before the editor opens, so the transport is already moving when the editor
        // first draws.
        RealTimeAudio (juce::AudioPluginInstance& p, const ScriptedPlayHead::Script& script, int block)
            : juce::Thread ("vexlo-host audio"), plugin (p), playHead (script), sampleRate (script.sampleRate), blockSize (block)
        {
            // The play head is attached before prepareToPlay and detached only after
            // releaseResources, so the plug-in never processes without it.
            plugin.setPlayHead (&playHead);
            plugin.prepareToPlay (sampleRate, blockSize);
            startThread (juce::Thread::Priority::high);
        }

        ~RealTimeAudio() override
        {
            // Killing it could stop it inside the plug-in's code, holding the plug-in's locks.
            vexlo::ThreadStops::stopAndJoin (*this);
            plugin.releaseResources();
            plugin.setPlayHead (nullptr);
        }

    private:
        // Blocks run against an absolute deadline: at 48000 Hz and 512 samples, each block is due
        // 10.667 ms after the last. Rounding in the waits does not accumulate, and a late block is
        // followed at once by the next.
        void run() override
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto blockMs = 1000.0 * blockSize / sampleRate;
            auto next = juce::Time::getMillisecondCounterHiRes();

            while (! threadShouldExit())
            {
                buffer.clear();
                plugin.processBlock (buffer, midi);
                // The play head advances after processing, so each block sees the position of its
                // own first sample.
                playHead.advance (blockSize);

                next += blockMs;
                const auto remaining = next - juce::Time::getMillisecondCounterHiRes();

                if (remaining > 0)
                    juce::Thread::wait ((int) remaining);
            }
        }

        juce::AudioPluginInstance& plugin;
        ScriptedPlayHead playHead;
        const double sampleRate;
        const int blockSize;
    };

    class EditorWindow : public juce::DocumentWindow
    {
    public:
        explicit EditorWindow (juce::AudioProcessorEditor& editor)
            : juce::DocumentWindow ("Vexlo", juce::Colours::black, 0)
        {
            setUsingNativeTitleBar (true);
            // The window shows the editor without owning it, and resizes itself to fit the editor.
            setContentNonOwned (&editor, true);
            setTopLeftPosition (20, 20);
            setVisible (true);
        }

        // The close button does nothing; only the session loop ends the window.
        void closeButtonPressed() override  {}
    };

    void writeReport (const juce::File& file, const juce::Component& editor)
    {
        // The var takes a reference to the object, so it is freed with the var.
        auto* report = new juce::DynamicObject();
        report->setProperty ("width", editor.getWidth());
        report->setProperty ("height", editor.getHeight());
        file.replaceWithText (juce::JSON::toString (juce::var (report), true));
    }
}

int runEditorSession (juce::AudioPluginInstance& plugin, const ScriptedPlayHead::Script& script,
                      int blockSize, const juce::StringPairArray& options)
{
    const auto seconds = options.getValue ("editor-seconds", "30").getDoubleValue();
    const auto untilText = options.getValue ("editor-until", {});
    const auto reportText = options.getValue ("editor-report", {});
    // With no --editor-until, until stays a default File and only the time limit ends the loop.
    const auto until = untilText.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (untilText) : juce::File();

    RealTimeAudio audio (plugin, script, blockSize);

    // If there is no editor, returning here still stops the audio thread through its destructor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
    {
        std::cerr << "error: the plug-in has no editor" << std::endl;
        return 1;
    }

    std::cout << "editor: opened " << editor->getWidth() << "x" << editor->getHeight() << std::endl;

    {
        EditorWindow window (*editor);
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        // Each pass dispatches one pending message; when none is pending it sleeps 5 ms instead of
        // spinning.
        while (juce::Time::getMillisecondCounterHiRes() < end && ! (until != juce::File() && until.exists()))
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (5);

        std::cout << "editor: closing " << editor->getWidth() << "x" << editor->getHeight() << std::endl;

        // The report is written while the editor is still in its window, so it records the size as
        // last shown.
        if (reportText.isNotEmpty())
            writeReport (juce::File::getCurrentWorkingDirectory().getChildFile (reportText), *editor);

        // The editor goes before its window: its embedded X windows must not be destroyed
        // under it together with the window's own.
        window.clearContentComponent();
        editor = nullptr;
    }

    // The audio thread is stopped here, only after the editor and window are gone.
    return 0;
}

} // namespace vexlo::host
