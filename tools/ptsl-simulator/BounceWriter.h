#pragma once

#include "Script.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::simulator
{

/** Carries out a bounce request: writes the audio file into the requested folder under the
    name Pro Tools would give it, "<File_name>_01.<ext>" with the first letter raised.

    The rule may ask for another name (to overwrite an existing file), for a file that keeps
    growing for about a second after the reply, or for no file at all. MP3 bounces write no
    file, as on a Pro Tools without the MP3 codec licence.
*/
class BounceWriter
{
public:
    ~BounceWriter();

    /** Returns an error text for a request it cannot carry out, else empty. */
    std::string bounce (const juce::var& request, const Rule& rule);

private:
    void appendSlowly (juce::File file, std::vector<uint8_t> bytes, size_t written);

    std::mutex lock;
    std::vector<std::thread> growing;
};

} // namespace vexlo::simulator
