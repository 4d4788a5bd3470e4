/*
 * Reads a SETTINGS payload as 6-octet entries (a big-endian 16-bit identifier, then a 32-bit
 * value), keeping only initial window size and max frame size and skipping any other identifier.
 */
#include "daw/http2/PeerSettings.h"

namespace vexlo::http2
{

static constexpr uint16_t settingInitialWindowSize = 0x4;
static constexpr uint16_t settingMaxFrameSize = 0x5;
static constexpr size_t settingSize = 6;

bool PeerSettings::apply (const std::vector<uint8_t>& payload)
{
    if (payload.size() % settingSize != 0)
        return false;

    // Edits go to a copy, so one bad entry leaves every earlier entry unapplied; a repeated
    // identifier keeps its last value.
    auto updated = *this;

    for (size_t offset = 0; offset < payload.size(); offset += settingSize)
    {
        const auto identifier = static_cast<uint16_t> ((payload[offset] << 8) | payload[offset + 1]);
        const auto value = read32Bits (payload.data() + offset + 2);

        if (identifier == settingInitialWindowSize)
        {
            if (value > maxWindowSize)
                return false;

            updated.initialWindowSize = value;
        }
        else if (identifier == settingMaxFrameSize)
        {
            if (value < defaultMaxFrameSize || value > largestMaxFrameSize)
                return false;

            updated.maxFrameSize = value;
        }
    }

    *this = updated;
    return true;
}

} // namespace vexlo::http2
