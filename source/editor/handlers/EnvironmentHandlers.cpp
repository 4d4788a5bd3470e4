#include "editor/handlers/EnvironmentHandlers.h"

#include "editor/Environment.h"
#include "editor/VexloEditor.h"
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
        if (auto* processor = weakProcessor.get())
            if (auto* editor = dynamic_cast<VexloEditor*> (processor->getActiveEditor()))
                editor->loadPage();
    }

    juce::var errorReply (const juce::String& error)
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("ok", false);
        reply->setProperty ("error", error);
        return juce::var (reply);
    }
}

void handleGetEnv (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    auto env = getCurrentEnv();

    if (env.isEmpty())
        env = loadEnv();

    juce::Array<juce::var> available;

    for (const auto& name : getAvailableEnvs())
        available.add (name);

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("env", env);
    reply->setProperty ("available", available);
    completion (juce::var (reply));
}

void handleSetEnv (VexloProcessor& processor, const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto env = args.size() > 0 ? args[0].toString() : juce::String();

    if (! isValidEnv (env))
    {
        completion (errorReply ("invalid_env"));
        return;
    }

    if (env == "dev" && ! isDevServerReachable (baseUrlForEnv ("dev")))
    {
        completion (errorReply ("dev server unreachable"));
        return;
    }

    saveEnv (env);

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("env", env);
    completion (juce::var (reply));

    juce::MessageManager::callAsync ([weakProcessor = juce::WeakReference<VexloProcessor> (&processor)]
                                     { reloadPage (weakProcessor); });
}

} // namespace vexlo
