/*
 * Answers the page's requests to read and change the stored environment. handleGetEnv reports the
 * current environment, falling back to the stored one, along with every available name.
 * handleSetEnv checks the requested name, and for "dev" checks that the server can be reached,
 * before saving it. It answers the page first and then posts a page reload to the message thread.
 */
#include "editor/handlers/EnvironmentHandlers.h"

#include "editor/Environment.h"
#include "editor/VexloEditor.h"
#include "editor/handlers/HandlerArguments.h"
#include "editor/handlers/HandlerReplies.h"
#include "processor/VexloProcessor.h"

#include <juce_events/juce_events.h>

namespace vexlo
{

namespace
{
    /** Runs later on the message thread, after the page has its answer. Posted with a weak
        reference, so a plug-in instance deleted before the message arrives is not touched.
    */
    void reloadPage (juce::WeakReference<VexloProcessor> weakProcessor)
    {
        // Both lookups can come back empty: the processor may already be gone, or no editor may be
        // open for it. In either case the reload is skipped.
        if (auto* processor = weakProcessor.get())
            if (auto* editor = VexloEditor::findActive (*processor))
                editor->loadPage();
    }
}

void handleGetEnv (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // An empty current environment means none has been set in this process yet, so the stored
    // value is read instead.
    auto env = getCurrentEnv();

    if (env.isEmpty())
        env = loadEnv();

    juce::Array<juce::var> available;

    for (const auto& name : getAvailableEnvs())
        available.add (name);

    auto reply = makeOkReply (true);
    reply.getDynamicObject()->setProperty ("env", env);
    reply.getDynamicObject()->setProperty ("available", available);
    completion (reply);
}

void handleSetEnv (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto env = arguments::text (args, 0);

    // A rejected name returns before saveEnv, so the stored environment keeps its previous value.
    if (! isValidEnv (env))
    {
        completion (makeErrorReply ("invalid_env"));
        return;
    }

    // Only "dev" is probed over the network; every other valid name is saved without a
    // reachability check.
    if (env == "dev" && ! isDevServerReachable (baseUrlForEnv ("dev")))
    {
        completion (makeErrorReply ("dev server unreachable"));
        return;
    }

    saveEnv (env);

    auto reply = makeOkReply (true);
    reply.getDynamicObject()->setProperty ("env", env);
    completion (reply);

    // The reload is posted only after completion has run, so the page receives its answer before
    // it is reloaded. The weak reference lets the callback detect a processor that was destroyed
    // before the message arrived.
    juce::MessageManager::callAsync ([weakProcessor = juce::WeakReference<VexloProcessor> (&processor)]
                                     { reloadPage (weakProcessor); });
}

} // namespace vexlo
