#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds back every piece of data for a fixed time in each
direction, like a far-away server: with 20 ms each way a request costs a 40 ms round trip.
With a rate (bytes per second), each direction is also one link of that rate that all
connections share, first come first served, like the access line of one player:

    with DelayProxy("127.0.0.1", upstream_port, delay=0.020) as proxy:
        ... proxy.url ...
    DelayProxy("127.0.0.1", upstream_port, delay=0.020, rate=100e6 / 8)   # 100 Mbit/s

With a rate, a connection also holds at most `window` bytes on their way at once (a TCP
window, 512 KiB unless given): the proxy reads no more from that side until they are passed on.

As a process: python3 delay_proxy.py UPSTREAM_PORT [--delay SECONDS] [--mbit RATE] --port-file F
"""

import argparse
import asyncio
import collections
import os
import signal
import threading
import time


class _Link:
    """One direction of a link of a given rate: when each piece has gone through it."""

    def __init__(self, rate):
        self.rate = rate
        self.free_at = 0.0

    def pass_through(self, now, size):
        if not self.rate:
            return now
        self.free_at = max(now, self.free_at) + size / self.rate
        return self.free_at


class DelayProxy:
    def __init__(self, host, upstream_port, delay=0.020, rate=None, window=None):
        self.host = host
        self.upstream_port = upstream_port
        self.delay = delay
        self.rate = rate
        self.window = window or ((512 << 10) if rate else float("inf"))
        self._down = _Link(rate)
        self._up = _Link(rate)
        self.port = None
        self.connections = 0  # connections accepted so far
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
        self._loop.run_until_complete(self._end_connections())
        self._loop.close()

    async def _end_connections(self):
        """Connections still open (kept alive by a client) end with the proxy."""
        left = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
        for task in left:
            task.cancel()
        await asyncio.gather(*left, return_exceptions=True)

    async def _serve(self):
        self._stop = asyncio.Event()
        server = await asyncio.start_server(self._connection, "127.0.0.1", 0)
        self.port = server.sockets[0].getsockname()[1]
        self._started.set()
        async with server:
            await self._stop.wait()

    async def _connection(self, client_reader, client_writer):
        self.connections += 1
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection(
                self.host, self.upstream_port)
        except OSError:
            client_writer.close()
            return
        try:
            await asyncio.gather(self._pump(client_reader, upstream_writer, self._up),
                                 self._pump(upstream_reader, client_writer, self._down),
                                 return_exceptions=True)
        except asyncio.CancelledError:  # the proxy stops
            for writer in (client_writer, upstream_writer):
                writer.close()

    async def _pump(self, reader, writer, link):
        """Forwards what the reader gives, each piece `delay` after it went through the link,
        in order. Once the writer's side is gone, what still comes is dropped, so that it
        takes no share of the link."""
        pieces = collections.deque()
        moved = asyncio.Event()  # a piece was queued, or one was passed on
        state = {"held": 0, "through": 0.0, "done": False}

        def queue(data):
            now = time.monotonic()
            through = link.pass_through(now, len(data)) if data else now
            state["through"] = max(through, state["through"])  # the end keeps its place
            state["held"] += len(data) if data else 0
            pieces.append((state["through"] + self.delay, data or None))
            moved.set()

        async def forward():
            try:
                while True:
                    while not pieces:
                        if state["done"]:
                            return
                        moved.clear()
                        await moved.wait()
                    due, data = pieces.popleft()
                    pause = due - time.monotonic()
                    if pause > 0:
                        await asyncio.sleep(pause)
                    if data is None:
                        return
                    writer.write(data)
                    await writer.drain()
                    state["held"] -= len(data)
                    moved.set()
            finally:
                moved.set()

        sender = asyncio.ensure_future(forward())
        try:
            while True:
                while state["held"] >= self.window and not sender.done():
                    moved.clear()
                    await moved.wait()
                data = await reader.read(1 << 16)
                if not sender.done():
                    queue(data)
                if not data:
                    break
        except (ConnectionError, OSError):
            queue(None)
        state["done"] = True
        moved.set()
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
    parser.add_argument("--mbit", type=float, default=None, help="link rate, Mbit/s")
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    rate = args.mbit * 1e6 / 8 if args.mbit else None
    with DelayProxy("127.0.0.1", args.upstream_port, args.delay, rate) as proxy:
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
