/*
 * Turns the JSON script into Rule values and hands them out per command, with a use count for
 * each. Every take rereads the file under the lock. When the text differs from the last load, all
 * rules are rebuilt, which resets every "times" counter.
 */
#include "Script.h"

namespace vexlo::simulator
{

static std::optional<std::string> optionalText (const juce::var& object, const char* key)
{
    // An absent key gives nullopt, unlike the plain strings below, so the service can tell "not
    // scripted" from "empty".
    if (! object.hasProperty (key))
        return std::nullopt;

    return object[key].toString().toStdString();
}

static Rule parseRule (const juce::var& object)
{
    Rule rule;
    rule.command = object["command"];
    // The default -1 makes the rule unlimited; take decrements only positive counts.
    rule.times = object.getProperty ("times", -1);
    rule.delayMs = object.getProperty ("delay_ms", 0);
    rule.exitProcess = object.getProperty ("exit", false);

    if (object.hasProperty ("status"))
        rule.status = static_cast<int> (object["status"]);

    rule.body = optionalText (object, "body");
    rule.error = optionalText (object, "error");

    if (object.hasProperty ("grpc_status"))
        rule.grpcStatus = static_cast<int> (object["grpc_status"]);

    rule.grpcMessage = object["grpc_message"].toString().toStdString();
    // A missing "bounce" key defaults to "write".
    rule.bounce = object.getProperty ("bounce", "write").toString().toStdString();
    rule.outputName = object["output_name"].toString().toStdString();
    return rule;
}

Script::Script (juce::File scriptFile)
    : file (std::move (scriptFile))
{
}

std::optional<Rule> Script::take (int command)
{
    const std::lock_guard<std::mutex> guard (lock);
    reloadIfChanged();

    for (auto& rule : rules)
    {
        // A rule whose count has reached zero is skipped, so a later rule for the same command can
        // take over; for example, times 2 serves two calls and the third falls through.
        if (rule.command != command || rule.times == 0)
            continue;

        if (rule.times > 0)
            --rule.times;

        // A copy is returned after the decrement, so callers never hold a reference into the
        // vector that the next reload clears.
        return rule;
    }

    return std::nullopt;
}

void Script::reloadIfChanged()
{
    if (file == juce::File())
        return;

    const auto text = file.loadFileAsString();

    // Any change to the text, even one that leaves the rules the same, reloads them and resets
    // their counts.
    if (text == loadedText)
        return;

    loadedText = text;
    rules.clear();

    const auto script = juce::JSON::parse (text);

    // If the text doesn't parse or lacks a "rules" array, no rules are loaded and the model
    // answers everything.
    if (auto* list = script["rules"].getArray())
        for (const auto& entry : *list)
            rules.push_back (parseRule (entry));
}

} // namespace vexlo::simulator
