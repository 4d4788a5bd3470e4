/*
 * Encodes a request as field 1, a nested header message, followed by field 2, the JSON text.
 * Decodes a reply by walking its fields with ProtoReader, reading field 1 as a nested header.
 * Values left at their defaults are omitted on encode, and absent fields keep their defaults on
 * decode.
 */
#include "daw/ptsl/PtslCodec.h"

#include "daw/ptsl/ProtoReader.h"
#include "daw/ptsl/ProtoWriter.h"

namespace vexlo
{

std::vector<uint8_t> encodeRequest (const PtslRequest& request)
{
    const auto& header = request.header;

    std::vector<uint8_t> encodedHeader;
    writeStringField (encodedHeader, 1, header.taskId);
    writeVarintField (encodedHeader, 2, header.command);
    writeVarintField (encodedHeader, 3, header.version);
    writeStringField (encodedHeader, 4, header.sessionId);
    writeVarintField (encodedHeader, 5, header.versionMinor);

    std::vector<uint8_t> out;
    // An all-default header encodes to nothing and is then omitted as well, which is why an empty
    // request gives an empty vector.
    writeBytesField (out, encodedHeader);
    writeStringField (out, 2, request.requestBodyJson);
    return out;
}

// Varint fields keep the low 32 bits of whatever 64-bit value was sent.
static int32_t lowBits (uint64_t value)
{
    // Example: -1 sent sign-extended as ten octets reads back as 0xffffffffffffffff, and its low
    // 32 bits give -1 again.
    return static_cast<int32_t> (static_cast<uint32_t> (value & 0xffffffffu));
}

// Known fields are read by number whatever wire type their tag claims, as the service's
// own decoder does; only unknown fields are stepped over by their wire type.
PtslResponseHeader decodeResponseHeader (const uint8_t* data, size_t size)
{
    PtslResponseHeader header;
    ProtoReader reader (data, size);

    while (reader.hasMore())
    {
        const auto tag = reader.readTag();

        switch (tag.fieldNumber)
        {
            case 1:  header.taskId = reader.readString(); break;
            case 2:  header.command = lowBits (reader.readVarint()); break;
            case 3:  header.status = lowBits (reader.readVarint()); break;
            case 4:  header.fourthValue = lowBits (reader.readVarint()); break;
            // A failed skip means the field ran past the end, so decoding stops with the fields
            // read so far.
            default: if (! reader.skipField (tag.wireType)) return header; break;
        }
    }

    return header;
}

PtslResponse decodeResponse (const uint8_t* data, size_t size)
{
    PtslResponse response;
    ProtoReader reader (data, size);

    while (reader.hasMore())
    {
        const auto tag = reader.readTag();

        switch (tag.fieldNumber)
        {
            case 1:
            {
                const uint8_t* headerData = nullptr;
                size_t headerSize = 0;
                // readBytes clamps an overlong header length to what remains, so the nested decode
                // sees only octets inside this reply.
                reader.readBytes (headerData, headerSize);
                response.header = decodeResponseHeader (headerData, headerSize);
                break;
            }
            case 2:  response.responseBodyJson = reader.readString(); break;
            case 3:  response.responseErrorJson = reader.readString(); break;
            default: if (! reader.skipField (tag.wireType)) return response; break;
        }
    }

    return response;
}

} // namespace vexlo
