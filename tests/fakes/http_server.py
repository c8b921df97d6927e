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

A model hub, serving <root>/<org>/<name>/<file>:
  /hub/<modes>/<org>/<name>/resolve/<rev>/<file>
      Files ending in ".bin" are large: HEAD answers 302 with X-Repo-Commit,
      X-Linked-Size, X-Linked-Etag (the SHA-256) and a Location on /cdn/, and GET
      redirects there. Other files answer 200 with X-Repo-Commit. The commit is <rev>
      when that is 40 hex digits, else 40 "c".
  /cdn/<modes>/<org>/<name>/<file>
      The file; "Range: bytes=N-" gets 206 with the rest.
  <modes> is "-" or a comma list of: norange (Range ignored, 200 with everything),
  cut=N (the body stops after N bytes and the connection closes), slow=N (about N
  bytes a second), badsum (a wrong X-Linked-Etag), huge (X-Linked-Size of a petabyte),
  tohttp (the redirect points at a plain http address), nolength (no
  Content-Length; the connection closes after the body).

After each body it prints "SENT <path> <bytes>".
"""
import hashlib
import re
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
        elif route == "hub":
            self.hub(rest, send_body)
        elif route == "cdn":
            self.cdn(rest, send_body)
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

    def hub(self, rest, send_body):
        match = re.fullmatch(r"([^/]+)/([^/]+)/([^/]+)/resolve/([^/]+)/(.+)", rest)
        if not match:
            self.answer(404, b"not found", send_body)
            return
        modes_text, org, name, rev, file = match.groups()
        modes = parse_modes(modes_text)
        body = self.read_file(f"{org}/{name}/{file}")
        if body is None:
            self.answer(404, b"Entry not found", send_body)
            return
        commit = rev if re.fullmatch(r"[0-9a-f]{40}", rev) else "c" * 40
        if not file.endswith(".bin"):
            self.send_response(200)
            self.send_header("X-Repo-Commit", commit)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if send_body:
                self.wfile.write(body)
                say(f"SENT {self.path} {len(body)}")
            return
        digest = hashlib.sha256(b"other" if "badsum" in modes else body).hexdigest()
        location = f"/cdn/{modes_text}/{org}/{name}/{file}"
        if "tohttp" in modes:
            location = "http://127.0.0.1:1" + location
        self.send_response(302)
        self.send_header("X-Repo-Commit", commit)
        self.send_header("X-Linked-Size", str(10**15 if "huge" in modes else len(body)))
        self.send_header("X-Linked-Etag", f'"{digest}"')
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def cdn(self, rest, send_body):
        modes_text, _, relative = rest.partition("/")
        modes = parse_modes(modes_text)
        body = self.read_file(relative)
        if body is None:
            self.answer(404, b"not found", send_body)
            return
        start = 0
        wanted = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        if wanted and "norange" not in modes and int(wanted.group(1)) < len(body):
            start = int(wanted.group(1))
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "nolength" in modes:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body) - start))
        self.end_headers()
        if not send_body:
            return
        part = body[start:]
        if "cut" in modes:
            part = part[: int(modes["cut"])]
            self.close_connection = True
        sent = 0
        chunk = 16384
        bps = int(modes.get("slow", "0") or "0")
        if bps:
            chunk = max(1, bps // 20)
        try:
            for i in range(0, len(part), chunk):
                self.wfile.write(part[i : i + chunk])
                self.wfile.flush()
                sent += len(part[i : i + chunk])
                if bps:
                    time.sleep(chunk / bps)
        finally:
            say(f"SENT {self.path} {sent}")


def parse_modes(text):
    modes = {}
    for item in text.split(","):
        if item and item != "-":
            key, _, value = item.partition("=")
            modes[key] = value
    return modes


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
