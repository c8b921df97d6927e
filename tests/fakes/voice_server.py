#!/usr/bin/python3
"""Local stand-in for the read-aloud voice service, over TLS, for tests.

Accepts an upgrade only with the service's path, query and headers and a token valid
for its own clock, then checks the two requests of the connection and answers as the
plan says. Prints on standard output:
  PORT <n>                     once it listens
  SNI <name>                   the server name a TLS client asked for
  CONN <i> <behaviour>         each upgrade, numbered from 0
  TEXT <i> <json string>       the escaped text of connection i's request
  VOICE <i> <long name>, RATE <i> <rate>
  BAD <i> <reason>             whatever the client got wrong (answered with 400 or 1008)
  STALE <i>                    a token refused for the fake's clock
  CLOSED <i>                   a stalled connection the client closed
Ends when standard input closes.

--plan lists the behaviour of connection 0, 1, ...; the last one repeats:
  ok           turn.start, response, the audio file cut into several frames, metadata,
               the end-of-audio marker, turn.end
  403date      refuse the upgrade with 403 and the fake's Date
  403nodate    refuse it with 403 and no Date
  close1011    some audio, then a close with code 1011
  drop         some audio, then the TCP connection dropped
  noend        some audio, then a normal close without turn.end
  noaudio      turn.start, response, turn.end
  closenoaudio turn.start, then a normal close
  stall        turn.start, then nothing
  trickle      audio frames every 50 ms, never an end
  bad_length, bad_path, bad_type, bad_text, bad_short, bad_untyped, bad_empty:
               some audio, then one malformed message
A token not valid for the fake's clock (now + --clock-offset) gets 403 with its Date,
as the real service answers.
"""
import argparse
import asyncio
import email.utils
import hashlib
import http
import json
import re
import ssl
import struct
import sys
import threading
import time
import urllib.parse

from websockets.datastructures import Headers
from websockets.legacy.server import WebSocketServerProtocol, serve

PATH = "/consumer/speech/synthesize/readaloud/edge/v1"
VERSION = "2-143.0.3650.75"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/143.0.0.0 Safari/537.36 Edg/143.0.0.0")
EXPECTED_HEADERS = {
    "User-Agent": USER_AGENT,
    "Accept-Encoding": "gzip, deflate, br, zstd",
    "Accept-Language": "en-US,en;q=0.9",
    "Pragma": "no-cache",
    "Cache-Control": "no-cache",
    "Origin": "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold",
    "Sec-WebSocket-Version": "13",
}
CONFIG = ('{"context":{"synthesis":{"audio":{"metadataoptions":{"sentenceBoundaryEnabled":"true",'
          '"wordBoundaryEnabled":"false"},"outputFormat":"audio-24khz-48kbitrate-mono-mp3"}}}}')
DATE = (r"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        r"\d\d \d{4} \d\d:\d\d:\d\d GMT\+0000 \(Coordinated Universal Time\)")
CONFIG_FRAME = re.compile(
    "X-Timestamp:" + DATE + r"\r\nContent-Type:application/json; charset=utf-8\r\n"
    r"Path:speech\.config\r\n\r\n" + re.escape(CONFIG) + r"\r\n", re.S)
SSML_FRAME = re.compile(
    r"X-RequestId:[0-9a-f]{32}\r\nContent-Type:application/ssml\+xml\r\n"
    "X-Timestamp:" + DATE + r"Z\r\nPath:ssml\r\n\r\n"
    r"<speak version='1\.0' xmlns='http://www\.w3\.org/2001/10/synthesis' xml:lang='en-US'>"
    r"<voice name='(?P<voice>Microsoft Server Speech Text to Speech Voice \([^'\"<>&]+, "
    r"[^'\"<>&]+\))'><prosody pitch='\+0Hz' rate='(?P<rate>[+-]\d+%)' volume='\+0%'>"
    r"(?P<text>.*)</prosody></voice></speak>", re.S)
CUTS = [997, 2500, 4096, 311]

args = None
print_lock = threading.Lock()
connections = 0
connection_ids = set()


def say(line):
    with print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def server_time():
    return time.time() + args.clock_offset


def sec_ms_gec(unix_seconds, token):
    def rotate(v):
        return ((v << 16) | (v >> 16)) & 0xFFFFFFFF

    s = int(unix_seconds) + 11644473600
    s -= s % 300
    message = (b"Copyright (C) Microsoft Corporation. All rights reserved."
               + str(s * 10000000).encode() + token.encode())
    digest = hashlib.sha256(message).digest()
    ka = struct.unpack("<I", digest[0:4])[0] | 1
    kb = struct.unpack("<I", digest[4:8])[0] | 1
    padded = message + b"\0" * (-len(message) % 4)
    words = list(struct.unpack("<%dI" % (len(padded) // 4), padded))
    if len(words) % 2:
        words.append(0)
    m = 0xFFFFFFFF
    sum_a = last_a = s2 = sum_b = 0
    for i in range(0, len(words), 2):
        x, y = words[i], words[i + 1]
        u = rotate((rotate(x) * 0xEF0569FB + x * ka) & m)
        p = (u * 0x76F50F34) & m
        sum_a = (sum_a + rotate(p) * 0xC3EFEA97 + p) & m
        u = rotate((rotate(y) * 0xC31713DB + y * kb) & m)
        p = (u * 0x1881CE3C) & m
        last_a = (rotate(p) * 0x35BD1EC9 + p) & m
        sum_a = (sum_a + last_a) & m
        s2 = ((s2 + x) * ka) & m
        for c in (0xCF98B111, 0x87085B9F, 0x12CEB96D, 0x257E1D83):
            s2 = (rotate(s2) * c) & m
        sum_b = (sum_b + s2) & m
        v = ((s2 + y) * kb) & m
        v = (rotate(v) * 0xA27416F5) & m
        v = (rotate(v) * 0xD38396FF) & m
        s2 = (rotate((rotate(v) * 0x7C932B89) & m) * 0xBFA49F69) & m
        sum_b = (sum_b + s2) & m
    checksum = struct.pack("<II", last_a ^ s2, sum_a ^ sum_b)
    return checksum.hex().upper() + "-" + digest.hex().upper()


def refuse(status, with_date=True):
    headers = Headers()
    if with_date:
        headers["Date"] = email.utils.formatdate(server_time(), usegmt=True)
    return status, headers, b""


def upgrade_problem(path, headers):
    url = urllib.parse.urlsplit(path)
    if url.path != PATH:
        return "path " + url.path
    query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
    names = [name for name, _ in query]
    if names != ["TrustedClientToken", "ConnectionId", "Sec-MS-GEC", "Sec-MS-GEC-Version"]:
        return "query names %s" % names
    values = dict(query)
    if values["TrustedClientToken"] != args.token:
        return "client token"
    connection_id = values["ConnectionId"]
    if not re.fullmatch(r"[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}", connection_id):
        return "connection id " + connection_id
    if connection_id in connection_ids:
        return "connection id used twice"
    connection_ids.add(connection_id)
    if values["Sec-MS-GEC-Version"] != VERSION:
        return "version " + values["Sec-MS-GEC-Version"]
    for name, value in EXPECTED_HEADERS.items():
        if headers.get(name) != value:
            return "header %s: %r" % (name, headers.get(name))
    if not re.fullmatch(r"muid=[0-9A-F]{32};", headers.get("Cookie", "")):
        return "cookie %r" % headers.get("Cookie")
    if "Sec-WebSocket-Protocol" in headers:
        return "a subprotocol was asked for"
    return None


def token_is_current(token):
    now = server_time()
    return token in (sec_ms_gec(now, args.token), sec_ms_gec(now - 300, args.token))


class VoiceProtocol(WebSocketServerProtocol):
    without_date = False

    def write_http_response(self, status, headers, body=None):
        # The library adds a Date to every answer; this one must go without.
        if self.without_date:
            del headers["Date"]
        super().write_http_response(status, headers, body)

    async def process_request(self, path, headers):
        global connections
        self.index = connections
        connections += 1
        self.behaviour = args.plan[min(self.index, len(args.plan) - 1)]
        say("CONN %d %s" % (self.index, self.behaviour))
        if self.behaviour == "403date":
            return refuse(http.HTTPStatus.FORBIDDEN)
        if self.behaviour == "403nodate":
            self.without_date = True
            return refuse(http.HTTPStatus.FORBIDDEN, with_date=False)
        problem = upgrade_problem(path, headers)
        if problem:
            say("BAD %d %s" % (self.index, problem))
            return refuse(http.HTTPStatus.BAD_REQUEST)
        token = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(path).query))["Sec-MS-GEC"]
        if not token_is_current(token):
            say("STALE %d" % self.index)
            return refuse(http.HTTPStatus.FORBIDDEN)
        return None


def text_message(path, body, request_id):
    return ("X-RequestId:%s\r\nContent-Type:application/json; charset=utf-8\r\nPath:%s\r\n\r\n%s"
            % (request_id, path, body))


def binary_message(header_lines, payload, declared_length=None):
    header = "".join(line + "\r\n" for line in header_lines).encode()
    length = len(header) if declared_length is None else declared_length
    return struct.pack(">H", length) + header + payload


def audio_message(request_id, payload, content_type="audio/mpeg", path="audio"):
    lines = ["X-RequestId:" + request_id]
    if content_type is not None:
        lines.append("Content-Type:" + content_type)
    lines += ["X-StreamId:" + "fedcba9876543210" * 2, "Path:" + path]
    return binary_message(lines, payload)


def audio_pieces(audio):
    pieces, start, i = [], 0, 0
    while start < len(audio):
        size = CUTS[i % len(CUTS)]
        pieces.append(audio[start:start + size])
        start += size
        i += 1
    return pieces


def bad_message(behaviour, request_id):
    if behaviour == "bad_length":
        return binary_message(["Path:audio"], b"", declared_length=400)
    if behaviour == "bad_path":
        return audio_message(request_id, b"\xff\xf3", path="video")
    if behaviour == "bad_type":
        return audio_message(request_id, b"\xff\xf3", content_type="audio/ogg")
    if behaviour == "bad_text":
        return text_message("video.start", "{}", request_id)
    if behaviour == "bad_short":
        return b"\x00"
    if behaviour == "bad_untyped":
        return audio_message(request_id, b"\xff\xf3", content_type=None)
    return audio_message(request_id, b"")  # bad_empty


def request_problem(config, ssml):
    if not isinstance(config, str) or not CONFIG_FRAME.fullmatch(config):
        return "speech.config %r" % (config,)
    if not isinstance(ssml, str):
        return "ssml sent as binary"
    match = SSML_FRAME.fullmatch(ssml)
    if not match:
        return "ssml %r" % ssml[:300]
    text = match.group("text")
    if len(text.encode()) > 4096:
        return "text of %d bytes" % len(text.encode())
    if not text or text != text.strip():
        return "text not trimmed"
    if re.search(r"[<>\x00-\x08\x0b\x0c\x0e-\x1f]|&(?!amp;|lt;|gt;)", text):
        return "text not escaped"
    return None


async def handler(ws, _path=None):
    config = await ws.recv()
    ssml = await ws.recv()
    problem = request_problem(config, ssml)
    if problem:
        say("BAD %d %s" % (ws.index, problem))
        await ws.close(1008)
        return
    match = SSML_FRAME.fullmatch(ssml)
    say("TEXT %d %s" % (ws.index, json.dumps(match.group("text"))))
    say("VOICE %d %s" % (ws.index, match.group("voice")))
    say("RATE %d %s" % (ws.index, match.group("rate")))
    request_id = re.match(r"X-RequestId:([0-9a-f]{32})", ssml).group(1)
    behaviour = ws.behaviour
    pieces = audio_pieces(args.audio_bytes)

    if behaviour == "closenoaudio":
        await ws.send(text_message("turn.start", "{}", request_id))
        await ws.close(1000)
        return
    if behaviour == "stall":
        await ws.send(text_message("turn.start", "{}", request_id))
        await ws.wait_closed()
        say("CLOSED %d" % ws.index)
        return
    if behaviour == "trickle":
        while True:
            await ws.send(audio_message(request_id, pieces[0]))
            await asyncio.sleep(0.05)
    await ws.send(text_message("turn.start", "{\"context\":{}}", request_id))
    await ws.send(text_message("response", "{}", request_id))
    if behaviour == "noaudio":
        await ws.send(text_message("turn.end", "{}", request_id))
        await ws.wait_closed()
        return
    if behaviour == "ok":
        for piece in pieces:
            await ws.send(audio_message(request_id, piece))
        await ws.send(text_message(
            "audio.metadata",
            json.dumps({"Metadata": [{"Type": "SentenceBoundary", "Data": {
                "Offset": 1000000, "Duration": 8750000,
                "text": {"Text": "x", "Length": 1, "BoundaryType": "SentenceBoundary"}}}]}),
            request_id))
        await ws.send(audio_message(request_id, b"", content_type=None))
        await ws.send(text_message("turn.end", "{}", request_id))
        await ws.wait_closed()
        return
    for piece in pieces[:2]:
        await ws.send(audio_message(request_id, piece))
    if behaviour == "close1011":
        await ws.close(1011, "internal error")
    elif behaviour == "drop":
        ws.transport.abort()
    elif behaviour == "noend":
        await ws.close(1000)
    else:
        await ws.send(bad_message(behaviour, request_id))
        await ws.wait_closed()


async def main():
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    tls.sni_callback = lambda _socket, name, _context: say("SNI %s" % name)
    async with serve(handler, "127.0.0.1", 0, ssl=tls, create_protocol=VoiceProtocol,
                     compression=None, max_size=None) as server:
        say("PORT %d" % server.sockets[0].getsockname()[1])
        await asyncio.get_running_loop().run_in_executor(None, answer_fences)


def answer_fences():
    # "FENCE n" on stdin is answered once everything said before it is out, so the
    # test reads every line of the requests that have already been answered.
    for line in sys.stdin:
        if line.startswith("FENCE "):
            say("FENCED %s" % line[6:].strip())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--audio", required=True)
    parser.add_argument("--plan", default="ok")
    parser.add_argument("--clock-offset", type=float, default=0)
    args = parser.parse_args()
    args.plan = args.plan.split(",")
    with open(args.audio, "rb") as f:
        args.audio_bytes = f.read()
    asyncio.run(main())
