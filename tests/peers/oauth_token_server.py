#!/usr/bin/env python3
"""The OAuth 2.0 token endpoint of the tests, on Python's own http.server: prints "PORT <n>" once
it listens on 127.0.0.1 and ends when its standard input closes. Every POST is recorded (path,
Authorization header, content type and the form as decoded pairs); GET /last answers the last
record as JSON.

Paths: /token answers a bearer token with expires_in 3600; /noexp one without a lifetime;
/lower a token whose token_type is written "bearer"; /denied 401 with a JSON error body."""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl

LAST = {}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/last":
            self.reply(200, LAST)
        else:
            self.reply(404, {"error": "not_found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8")
        LAST.clear()
        LAST.update({
            "path": self.path,
            "authorization": self.headers.get("Authorization"),
            "contentType": self.headers.get("Content-Type"),
            "accept": self.headers.get("Accept"),
            "form": parse_qsl(raw, keep_blank_values=True),
        })
        if self.path == "/token":
            self.reply(200, {"access_token": "tok-3600", "token_type": "Bearer", "expires_in": 3600})
        elif self.path == "/noexp":
            self.reply(200, {"access_token": "tok-noexp", "token_type": "Bearer"})
        elif self.path == "/lower":
            self.reply(200, {"access_token": "tok-lower", "token_type": "bearer", "expires_in": "60"})
        elif self.path == "/denied":
            self.reply(401, {"error": "invalid_client"})
        else:
            self.reply(404, {"error": "not_found"})


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
