#!/usr/bin/env python3
"""The catalogues and the store on one loopback HTTP server for bench/quit.sh.

Usage: quit_server.py PORT_FILE LOG_FILE AUDIO_FILE MODE PREFIX

Requests whose path starts with PREFIX misbehave as MODE says: "silent" reads the request
and never answers, "trickle" sends 200 bytes a second with no end announced, "endless"
sends a body without end at about 200 kB a second (slow enough that no size limit ends it
within the bench's wait). Every other request gets a fixed reply: two BBC sound-effect
results, the audio file for any media address, an empty store genre list, three store
tracks (the last one paid) with their previews, an empty store library, and a store sign-in by email that
accepts any code. The port goes to PORT_FILE once the server listens; each misbehaving request adds
"held <path>" to LOG_FILE when it starts.
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port_file, log_file, audio_file, mode, prefix = sys.argv[1:6]
audio = open(audio_file, "rb").read()

BBC = json.dumps({"results": [
    {"id": "NHU0501", "description": "Air horn, three blasts", "duration": 4000,
     "additionalMetadata": {"recordist": "BBC"}, "categories": [{"className": "Horns"}]},
    {"id": "NHU0502", "description": "Rain on a tin roof", "duration": 95000}]}).encode()
STORE = json.dumps({"items": [
    {"id": "s%d" % i, "title": "Store Track %d" % i, "artist": {"name": "Seller"}, "genre": "techno",
     "bpm": 122, "key": "8a", "duration_sec": 300, "licence": "dj", "price_cents": 199 if i == 2 else 0} for i in range(3)]}).encode()
SIGNED_IN = json.dumps({"token": "bench-token", "user": {"email": "bench@example.test"}}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def misbehave(self):
        with open(log_file, "a") as log:
            log.write("held %s\n" % self.path)
        if mode == "silent":
            while True:
                time.sleep(60)
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav" if "/media/" in self.path else "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        while True:
            if mode == "trickle":
                self.wfile.write(b"\0" * 100)
                self.wfile.flush()
                time.sleep(0.5)
            else:
                for at in range(0, len(audio), 1024):
                    self.wfile.write(audio[at:at + 1024])
                    time.sleep(0.005)

    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?")[0]
        if path.startswith(prefix):
            try:
                self.misbehave()
            except OSError:
                pass  # the client went
            return
        if path.startswith("/bbc/"):
            self.reply(BBC, "application/json")
        elif path.startswith("/media/"):
            self.reply(audio, "audio/wav")
        elif path.endswith("/genres"):
            self.reply(b'{"genres":[]}', "application/json")
        elif path.startswith("/store/") and path.endswith("/preview"):
            address = "http://127.0.0.1:%d/media/preview.mp3" % self.server.server_address[1]
            self.reply(json.dumps({"url": address}).encode(), "application/json")
        elif path.endswith("/tracks"):
            self.reply(STORE, "application/json")
        elif path.endswith("/auth/verify"):
            self.reply(SIGNED_IN, "application/json")
        elif path.endswith("/me/library"):
            self.reply(b'{"items":[]}', "application/json")
        elif path.endswith("/auth/code") or path.endswith("/events"):
            self.reply(b'{}', "application/json")
        else:
            self.send_error(404)

    do_POST = do_GET


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
