#!/usr/bin/python3
# Writes the seed inputs of the fuzz targets into seeds/<target>/: frame streams as a gRPC server
# sends them during one call (small and large replies, window and settings changes, graceful
# GOAWAY, error trailers, CONTINUATION, Huffman-coded and indexed headers) and header blocks.
# Run it again after changing it; the seeds are kept in the repository.
import os, struct

here = os.path.dirname(os.path.abspath(__file__))

def frame(kind, flags, stream, payload=b''):
    return struct.pack('>I', len(payload))[1:] + bytes([kind, flags]) + struct.pack('>I', stream) + payload

DATA, HEADERS, RST, SETTINGS, PING, GOAWAY, WINDOW, CONTINUATION = 0, 1, 3, 4, 6, 7, 8, 9
END_STREAM, ACK, END_HEADERS, PADDED = 1, 1, 4, 8

def varint(v):
    out = b''
    while True:
        if v >= 0x80:
            out += bytes([(v & 0x7f) | 0x80]); v >>= 7
        else:
            return out + bytes([v])

def field(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload

def ptsl_reply(body, status=3, error=b''):
    header = field(1, b'1765666666666') + varint(2 << 3) + varint(42) + varint(3 << 3) + varint(status)
    return field(1, header) + field(2, body) + (field(3, error) if error else b'')

def grpc(message):
    return b'\0' + struct.pack('>I', len(message)) + message

def literal(name, value, first=0x00):
    def length(n):
        if n < 127: return bytes([n])
        out, n = b'\x7f', n - 127
        while n >= 128:
            out += bytes([(n & 0x7f) | 0x80]); n >>= 7
        return out + bytes([n])
    return bytes([first]) + length(len(name)) + name + length(len(value)) + value

RESPONSE_HEADERS = b'\x88' + literal(b'content-type', b'application/grpc')
def trailers(status, message=b''):
    return literal(b'grpc-status', str(status).encode()) + (literal(b'grpc-message', message) if message else b'')

def setting(ident, value):
    return struct.pack('>HI', ident, value)

def reply_frames(message, stream=1, frame_size=16384):
    out = frame(HEADERS, END_HEADERS, stream, RESPONSE_HEADERS)
    body = grpc(message)
    for i in range(0, len(body), frame_size):
        out += frame(DATA, 0, stream, body[i:i + frame_size])
    return out + frame(HEADERS, END_HEADERS | END_STREAM, stream, trailers(0))

small = ptsl_reply(b'{"session_name":"Seed Session"}')
large = ptsl_reply(b'{"memory_locations":"' + b'm' * 200000 + b'"}')
huffman_trailers = bytes([0x40, 0x88, 0x9a, 0xca, 0xc8, 0xb2, 0x12, 0x34, 0xda, 0x8f, 0x82, 0x0b, 0x3f])

frame_seeds = {
    'small-reply': frame(SETTINGS, 0, 0) + frame(SETTINGS, ACK, 0) + reply_frames(small),
    'reply-above-the-receive-window': frame(SETTINGS, 0, 0) + reply_frames(large),
    'settings-and-window-updates': frame(SETTINGS, 0, 0, setting(5, 20000) + setting(4, 1000))
        + frame(WINDOW, 0, 1, struct.pack('>I', 200000)) + frame(WINDOW, 0, 0, struct.pack('>I', 200000))
        + frame(PING, 0, 0, b'12345678') + frame(SETTINGS, 0, 0, setting(4, 65535)) + reply_frames(small),
    'graceful-goaway': frame(GOAWAY, 0, 0, struct.pack('>II', 0x7fffffff, 0)) + frame(PING, 0, 0, b'\0' * 8)
        + frame(GOAWAY, 0, 0, struct.pack('>II', 1, 0)) + reply_frames(small),
    'goaway-with-error': frame(GOAWAY, 0, 0, struct.pack('>II', 1, 2) + b'debug'),
    'message-then-status-13': frame(HEADERS, END_HEADERS, 1, RESPONSE_HEADERS) + frame(DATA, 0, 1, grpc(small))
        + frame(HEADERS, END_HEADERS | END_STREAM, 1, trailers(13, b'internal%3A disk full')),
    'trailers-only-error': frame(HEADERS, END_HEADERS | END_STREAM, 1, RESPONSE_HEADERS + trailers(14, b'unavailable')),
    'continuation-trailers': frame(HEADERS, END_HEADERS, 1, RESPONSE_HEADERS) + frame(DATA, 0, 1, grpc(small))
        + frame(HEADERS, END_STREAM, 1, trailers(0, b'm' * 300)[:10])
        + frame(CONTINUATION, END_HEADERS, 1, trailers(0, b'm' * 300)[10:]),
    'huffman-indexed-trailers': frame(HEADERS, END_HEADERS, 1, RESPONSE_HEADERS) + frame(DATA, 0, 1, grpc(small))
        + frame(HEADERS, END_HEADERS | END_STREAM, 1, huffman_trailers),
    'padded-data': frame(DATA, PADDED | END_STREAM, 1, b'\x03' + grpc(small) + b'\0\0\0'),
    'stream-reset': frame(RST, 0, 1, struct.pack('>I', 8)),
}

hpack_seeds = {
    'response-headers': RESPONSE_HEADERS,
    'trailers-with-message': trailers(13, b'internal%3A disk full'),
    'huffman-indexed': huffman_trailers + b'\xbe',
    'table-size-update': b'\x3f\xe1\x1f' + literal(b'x', b'y' * 200, 0x40) + b'\xbe\xbe',
}

for target, seeds in (('FrameReaderFuzzer', frame_seeds), ('HpackDecoderFuzzer', hpack_seeds)):
    folder = os.path.join(here, 'seeds', target)
    os.makedirs(folder, exist_ok=True)
    for name, octets in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(octets)
