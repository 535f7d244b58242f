#!/usr/bin/env python3
"""A TCP proxy on loopback that adds a fixed latency in each direction.

Usage: delay_proxy.py TARGET_PORT [DELAY_MS]   (default delay 1 ms)

Listens on 127.0.0.1 on a free port and prints that port on a line of its own.
Every chunk read from one side is written to the other DELAY_MS after it
arrived; later chunks are not held back by earlier ones (a latency, not a rate
limit), and order is kept. The proxy stops by itself when its standard input
reaches its end (its parent closed it or died), or after six hours.
"""
import asyncio
import collections
import os
import sys

LIFETIME_SECONDS = 6 * 3600


async def pump(reader, writer, delay):
    loop = asyncio.get_running_loop()
    due = collections.deque()
    arrived = asyncio.Event()
    closed = False

    async def read_side():
        nonlocal closed
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                due.append((loop.time() + delay, data))
                arrived.set()
        except (ConnectionError, OSError):
            pass
        closed = True
        arrived.set()

    async def write_side():
        try:
            while True:
                while not due:
                    if closed:
                        return
                    arrived.clear()
                    await arrived.wait()
                when, data = due.popleft()
                wait = when - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            try:
                writer.close()
            except (ConnectionError, OSError):
                pass

    await asyncio.gather(read_side(), write_side())


async def main():
    target_port = int(sys.argv[1])
    delay = (float(sys.argv[2]) if len(sys.argv) > 2 else 1.0) / 1000.0

    async def accepted(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay))

    server = await asyncio.start_server(accepted, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)

    loop = asyncio.get_running_loop()
    stdin_closed = loop.run_in_executor(None, sys.stdin.buffer.read)
    try:
        await asyncio.wait_for(stdin_closed, LIFETIME_SECONDS)
    except asyncio.TimeoutError:
        pass
    server.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    # The thread that waits on standard input may still be blocked.
    sys.stdout.flush()
    os._exit(0)
