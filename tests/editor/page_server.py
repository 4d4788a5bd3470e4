#!/usr/bin/python3
"""A loopback web server for the editor tests.

Serves the test pages, JUCE's page library from node_modules under /juce/, and stores what a
page POSTs to /report/<name> as <reports>/<name>.json, so the test can read what the page saw.
Every request line goes to the access log. The chosen port is written to --port-file once the
server listens. Besides files, it answers /redirect?to=<address> with a 302 there and
/attachment?name=<name> with a small file sent as an attachment; any page is sent with a
Referrer-Policy header when asked for with referrer-policy=<policy>, and after delay=<ms>.
"""

import argparse
import http.server
import os
import socketserver
import sys
import time
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--address", default="127.0.0.1")
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--port-file", required=True)
parser.add_argument("--pages", required=True)
parser.add_argument("--library", required=True)
parser.add_argument("--reports", required=True)
args = parser.parse_args()

content_types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8"}


class Handler(http.server.BaseHTTPRequestHandler):
    def send_file(self, path, query):
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", content_types.get(os.path.splitext(path)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if "referrer-policy" in query:
            self.send_header("Referrer-Policy", query["referrer-policy"][0])
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        name = os.path.basename(path)
        if "delay" in query:
            time.sleep(int(query["delay"][0]) / 1000.0)
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/attachment":
            body = b"#!/bin/sh\necho written by a page\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % query["name"][0])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif path.startswith("/juce/"):
            self.send_file(os.path.join(args.library, name), query)
        elif path == "/":
            self.send_file(os.path.join(args.pages, "index.html"), query)
        else:
            self.send_file(os.path.join(args.pages, name), query)

    def do_POST(self):
        path = urllib.parse.urlparse(self.path).path
        if not path.startswith("/report/"):
            self.send_error(404)
            return
        name = os.path.basename(path)
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        final = os.path.join(args.reports, name + ".json")
        with open(final + ".part", "wb") as f:
            f.write(body)
        os.replace(final + ".part", final)
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "POST")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.end_headers()

    def log_message(self, fmt, *values):
        sys.stderr.write("%s\n" % (fmt % values))
        sys.stderr.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((args.address, args.port), Handler)
with open(args.port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(args.port_file + ".part", args.port_file)
server.serve_forever()
