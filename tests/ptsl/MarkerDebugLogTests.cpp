#include "daw/MarkerDebugLog.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vexlo::test
{
namespace
{

std::string readWholeFile (const char* path)
{
    std::ifstream file (path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Several plug-in instances, in one host or in several, append to the one file at the same
// time. Entries as long as a page's marker can make must each arrive whole.
TEST (MarkerDebugLog, EntriesAppendedAtTheSameTimeFromSeveralWritersAllArriveWhole)
{
    constexpr int writers = 4, entriesPerWriter = 8;
    const auto tag = juce::Uuid().toString().toStdString();

    const auto entry = [&tag] (int writer, int index)
    {
        const auto name = tag + "-" + std::to_string (writer) + "-" + std::to_string (index);
        return "{begin " + name + " " + std::string (40'000, static_cast<char> ('a' + writer)) + " end " + name + "}";
    };

    std::vector<std::thread> threads;

    for (int writer = 0; writer < writers; ++writer)
        threads.emplace_back ([&entry, writer]
        {
            for (int index = 0; index < entriesPerWriter; ++index)
                MarkerDebugLog::appendCreateRequest (entry (writer, index));
        });

    for (auto& thread : threads)
        thread.join();

    const auto log = readWholeFile ("/tmp/vexlo-createmarker.log");

    for (int writer = 0; writer < writers; ++writer)
        for (int index = 0; index < entriesPerWriter; ++index)
            EXPECT_NE (log.find (entry (writer, index) + "\n"), std::string::npos) << "entry " << writer << "-" << index << " is not there whole";
}

} // namespace
} // namespace vexlo::test
