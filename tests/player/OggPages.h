#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/** Rewrites the checksum of every Ogg page that still parses so that it fits the page's content
    (and, if asked, gives every page one stream serial: writers pick a random one). Used to make
    test files the same on every run, and to let a changed byte reach the decoder instead of
    having its page dropped by the checksum.
*/
inline void fixOggPages (juce::MemoryBlock& file, bool fixedSerial)
{
    const auto crcOf = [] (const juce::uint8* data, size_t size)
    {
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) data[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    };

    auto* d = static_cast<juce::uint8*> (file.getData());
    const auto size = file.getSize();

    for (size_t page = 0; page + 27 <= size && std::memcmp (d + page, "OggS", 4) == 0;)
    {
        size_t length = 27 + d[page + 26];

        for (int segment = 0; segment < d[page + 26] && page + 27 + (size_t) segment < size; ++segment)
            length += d[page + 27 + segment];

        if (page + length > size)
            break;

        if (fixedSerial)
        {
            const juce::uint32 serial = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x5eed);
            std::memcpy (d + page + 14, &serial, 4);
        }

        std::memset (d + page + 22, 0, 4);
        const auto crc = juce::ByteOrder::swapIfBigEndian (crcOf (d + page, length));
        std::memcpy (d + page + 22, &crc, 4);
        page += length;
    }
}
