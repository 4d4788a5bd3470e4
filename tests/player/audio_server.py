#!/usr/bin/python3
"""A small HTTP server for the player tests: the misbehaving peers that a stock server will not
play. It binds a free loopback port, writes the port into a file and serves files of one folder:

  /throttle/NAME?ms=N   the file in 16 KiB chunks with N ms between them
  /drop/NAME            the full Content-Length announced, half the body sent, connection closed
  /stall/NAME           headers and 1 KiB of the body, then nothing for a minute
  /hang/NAME            nothing at all for a minute (not even the status line)
  /gzipchunked/NAME     NAME.gz as NAME with "Content-Encoding: gzip", in 16 KiB chunks of a
                        chunked body with its terminator (as servers that compress on the fly do)

Every request is logged as "begin PATH" and "end PATH" lines in the log file.
Usage: audio_server.py ROOT PORT_FILE LOG_FILE
"""

import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse

root, port_file, log_file = sys.argv[1:4]
log_lock = threading.Lock()
CHUNK = 16384
STALL_SECONDS = 60


def log(line):
    with log_lock, open(log_file, "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        log("begin " + self.path)
        try:
            self.serve()
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            self.close_connection = True
            log("end " + self.path)

    def serve(self):
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query)
        mode, _, name = parts.path.strip("/").partition("/")
        path = os.path.join(root, os.path.basename(name))

        if mode == "hang":
            time.sleep(STALL_SECONDS)
            return

        if mode == "gzipchunked":
            path += ".gz"

        if not os.path.isfile(path):
            body = b"not found\n"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return

        with open(path, "rb") as f:
            data = f.read()

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")

        if mode == "gzipchunked":
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for offset in range(0, len(data), CHUNK):
                piece = data[offset:offset + CHUNK]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return

        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()

        if mode == "throttle":
            delay = int(query.get("ms", ["5"])[0]) / 1000.0
            for offset in range(0, len(data), CHUNK):
                self.wfile.write(data[offset:offset + CHUNK])
                self.wfile.flush()
                time.sleep(delay)
        elif mode == "drop":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        elif mode == "stall":
            self.wfile.write(data[:1024])
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
        else:
            self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True

with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)

server.serve_forever()
