#pragma once

/*  The host tool's editor mode:
        --editor                 open the plug-in's editor in a window (instead of the audio run)
        --editor-seconds S       close it after S seconds at the latest (default 30)
        --editor-until FILE      close it as soon as FILE exists
        --editor-report FILE     write {"width", "height"} of the editor as last shown, as JSON
    The options reach runEditorSession as a StringPairArray, keys without the leading dashes.
    The transport of --tempo, --signature, --stopped and --loop plays while the editor is open.
*/

#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vexlo::host
{

/** Opens the plug-in's editor in a desktop window, plays the scripted transport through the
    plug-in in real time meanwhile, and closes the editor again. Returns the exit code.
*/
int runEditorSession (juce::AudioPluginInstance& plugin, const ScriptedPlayHead::Script& script,
                      int blockSize, const juce::StringPairArray& options);

} // namespace vexlo::host
