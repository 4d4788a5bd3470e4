/*
 * Appends one single-line JSON record per request to an optional file and flushes each record at
 * once. With no file, or one that fails to open, logging is silently turned off.
 */
#include "RequestLog.h"

namespace vexlo::simulator
{

static juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

RequestLog::RequestLog (const juce::File& file)
{
    // A default File means no --log was given; the stream then stays null and write does nothing.
    if (file != juce::File())
    {
        stream = std::make_unique<juce::FileOutputStream> (file);

        if (! stream->openedOk())
            stream.reset();
    }
}

void RequestLog::write (int command, const std::string& taskId, int version, int versionMinor,
                        const std::string& sessionId, const std::string& body)
{
    if (stream == nullptr)
        return;

    // The record is built outside the lock; only the write and flush below are serialised.
    juce::DynamicObject::Ptr entry (new juce::DynamicObject());
    entry->setProperty ("command", command);
    entry->setProperty ("task_id", utf8 (taskId));
    entry->setProperty ("version", version);
    entry->setProperty ("version_minor", versionMinor);
    entry->setProperty ("session_id", utf8 (sessionId));
    entry->setProperty ("body", utf8 (body));

    const std::lock_guard<std::mutex> guard (lock);
    // The true argument keeps the JSON on one line, so each request stays one line even when calls
    // run concurrently.
    stream->writeText (juce::JSON::toString (juce::var (entry.get()), true) + "\n", false, false, nullptr);
    stream->flush();
}

} // namespace vexlo::simulator
