#!/usr/bin/env python3
"""A local fake of the Telegram Bot API for tests, over HTTPS.

Serves POST /bot<token>/<method> with a JSON body: getMe, deleteWebhook, getUpdates (long
polling over a queue the test fills) and sendMessage. A wrong token gets 401, an unknown
method 404. Prints "PORT <n>" once it listens, then one line per event on standard output:

  REQ <json>       a request arrived: {"seq", "method", "token_ok", "body", "at"}
  OVERLAP          a getUpdates arrived while another one was still held for a client
                   that had not gone away (two pollers on one token)

Reads one JSON command per line on standard input:

  {"update": {...}}                      queue an update (update_id given if absent)
  {"script": METHOD, "status": N,        answer the next `times` calls of METHOD so:
   "body": {...} | "raw": TEXT,            a JSON body, or raw text (an HTML error page)
   "times": N}
  {"hold": METHOD, "seconds": S}         hold the next call of METHOD for S seconds (or
                                         until its client goes), then answer it

The server ends when its standard input closes.
"""
import argparse
import json
import os
import select
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

print_lock = threading.Lock()
state = threading.Condition()
updates = []  # queued updates, oldest first
next_update_id = [100]
next_message_id = [1]
known_chats = set()
scripts = {}  # method -> list of (status, body bytes, content type)
holds = {}  # method -> seconds
poll_generation = [0]
held_polls = {}  # generation -> handler still holding a getUpdates
seq = [0]
TOKEN = ""
USERNAME = "TestBot"


def say(line):
    with print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def client_gone(handler):
    """True when the client closed its connection: it sends nothing else while it waits."""
    try:
        readable, _, _ = select.select([handler.connection], [], [], 0)
    except (OSError, ValueError):
        return True
    return bool(readable)


def error_body(code, description, extra=None):
    body = {"ok": False, "error_code": code, "description": description}
    if extra:
        body["parameters"] = extra
    return body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_call()

    def do_POST(self):
        self.handle_call()

    def handle_call(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw.decode("utf-8")) if raw else {}
        except ValueError:
            body = raw.decode("utf-8", "replace")
        parts = self.path.split("/")
        token = parts[1][3:] if len(parts) == 3 and parts[1].startswith("bot") else None
        method = parts[2] if len(parts) == 3 else ""
        with state:
            seq[0] += 1
            record = {"seq": seq[0], "method": method, "token_ok": token == TOKEN,
                      "body": body, "at": time.monotonic(),
                      "content_type": self.headers.get("Content-Type", "")}
        say("REQ " + json.dumps(record))
        if token != TOKEN:
            return self.send_json(401, error_body(401, "Unauthorized"))
        with state:
            hold = holds.pop(method, None)
        if hold:
            deadline = time.monotonic() + hold
            while time.monotonic() < deadline and not client_gone(self):
                time.sleep(0.02)
            if client_gone(self):
                return
        with state:
            scripted = scripts.get(method)
            answer = scripted.pop(0) if scripted else None
        if answer:
            status, payload, content_type = answer
            return self.send_bytes(status, payload, content_type)
        if method == "getMe":
            return self.send_result({"id": 4242, "is_bot": True, "first_name": "Test",
                                     "username": USERNAME})
        if method == "deleteWebhook":
            return self.send_result(True)
        if method == "getUpdates":
            return self.get_updates(body if isinstance(body, dict) else {})
        if method == "sendMessage":
            return self.send_message(body if isinstance(body, dict) else {})
        return self.send_json(404, error_body(404, "Not Found: method not found"))

    def get_updates(self, body):
        offset = int(body.get("offset", 0) or 0)
        timeout = float(body.get("timeout", 0) or 0)
        limit = int(body.get("limit", 100) or 100)
        with state:
            poll_generation[0] += 1
            mine = poll_generation[0]
            for generation, other in list(held_polls.items()):
                if not client_gone(other):
                    say("OVERLAP")
            held_polls[mine] = self
            if offset:
                updates[:] = [u for u in updates if u["update_id"] >= offset]
            deadline = time.monotonic() + timeout
            while not updates and poll_generation[0] == mine and time.monotonic() < deadline:
                state.wait(0.02)
                if client_gone(self):
                    held_polls.pop(mine, None)
                    return
            held_polls.pop(mine, None)
            if poll_generation[0] != mine and not updates:
                conflict = ("Conflict: terminated by other getUpdates request; "
                            "make sure that only one bot instance is running")
                return self.send_json(409, error_body(409, conflict))
            batch = updates[:limit]
        self.send_result(batch)

    def send_message(self, body):
        text = body.get("text")
        with state:
            if body.get("chat_id") not in known_chats:
                return self.send_json(400, error_body(400, "Bad Request: chat not found"))
            if not isinstance(text, str) or not text:
                return self.send_json(400, error_body(400, "Bad Request: message text is empty"))
            if len(text.encode("utf-16-le")) // 2 > 4096:
                return self.send_json(400, error_body(400, "Bad Request: message is too long"))
            message_id = next_message_id[0]
            next_message_id[0] += 1
        self.send_result({"message_id": message_id, "date": int(time.time()),
                          "chat": {"id": body["chat_id"], "type": "private"}, "text": text})

    def send_result(self, result):
        self.send_json(200, {"ok": True, "result": result})

    def send_json(self, status, body):
        self.send_bytes(status, json.dumps(body).encode("utf-8"), "application/json")

    def send_bytes(self, status, payload, content_type):
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()
        except OSError:
            pass


def read_commands():
    for line in sys.stdin:
        if not line.strip():
            continue
        command = json.loads(line)
        with state:
            if "update" in command:
                update = command["update"]
                if "update_id" not in update:
                    update["update_id"] = next_update_id[0]
                next_update_id[0] = max(next_update_id[0], update["update_id"]) + 1
                for kind in ("message", "edited_message", "channel_post"):
                    chat = update.get(kind, {}).get("chat", {})
                    if "id" in chat:
                        known_chats.add(chat["id"])
                updates.append(update)
            elif "script" in command:
                if "raw" in command:
                    answer = (command["status"], command["raw"].encode("utf-8"), "text/html")
                else:
                    answer = (command["status"], json.dumps(command["body"]).encode("utf-8"),
                              "application/json")
                scripts.setdefault(command["script"], []).extend([answer] * command.get("times", 1))
            elif "hold" in command:
                holds[command["hold"]] = command["seconds"]
            state.notify_all()
    os._exit(0)


def main():
    global TOKEN, USERNAME
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--username", default="TestBot")
    args = parser.parse_args()
    TOKEN = args.token
    USERNAME = args.username
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    say("PORT %d" % server.server_address[1])
    threading.Thread(target=read_commands, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
