/*
 * Decodes header blocks field by field with a Reader cursor. Indexed fields and literal names come
 * from lookUp, over the static table and a newest-first dynamic table; literal strings may be
 * Huffman-coded; literals with incremental indexing go through insert, which evicts the oldest
 * entries to stay within tableLimit. The dynamic table and its size persist across decode calls,
 * and a failed decode keeps any entries it had already added.
 */
#include "daw/http2/HpackDecoder.h"

#include "daw/http2/HpackHuffman.h"

namespace vexlo::http2
{

namespace
{
    // Each entry counts its name and value octets plus this overhead, both in the table size and
    // in the list size.
    constexpr size_t entryOverhead = 32;

    // RFC 7541, appendix A; index 1 is the first entry.
    constexpr std::pair<const char*, const char*> staticTable[] = {
        { ":authority", "" }, { ":method", "GET" }, { ":method", "POST" }, { ":path", "/" },
        { ":path", "/index.html" }, { ":scheme", "http" }, { ":scheme", "https" }, { ":status", "200" },
        { ":status", "204" }, { ":status", "206" }, { ":status", "304" }, { ":status", "400" },
        { ":status", "404" }, { ":status", "500" }, { "accept-charset", "" }, { "accept-encoding", "gzip, deflate" },
        { "accept-language", "" }, { "accept-ranges", "" }, { "accept", "" }, { "access-control-allow-origin", "" },
        { "age", "" }, { "allow", "" }, { "authorization", "" }, { "cache-control", "" },
        { "content-disposition", "" }, { "content-encoding", "" }, { "content-language", "" }, { "content-length", "" },
        { "content-location", "" }, { "content-range", "" }, { "content-type", "" }, { "cookie", "" },
        { "date", "" }, { "etag", "" }, { "expect", "" }, { "expires", "" },
        { "from", "" }, { "host", "" }, { "if-match", "" }, { "if-modified-since", "" },
        { "if-none-match", "" }, { "if-range", "" }, { "if-unmodified-since", "" }, { "last-modified", "" },
        { "link", "" }, { "location", "" }, { "max-forwards", "" }, { "proxy-authenticate", "" },
        { "proxy-authorization", "" }, { "range", "" }, { "referer", "" }, { "refresh", "" },
        { "retry-after", "" }, { "server", "" }, { "set-cookie", "" }, { "strict-transport-security", "" },
        { "transfer-encoding", "" }, { "user-agent", "" }, { "vary", "" }, { "via", "" },
        { "www-authenticate", "" }
    };

    // The static table holds 61 entries, so index 62 names the newest dynamic entry.
    constexpr uint64_t staticTableSize = sizeof (staticTable) / sizeof (staticTable[0]);

    /** A cursor over one block. */
    struct Reader
    {
        const uint8_t* position;
        const uint8_t* end;

        bool atEnd() const noexcept   { return position == end; }

        /** An integer with an N-bit prefix (RFC 7541, 5.1), bounded to 32 bits. */
        bool readInteger (int prefixBits, uint64_t& value)
        {
            if (position == end)
                return false;

            // With a 5-bit prefix, 1337 arrives as 31, then 0x9a adding 26, then 0x0a adding 10 <<
            // 7 = 1280: 31 + 26 + 1280 = 1337. A first octet below the prefix maximum is the whole
            // value.
            const uint64_t prefixMax = (1u << prefixBits) - 1;
            value = *position++ & prefixMax;

            if (value < prefixMax)
                return true;

            // At most five continuation octets are read, with shifts 0 to 28. A sixth one, or a
            // total above 32 bits, fails, so the sum stays far inside uint64_t.
            for (int shift = 0; shift <= 28; shift += 7)
            {
                if (position == end)
                    return false;

                const auto octet = *position++;
                value += static_cast<uint64_t> (octet & 0x7f) << shift;

                if ((octet & 0x80) == 0)
                    return value <= 0xffffffffu;
            }

            return false;
        }

        bool readString (std::string& out)
        {
            if (position == end)
                return false;

            // The Huffman flag is the top bit of the length octet; readInteger with a 7-bit prefix
            // masks it off.
            const bool huffman = (*position & 0x80) != 0;
            uint64_t length = 0;

            // The length is checked against the octets left before position moves, so a string
            // never reads past the block.
            if (! readInteger (7, length) || length > static_cast<uint64_t> (end - position))
                return false;

            const auto* first = position;
            position += length;

            if (! huffman)
            {
                out.assign (reinterpret_cast<const char*> (first), static_cast<size_t> (length));
                return true;
            }

            auto decoded = decodeHuffman (first, static_cast<size_t> (length));

            if (! decoded)
                return false;

            out = std::move (*decoded);
            return true;
        }
    };
}

std::optional<HeaderList> HpackDecoder::decode (const uint8_t* block, size_t length)
{
    Reader reader { block, block + length };
    HeaderList list;
    size_t listSize = 0;
    bool fieldSeen = false;

    while (! reader.atEnd())
    {
        const auto first = *reader.position;
        std::pair<std::string, std::string> field;

        if ((first & 0x80) != 0)   // indexed field
        {
            uint64_t index = 0;

            if (! reader.readInteger (7, index) || ! lookUp (index, field))
                return std::nullopt;
        }
        else if ((first & 0xe0) == 0x20)   // dynamic table size update, only before the first field
        {
            uint64_t size = 0;

            // A size above the 4,096 this client allows is a decoding error; a lower size evicts
            // entries at once.
            if (fieldSeen || ! reader.readInteger (5, size) || size > maxTableSize)
                return std::nullopt;

            tableLimit = static_cast<size_t> (size);
            evictTo (tableLimit);
            continue;
        }
        else   // a literal: with incremental indexing (01), without (0000) or never indexed (0001)
        {
            // The 01 pattern uses a 6-bit index. 0000 and 0001 both use 4 bits, and this decoder
            // treats them alike.
            const bool indexing = (first & 0xc0) == 0x40;
            uint64_t nameIndex = 0;

            if (! reader.readInteger (indexing ? 6 : 4, nameIndex))
                return std::nullopt;

            // A nonzero index takes only the name from a table; zero means the name follows as a
            // string.
            if (nameIndex != 0)
            {
                std::pair<std::string, std::string> named;

                if (! lookUp (nameIndex, named))
                    return std::nullopt;

                field.first = std::move (named.first);
            }
            else if (! reader.readString (field.first))
            {
                return std::nullopt;
            }

            if (! reader.readString (field.second))
                return std::nullopt;

            if (indexing)
                insert (field);
        }

        fieldSeen = true;
        // This uses the same formula as a table entry, so a 4-octet name with a 10-octet value
        // counts 46 toward maxHeaderListSize.
        listSize += field.first.size() + field.second.size() + entryOverhead;

        if (listSize > maxHeaderListSize)
            return std::nullopt;

        list.push_back (std::move (field));
    }

    return list;
}

bool HpackDecoder::lookUp (uint64_t index, std::pair<std::string, std::string>& field) const
{
    if (index == 0)
        return false;

    // Index 2 gives staticTable[1], :method GET; index 62 gives table[0], the newest dynamic
    // entry.
    if (index <= staticTableSize)
    {
        field = { staticTable[index - 1].first, staticTable[index - 1].second };
        return true;
    }

    const auto dynamicIndex = index - staticTableSize - 1;

    if (dynamicIndex >= table.size())
        return false;

    field = table[static_cast<size_t> (dynamicIndex)];
    return true;
}

void HpackDecoder::insert (std::pair<std::string, std::string> field)
{
    const auto size = field.first.size() + field.second.size() + entryOverhead;

    // An entry larger than the whole table empties it and is not added.
    if (size > tableLimit)
    {
        evictTo (0);
        return;
    }

    // Making room first keeps tableSize + size within tableLimit. With a limit of 4,096, 4,000
    // octets used and a 200-octet entry, older entries go until at most 3,896 remain.
    evictTo (tableLimit - size);
    tableSize += size;
    table.push_front (std::move (field));
}

void HpackDecoder::evictTo (size_t size)
{
    // Removes the oldest entries from the back until tableSize fits or nothing is left; evictTo
    // (0) empties the table.
    while (tableSize > size && ! table.empty())
    {
        tableSize -= table.back().first.size() + table.back().second.size() + entryOverhead;
        table.pop_back();
    }
}

} // namespace vexlo::http2
