#include "editor/VexloEditor.h"

#include "editor/BrowserOptions.h"
#include "editor/Environment.h"
#include "editor/StatePush.h"
#include "processor/VexloProcessor.h"

VexloEditor* VexloEditor::findActive (VexloProcessor& processor)
{
    return dynamic_cast<VexloEditor*> (processor.getActiveEditor());
}

VexloEditor::VexloEditor (VexloProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processorRef (processorToUse),
      browser (vexlo::makeBrowserOptions (processorToUse))
{
    setSize (630, 750);
    setResizable (true, true);
    setResizeLimits (450, 500, 1200, 1200);
    cornerConstrainer.setSizeLimits (450, 500, 1200, 1200);

    addAndMakeVisible (browser);
    addAndMakeVisible (resizeCorner);
    resizeCorner.setAlwaysOnTop (true);

    loadPage();
    startTimer (33);
}

VexloEditor::~VexloEditor()
{
    stopTimer();

    // Queued DAW tasks are dropped unanswered: their page goes with this editor.
    if (processorRef.dawBridge != nullptr)
        processorRef.dawBridge->stop();
}

void VexloEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour.load()));
}

void VexloEditor::resized()
{
    browser.setBounds (0, 0, getWidth(), getHeight());
    resizeCorner.setBounds (-100, -100, 14, 14);
}

void VexloEditor::loadPage()
{
    auto env = vexlo::loadEnv();

    // A stored "dev" whose server is down shows production for this load only.
    if (env == "dev" && ! vexlo::isDevServerReachable (vexlo::baseUrlForEnv ("dev")))
        env = "prod";

    vexlo::setCurrentEnv (env);
    browser.goToURL (vexlo::makePageAddress (env, juce::Time::currentTimeMillis()));
    resetPushedState();
}

void VexloEditor::resetPushedState()
{
    pushedState.reset();
}

void VexloEditor::timerCallback()
{
    // Results and errors are of no interest: a page that missed an event gets the next change.
    // Only the page of the environment's origin hears about the transport, uploads and tempo.
    vexlo::pushChangedState (processorRef, pushedState, [this] (const juce::String& script)
                                                        { browser.evaluateJavascriptInTrustedPage (script); });
}
