/*
 * Tests the PTSL wire codec, which writes requests and reads replies in protobuf wire format.
 * Requests carry a nested header message and a JSON body, and empty fields are left out. Varints
 * are written seven bits at a time, and negative values are written as ten octets. Decoding is
 * lenient: unknown fields are skipped by wire type, a later field replaces an earlier one, and
 * truncated or oversized input yields whatever was decoded before the break.
 */
#include "daw/ptsl/PtslCodec.h"
#include "daw/ptsl/ProtoWriter.h"

#include <gtest/gtest.h>

namespace vexlo
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Decodes from a vector's data and size.
PtslResponse decode (const Bytes& bytes)
{
    return decodeResponse (bytes.data(), bytes.size());
}

TEST (PtslCodec, EncodesTheSessionNameRequestOctetForOctet)
{
    PtslRequest request;
    request.header.taskId = "7";
    request.header.command = 42;
    request.header.version = 2025;
    request.header.versionMinor = 6;
    request.requestBodyJson = "{}";

    // The version 2025 appears as E9 0F, the same varint that WritesVarints checks.
    EXPECT_EQ (encodeRequest (request),
               (Bytes { 0x0A, 0x0A, 0x0A, 0x01, 0x37, 0x10, 0x2A, 0x18, 0xE9, 0x0F, 0x28, 0x06, 0x12, 0x02, 0x7B, 0x7D }));
}

TEST (PtslCodec, LeavesOutEmptyFields)
{
    EXPECT_TRUE (encodeRequest ({}).empty());

    PtslRequest bodyOnly;
    bodyOnly.requestBodyJson = "{}";
    EXPECT_EQ (encodeRequest (bodyOnly), (Bytes { 0x12, 0x02, 0x7B, 0x7D }));

    PtslRequest withSession;
    withSession.header.sessionId = std::string (128, 's');
    const auto encoded = encodeRequest (withSession);
    // A 128-character id needs a two-octet length (128 gives 0x80 0x01). The header then holds 1 +
    // 2 + 128 = 131 octets, and its own length is 0x83 0x01: 3 + 3 + 128 in all.
    ASSERT_EQ (encoded.size(), 3u + 3u + 128u);
    EXPECT_EQ (Bytes (encoded.begin(), encoded.begin() + 6), (Bytes { 0x0A, 0x83, 0x01, 0x22, 0x80, 0x01 }));
}

TEST (PtslCodec, WritesVarints)
{
    // Seven bits per octet, low group first, high bit set when more follow. For example, 300 gives
    // low bits 0x2C | 0x80 = 0xAC, then 300 >> 7 = 2.
    const std::vector<std::pair<uint64_t, Bytes>> cases {
        { 0, { 0x00 } },
        { 1, { 0x01 } },
        { 127, { 0x7F } },
        { 128, { 0x80, 0x01 } },
        { 300, { 0xAC, 0x02 } },
        { 2025, { 0xE9, 0x0F } },
        { 0xFFFFFFFFFFFFFFFFull, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01 } },
    };

    for (const auto& [value, expected] : cases)
    {
        Bytes out;
        appendVarint (out, value);
        EXPECT_EQ (out, expected) << value;
    }

    Bytes negative;
    // A negative value is sign-extended to 64 bits, so -1 takes ten octets after the field tag.
    writeVarintField (negative, 2, -1);
    EXPECT_EQ (negative, (Bytes { 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01 }));
}

TEST (PtslCodec, DecodesAReply)
{
    // header {task "7", command 42, status 3, field 4 = 1}, body {"a":1}, error "e"
    const Bytes reply { 0x0A, 0x0B, 0x0A, 0x01, 0x37, 0x10, 0x2A, 0x18, 0x03, 0x20, 0x01, 0x00, 0x00,
                        0x12, 0x07, '{', '"', 'a', '"', ':', '1', '}',
                        0x1A, 0x01, 'e' };
    const auto response = decode (reply);

    EXPECT_EQ (response.header.taskId, "7");
    EXPECT_EQ (response.header.command, 42);
    EXPECT_EQ (response.header.status, 3);
    EXPECT_EQ (response.header.fourthValue, 1);
    EXPECT_EQ (response.responseBodyJson, "{\"a\":1}");
    EXPECT_EQ (response.responseErrorJson, "e");
}

struct DecodeCase
{
    const char* name;
    Bytes input;
    int32_t status;
    std::string body;
    std::string error;
};

// Expected status, body and error after decoding each malformed input. For "status keeps its low
// 32 bits", the varint is 5 + 2^32, and truncating it to int32 leaves 5.
TEST (PtslCodec, DecodesMalformedRepliesWithoutReadingPastTheEnd)
{
    // Each input is copied into a buffer of its exact size, so AddressSanitizer catches any overread.
    const std::vector<DecodeCase> cases {
        { "empty input", {}, 0, "", "" },
        { "status 300", { 0x0A, 0x03, 0x18, 0xAC, 0x02 }, 300, "", "" },
        { "body longer than declared data", { 0x12, 0x10, 'a', 'b', 'c' }, 0, "abc", "" },
        { "header length past the end", { 0x0A, 0x7F, 0x18, 0x05 }, 5, "", "" },
        { "tag cut inside its varint", { 0x12, 0x01, 'x', 0x80 }, 0, "x", "" },
        { "length cut inside its varint", { 0x12, 0x01, 'x', 0x1A, 0x80, 0x80 }, 0, "x", "" },
        { "varint of eleven octets", { 0x0A, 0x0C, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x12, 0x01, 'z' }, -1, "z", "" },
        { "status keeps its low 32 bits", { 0x0A, 0x06, 0x18, 0x85, 0x80, 0x80, 0x80, 0x10 }, 5, "", "" },
        { "field read by number whatever its wire type", { 0x15, 0x02, 'o', 'k' }, 0, "ok", "" },
        { "later field replaces the earlier", { 0x12, 0x01, 'a', 0x12, 0x01, 'b' }, 0, "b", "" },
        { "header replaced, not merged", { 0x0A, 0x02, 0x18, 0x04, 0x0A, 0x02, 0x10, 0x01 }, 0, "", "" },
        { "unknown varint field skipped", { 0x20, 0x96, 0x01, 0x12, 0x01, 'v' }, 0, "v", "" },
        { "unknown fixed64 field skipped", { 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x01, 'f' }, 0, "f", "" },
        { "unknown bytes field skipped", { 0x22, 0x02, 0x12, 0x01, 0x12, 0x01, 'b' }, 0, "b", "" },
        { "unknown fixed32 field skipped", { 0x25, 1, 2, 3, 4, 0x12, 0x01, 'i' }, 0, "i", "" },
        { "group tags skipped as the tag alone", { 0x23, 0x24, 0x12, 0x01, 'g' }, 0, "g", "" },
        { "wire types 6 and 7 skipped as the tag alone", { 0x26, 0x27, 0x12, 0x01, 'w' }, 0, "w", "" },
        { "fixed64 past the end stops decoding", { 0x12, 0x01, 'k', 0x21, 1, 2, 3 }, 0, "k", "" },
        { "fixed32 past the end stops decoding", { 0x1A, 0x01, 'e', 0x25, 1 }, 0, "", "e" },
        { "unknown bytes past the end stops decoding", { 0x12, 0x01, 'k', 0x22, 0x09, 0x12, 0x01, 'x' }, 0, "k", "" },
        { "field number 0", { 0x00, 0x05, 0x12, 0x01, 'n' }, 0, "n", "" },
        { "huge field number", { 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x12, 0x01, 'h' }, 0, "h", "" },
    };

    for (const auto& c : cases)
    {
        // Empty input still gets a one-octet allocation, but the length passed to the decoder
        // stays 0.
        auto exact = std::make_unique<uint8_t[]> (c.input.size() + (c.input.empty() ? 1 : 0));
        std::copy (c.input.begin(), c.input.end(), exact.get());

        const auto response = decodeResponse (exact.get(), c.input.size());
        EXPECT_EQ (response.header.status, c.status) << c.name;
        EXPECT_EQ (response.responseBodyJson, c.body) << c.name;
        EXPECT_EQ (response.responseErrorJson, c.error) << c.name;
    }
}

// Varint, fixed64, bytes, fixed32 and group fields in a header are skipped before the status is
// read. A fixed64 cut short ends decoding, but the status read before it is kept.
TEST (PtslCodec, HeaderSkipsUnknownFieldsByWireType)
{
    const Bytes header { 0x28, 0x07, 0x31, 1, 2, 3, 4, 5, 6, 7, 8, 0x3A, 0x01, 'x', 0x45, 1, 2, 3, 4, 0x4B, 0x18, 0x09 };
    EXPECT_EQ (decodeResponseHeader (header.data(), header.size()).status, 9);

    const Bytes cut { 0x18, 0x02, 0x31, 1, 2 };
    EXPECT_EQ (decodeResponseHeader (cut.data(), cut.size()).status, 2);
}

} // namespace
} // namespace vexlo
