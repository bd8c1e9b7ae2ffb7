#!/usr/bin/env python3
"""A slow link on loopback for the NNTP benchmarks: a TCP relay from 127.0.0.1:PORT to a server
that delays every byte by half a round trip each way and, when asked, carries at most RATE
bytes per second each way.

    link_relay.py TARGET_PORT CONTROL_FILE [TRACE_FILE]

Prints the port it listens on (one line), then serves until killed. CONTROL_FILE holds two
numbers, "ROUND_TRIP_MS RATE_BYTES_PER_S" (0: no limit); it is read again for every new
connection, so one relay (one server address, as stored in the groups) serves runs of several
speeds. With TRACE_FILE, every connection appends its timeline there: for each turn of the
dialogue (the client sends, then waits for an answer), the time, the first command of the turn,
how many commands it held, and the bytes that came back; the argument of AUTHINFO PASS is never
written.
"""

import asyncio
import socket
import sys
import time

CHUNK = 16384


def read_control(path):
    try:
        with open(path) as f:
            fields = f.read().split()
        return float(fields[0]), float(fields[1])
    except (OSError, IndexError, ValueError):
        return 0.0, 0.0


class Shaper:
    """One direction of the link: bytes leave after the link carried them (at RATE) plus half
    the round trip, in order."""

    def __init__(self, delay_s, rate):
        self.delay_s = delay_s
        self.rate = rate
        self.free_at = 0.0

    def due(self, now, size):
        start = max(now, self.free_at)
        done = start + (size / self.rate if self.rate > 0 else 0.0)
        self.free_at = done
        return done + self.delay_s


class Trace:
    def __init__(self, path):
        self.path = path
        self.start = time.monotonic()
        self.turns = []  # [time, first command, commands, bytes back]
        self.pending = b""
        self.answered = True

    def client(self, data):
        if self.path is None:
            return
        self.pending += data
        lines = self.pending.split(b"\n")
        self.pending = lines.pop()
        commands = [l.rstrip(b"\r") for l in lines if l.strip()]
        if not commands:
            return
        if self.answered or not self.turns:
            first = commands[0].decode("latin-1")
            if first.upper().startswith("AUTHINFO PASS"):
                first = "AUTHINFO PASS ..."
            self.turns.append([time.monotonic() - self.start, first[:60], 0, 0])
            self.answered = False
        self.turns[-1][2] += len(commands)

    def server(self, data):
        if self.path is None or not self.turns:
            return
        self.turns[-1][3] += len(data)
        self.answered = True

    def write(self):
        if self.path is None:
            return
        with open(self.path, "a") as f:
            f.write("connection\n")
            for at, first, count, back in self.turns:
                f.write("%.3f\t%s\t%d\t%d\n" % (at, first, count, back))


def quick_ack(reader_sock):
    # A relay is a wire: it acknowledges what it reads at once, as the client does (it arms
    # TCP_QUICKACK before every read), so that the server's last small segment is not held
    # back waiting for a delayed acknowledgement.
    if reader_sock is not None and hasattr(socket, "TCP_QUICKACK"):
        try:
            reader_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        except OSError:
            pass


async def pump(reader, writer, shaper, seen, reader_sock):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            quick_ack(reader_sock)
            data = await reader.read(CHUNK)
            if not data:
                break
            seen(data)
            queue.put_nowait((shaper.due(time.monotonic(), len(data)), data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0.0, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


def no_delay(writer):
    # Small answers leave at once, as from a server that sets TCP_NODELAY itself.
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve(target_port, control, trace_path):
    async def session(client_reader, client_writer):
        round_trip_ms, rate = read_control(control)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        no_delay(client_writer)
        no_delay(server_writer)
        trace = Trace(trace_path)
        half = round_trip_ms / 2000.0
        await asyncio.gather(
            pump(client_reader, server_writer, Shaper(half, rate), trace.client,
                 client_writer.get_extra_info("socket")),
            pump(server_reader, client_writer, Shaper(half, rate), trace.server,
                 server_writer.get_extra_info("socket")))
        trace.write()

    server = await asyncio.start_server(session, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    trace = sys.argv[3] if len(sys.argv) == 4 else None
    asyncio.run(serve(int(sys.argv[1]), sys.argv[2], trace))


if __name__ == "__main__":
    main()
