#pragma once

#include "editor/PushedState.h"
#include "platform/webview/WebBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class VexloProcessor;

/** The plug-in's window: a browser view over the whole editor shows the web page of the chosen
    environment, with a background colour behind it that the page may change; a 33 ms timer
    pushes the processor's state into the page.
*/
class VexloEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit VexloEditor (VexloProcessor& processorToUse);

    /** The processor's open editor, or nullptr while its window is closed. */
    static VexloEditor* findActive (VexloProcessor& processor);
    ~VexloEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Chooses the environment, shows its page and makes the next tick push every event. */
    void loadPage();

    /** Makes the next timer tick push all five page events. */
    void resetPushedState();

    /** The ARGB colour painted behind the browser; set by the page. */
    std::atomic<uint32_t> backgroundColour { 0xFF0E0E0F };

private:
    void timerCallback() override;

    VexloProcessor& processorRef;
    vexlo::WebBrowserComponent browser;
    juce::ResizableCornerComponent resizeCorner { this, &cornerConstrainer };
    juce::ComponentBoundsConstrainer cornerConstrainer;
    vexlo::PushedState pushedState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloEditor)
};
