#!/usr/bin/env python3
"""The WebSocket echo peer of the tests (python3-websockets): prints "PORT <n>" once it listens on
127.0.0.1 and ends when its standard input closes. Every text message comes back as it arrived;
the message "json" is answered with a one-line JSON object."""
import asyncio
import sys
import threading

import websockets


async def echo(ws, *_):
    async for message in ws:
        if message == "json":
            await ws.send('{"id":7,"tags":["a","b"]}')
        else:
            await ws.send(message)


async def main():
    stop = asyncio.get_running_loop().create_future()
    loop = asyncio.get_running_loop()
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stop.set_result, None)),
                     daemon=True).start()
    async with websockets.serve(echo, "127.0.0.1", 0) as server:
        port = next(iter(server.sockets)).getsockname()[1]
        print(f"PORT {port}", flush=True)
        await stop


if __name__ == "__main__":
    asyncio.run(main())
