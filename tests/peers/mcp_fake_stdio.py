#!/usr/bin/env python3
"""A scripted MCP server over stdio for the edge cases the reference server never shows.

Modes (first argument):
  chatty    logs, notifications, foreign ids and bare ids before every answer; CRLF line ends
  echo      answers every request with its own method and params (the request as received)
  error     answers the operation with a JSON-RPC error -32601 without a message
  die       writes to standard error and exits without answering
  close     reads the first request and exits without a word
  closeout  reads the first request, closes its standard output and lives on until its input ends
  silent    never answers and ignores the end of its input and SIGTERM... until killed
  launcher  like echo, but first starts a child that outlives it; the child's pid goes to argv[2]
  badutf8   answers initialize with a line that is not valid UTF-8, then stays silent
With FAKE_TOOL in its environment, echo answers tools/list with two tools: that variable's value
and its own arguments joined by blanks.
"""
import json
import os
import signal
import subprocess
import sys
import time


def send(obj, end="\n"):
    sys.stdout.write(json.dumps(obj) + end)
    sys.stdout.flush()


def main():
    mode = sys.argv[1]
    if mode == "die":
        sys.stderr.write("  fallo: no hay base de datos  \n")
        sys.stderr.flush()
        sys.exit(3)
    if mode == "close":
        sys.stdin.readline()
        return
    if mode == "closeout":
        sys.stdin.readline()
        os.close(1)
        for _ in sys.stdin:
            pass
        return
    if mode == "silent":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        while True:
            time.sleep(1)
    if mode == "launcher":
        child = subprocess.Popen(["sleep", "300"], stdin=subprocess.DEVNULL)
        with open(sys.argv[2], "w") as f:
            f.write(str(child.pid))
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        msg = json.loads(line)
        if "id" not in msg:
            if mode == "echo" or mode == "launcher":
                send({"jsonrpc": "2.0", "method": "seen", "params": msg})
            continue
        rid = msg["id"]
        if mode == "badutf8":
            # The right id, but a byte that no UTF-8 text holds.
            sys.stdout.buffer.write(b'{"jsonrpc": "2.0", "id": %d, "result": {"name": "caf\xe9"}}\n' % rid)
            sys.stdout.buffer.flush()
            continue
        if msg["method"] == "initialize":
            result = {"protocolVersion": "2025-06-18", "capabilities": {},
                      "serverInfo": {"name": "fake", "version": 7}, "received": msg,
                      "cwd": os.getcwd()}
            if mode == "chatty":
                sys.stdout.write("starting up...\r\n")
                send({"jsonrpc": "2.0", "method": "notifications/message", "params": {}}, "\r\n")
                send({"jsonrpc": "2.0", "id": rid + 100, "result": {}}, "\r\n")
                send({"jsonrpc": "2.0", "id": rid}, "\r\n")
                sys.stdout.write("[1, 2]\r\n\r\n")
                send({"jsonrpc": "2.0", "id": rid, "result": result}, "\r\n")
            else:
                send({"jsonrpc": "2.0", "id": rid, "result": result})
            continue
        if mode == "error":
            send({"jsonrpc": "2.0", "id": rid, "error": {"code": -32601}})
        elif mode == "chatty":
            send({"jsonrpc": "2.0", "method": "notifications/progress", "params": {}}, "\r\n")
            send({"jsonrpc": "2.0", "id": rid, "result": {"method": msg["method"], "id": rid}}, "\r\n")
        elif msg["method"] == "tools/list" and "FAKE_TOOL" in os.environ:
            # What reached the server: its environment's FAKE_TOOL and its argument list.
            tools = [{"name": os.environ["FAKE_TOOL"]}, {"name": " ".join(sys.argv[1:])}]
            send({"jsonrpc": "2.0", "id": rid, "result": {"tools": tools}})
        else:
            send({"jsonrpc": "2.0", "id": rid, "result": {"request": msg}})


if __name__ == "__main__":
    main()
