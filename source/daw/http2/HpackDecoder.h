#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::http2
{

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/** Decodes the server's header blocks (RFC 7541). One decoder serves one connection: its
    dynamic table carries over from block to block, so every block the server sends must pass
    through it in order, whatever its stream.

    The table is bounded by the 4,096 octets this client allows (it never announces another
    size), and a decoded list by maxHeaderListSize, so a small block cannot expand without end.
*/
class HpackDecoder
{
public:
    static constexpr size_t maxTableSize = 4096;
    static constexpr size_t maxHeaderListSize = 256 * 1024;

    /** Nothing when the block is malformed or its list is too large: a connection error, as
        the table may now differ from the server's.
    */
    std::optional<HeaderList> decode (const uint8_t* block, size_t length);

private:
    bool lookUp (uint64_t index, std::pair<std::string, std::string>& field) const;
    void insert (std::pair<std::string, std::string> field);
    void evictTo (size_t size);

    std::deque<std::pair<std::string, std::string>> table;   // newest first
    size_t tableSize = 0;
    size_t tableLimit = maxTableSize;
};

} // namespace vexlo::http2
