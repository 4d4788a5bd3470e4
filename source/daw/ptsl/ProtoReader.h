#pragma once

#include "daw/ptsl/ProtoWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexlo
{

/** A cursor over protocol-buffers octets that never reads outside its range.

    Malformed input is tolerated rather than rejected: a varint cut short by the end of the
    range ends there, and a length that claims more octets than remain is clamped. Only a
    skipped field that would run past the end makes skipField() report failure, which the
    decoders take as the end of the message.
*/
class ProtoReader
{
public:
    struct Tag
    {
        uint64_t fieldNumber = 0;
        uint8_t wireType = 0;
    };

    ProtoReader (const uint8_t* data, size_t size) noexcept;

    bool hasMore() const noexcept;

    /** The next tag; field number 0 when the range is exhausted. */
    Tag readTag() noexcept;

    /** Groups beyond the 64th bit are consumed and dropped. */
    uint64_t readVarint() noexcept;

    /** A length varint followed by that many octets, clamped to what remains. */
    void readBytes (const uint8_t*& data, size_t& size) noexcept;
    std::string readString();

    /** Steps over one field's value; false when the field runs past the end. */
    bool skipField (uint8_t wireType) noexcept;

private:
    bool skip (uint64_t count) noexcept;

    const uint8_t* position;
    const uint8_t* end;
};

} // namespace vexlo
