#!/usr/bin/env python3
"""Local HTTP(S) server for tests.

Serves files from --root and a few misbehaving routes. Prints "PORT <n>" once it
listens, then "REQ <path>" for every request, on standard output.

Routes:
  /<file>                      the file, with Content-Length
  /status/<code>/<anything>    an empty answer with that status
  /redirect/<code>?to=<url>    a redirect (301/302/303/307/308) to <url>
  /empty/<anything>            200 with an empty body
  /truncate/<file>             announces the full length, sends half, closes
  /stall/<file>                announces the full length, sends a little, then waits
  /slow/<file>?bps=<n>         sends the file at about n bytes a second (add
                               &nolength=1 to leave out Content-Length)
  /nolength/<file>             the file without Content-Length (closes at the end)
"""
import argparse
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = "."
print_lock = threading.Lock()


def say(line):
    with print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.handle_request(send_body=False)

    def do_GET(self):
        self.handle_request(send_body=True)

    def handle_request(self, send_body):
        say("REQ " + self.path)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.lstrip("/").split("/", 1)
        route, rest = parts[0], parts[1] if len(parts) > 1 else ""
        if route == "status":
            code = int(rest.split("/", 1)[0])
            self.answer(code, b"", send_body)
        elif route == "redirect":
            self.send_response(int(rest.split("/", 1)[0]))
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "empty":
            self.answer(200, b"", send_body)
        elif route in ("truncate", "stall", "slow", "nolength"):
            self.misbehave(route, rest, query, send_body)
        else:
            body = self.read_file(url.path.lstrip("/"))
            if body is None:
                self.answer(404, b"not found", send_body)
            else:
                self.answer(200, body, send_body)

    def read_file(self, relative):
        path = os.path.realpath(os.path.join(ROOT, urllib.parse.unquote(relative)))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def answer(self, code, body, send_body):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def misbehave(self, route, relative, query, send_body):
        body = self.read_file(relative)
        if body is None:
            self.answer(404, b"not found", send_body)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if route == "nolength" or "nolength" in query:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not send_body:
            return
        if route == "truncate":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif route == "stall":
            self.wfile.write(body[: min(len(body) // 4, 1024)])
            self.wfile.flush()
            time.sleep(3600)
        elif route == "slow":
            bps = int(query.get("bps", ["65536"])[0])
            chunk = max(1, bps // 20)
            for i in range(0, len(body), chunk):
                self.wfile.write(body[i : i + chunk])
                self.wfile.flush()
                time.sleep(chunk / bps)
        else:
            self.wfile.write(body)


def main():
    global ROOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=".")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    ROOT = args.root
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    say("PORT %d" % server.server_address[1])
    # Ends with its parent: the test closes our standard input when it is done.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
