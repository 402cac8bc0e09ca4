#!/usr/bin/env python3
"""A slow link for the failover guide test: a TCP forwarder that delays
every byte by a fixed time each way, as a line between an office and its
server does, so that a listing of a few records lasts long enough for a
fault to land in its opening or in its middle.

  slow_link.py DELAY_MS LISTEN_ADDRESS:PORT TO_ADDRESS:PORT [...]

Each pair listens on the first address and forwards to the second. A
connection whose far end cannot be reached, or closes, is closed on the
near end too, after the delay (a forwarder in front of a dead server
accepts and then closes); bytes are never reordered, dropped or made up.
"""

import asyncio
import sys


async def pipe(reader, writer, delay):
    """Copies reader to writer, each chunk `delay` seconds after it came."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        try:
            while True:
                chunk = await reader.read(65536)
                await queue.put((loop.time() + delay, chunk))
                if not chunk:
                    return
        except (ConnectionError, OSError):
            await queue.put((loop.time() + delay, b""))

    receiving = asyncio.create_task(receive())
    try:
        while True:
            due, chunk = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not chunk:
                break
            writer.write(chunk)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        receiving.cancel()
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass


async def serve(listen, target, delay):
    host, port = target

    async def connected(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, port)
        except OSError:
            await asyncio.sleep(delay)
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay),
                             pipe(server_reader, client_writer, delay))

    server = await asyncio.start_server(connected, listen[0], listen[1])
    async with server:
        await server.serve_forever()


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


async def main(argv):
    delay = int(argv[1]) / 1000.0
    pairs = argv[2:]
    if len(pairs) == 0 or len(pairs) % 2:
        sys.exit("usage: slow_link.py DELAY_MS LISTEN:PORT TO:PORT [...]")
    await asyncio.gather(*(serve(address(pairs[i]), address(pairs[i + 1]), delay)
                           for i in range(0, len(pairs), 2)))


if __name__ == "__main__":
    try:
        asyncio.run(main(sys.argv))
    except KeyboardInterrupt:
        pass
