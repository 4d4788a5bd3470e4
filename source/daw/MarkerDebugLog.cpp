#include "daw/MarkerDebugLog.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace vexlo::MarkerDebugLog
{

static const char* const createMarkerLogPath = "/tmp/vexlo-createmarker.log";
static const char* const getMarkersLogPath = "/tmp/vexlo-getmarkers.log";

static juce::String withoutCarriageReturns (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).removeCharacters ("\r");
}

// Several plug-in instances, in one host or in several, append to the same file. Each entry
// goes out in one write to a file opened for appending, so the system puts it at the end as a
// whole; a stream that seeks to the end and then writes in pieces lets another writer's entry
// land on top of it.
static void appendWhole (const char* path, const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

   #if JUCE_WINDOWS
    const auto handle = CreateFileW (juce::String (path).toWideCharPointer(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return;

    DWORD written = 0;
    WriteFile (handle, data, static_cast<DWORD> (size), &written, nullptr);
    CloseHandle (handle);
   #else
    const auto descriptor = ::open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return;

    for (size_t sent = 0; sent < size;)
    {
        const auto result = ::write (descriptor, data + sent, size - sent);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            break;

        sent += static_cast<size_t> (result);
    }

    ::close (descriptor);
   #endif
}

static juce::String okText (const DawResult& result)
{
    return result.ok ? "true" : "false";
}

void appendCreateRequest (const std::string& json)
{
    appendWhole (createMarkerLogPath, withoutCarriageReturns (json) + "\n");
}

void appendCreateResult (const DawResult& result)
{
    const auto line = juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92 ok=")) + okText (result)
                    + " body=" + withoutCarriageReturns (result.body)
                    + " error=" + withoutCarriageReturns (result.error) + "\n";

    appendWhole (createMarkerLogPath, line);
}

void replaceListResult (const DawResult& result)
{
    const auto text = "ok=" + okText (result) + "\n"
                    + "body=" + withoutCarriageReturns (result.body) + "\n"
                    + "error=" + withoutCarriageReturns (result.error) + "\n";

    juce::File (getMarkersLogPath).replaceWithText (text, false, false, "\n");
}

} // namespace vexlo::MarkerDebugLog
