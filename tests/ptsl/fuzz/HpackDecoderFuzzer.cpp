// libFuzzer entry: header blocks of any shape, one after another on one decoder, as a server
// sends them on one connection. None may read outside its input or grow the list past its bound.

#include "daw/http2/HpackDecoder.h"
#include "daw/http2/HpackHuffman.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vexlo::http2;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* input, size_t size)
{
    HpackDecoder decoder;

    // The first octet splits the input into two blocks, so the table carries over.
    const size_t split = size > 0 ? input[0] % (size + 1) : 0;

    for (const auto& [first, length] : { std::pair<size_t, size_t> { 0, split }, { split, size - split } })
    {
        if (const auto list = decoder.decode (input + first, length))
        {
            size_t total = 0;

            for (const auto& [name, value] : *list)
                total += name.size() + value.size() + 32;

            if (total > HpackDecoder::maxHeaderListSize)
                std::abort();
        }
    }

    decodeHuffman (input, size);
    return 0;
}
