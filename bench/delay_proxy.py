#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds back every piece of data for a fixed time in each
direction, like a far-away server: with 20 ms each way a request costs a 40 ms round trip.

    with DelayProxy("127.0.0.1", upstream_port, delay=0.020) as proxy:
        ... proxy.url ...

As a process: python3 delay_proxy.py UPSTREAM_PORT [--delay SECONDS] --port-file F
"""

import argparse
import asyncio
import collections
import os
import signal
import threading
import time


class DelayProxy:
    def __init__(self, host, upstream_port, delay=0.020):
        self.host = host
        self.upstream_port = upstream_port
        self.delay = delay
        self.port = None
        self._loop = None
        self._thread = None
        self._started = threading.Event()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def __enter__(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        self._started.wait(10)
        return self

    def __exit__(self, *exc):
        self._loop.call_soon_threadsafe(self._stop.set)
        self._thread.join(10)

    def _run(self):
        self._loop = asyncio.new_event_loop()
        self._loop.run_until_complete(self._serve())

    async def _serve(self):
        self._stop = asyncio.Event()
        server = await asyncio.start_server(self._connection, "127.0.0.1", 0)
        self.port = server.sockets[0].getsockname()[1]
        self._started.set()
        async with server:
            await self._stop.wait()

    async def _connection(self, client_reader, client_writer):
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection(
                self.host, self.upstream_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(self._pump(client_reader, upstream_writer),
                             self._pump(upstream_reader, client_writer),
                             return_exceptions=True)

    async def _pump(self, reader, writer):
        """Forwards what the reader gives, each piece `delay` after it arrived, in order."""
        pieces = collections.deque()
        arrived = asyncio.Event()
        done = False

        async def forward():
            while True:
                while not pieces:
                    if done:
                        return
                    arrived.clear()
                    await arrived.wait()
                due, data = pieces.popleft()
                pause = due - time.monotonic()
                if pause > 0:
                    await asyncio.sleep(pause)
                if data is None:
                    return
                writer.write(data)
                await writer.drain()

        sender = asyncio.ensure_future(forward())
        try:
            while True:
                data = await reader.read(1 << 16)
                pieces.append((time.monotonic() + self.delay, data or None))
                arrived.set()
                if not data:
                    break
        except (ConnectionError, OSError):
            pieces.append((time.monotonic() + self.delay, None))
            arrived.set()
        done = True
        try:
            await sender
        except (ConnectionError, OSError):
            pass
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("upstream_port", type=int)
    parser.add_argument("--delay", type=float, default=0.020)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    with DelayProxy("127.0.0.1", args.upstream_port, args.delay) as proxy:
        with open(args.port_file + ".tmp", "w") as out:
            out.write("%d\n" % proxy.port)
        os.replace(args.port_file + ".tmp", args.port_file)
        stop = threading.Event()
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, lambda *_: stop.set())
        while not stop.wait(0.5):
            pass


if __name__ == "__main__":
    main()
