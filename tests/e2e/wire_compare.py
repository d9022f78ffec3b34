#!/usr/bin/env python3
"""Compares two wire recordings of wire_proxy.py byte for byte, connection by connection.

Two things differ between any two runs and are masked first: the server's clock in each
login reply (bytes 4..11) and the random password placeholder of each listed account (in
the list replies, and where a client sends it back). Exit status 0 when the rest is equal.
"""
import json
import sys


def read_line(data, at):
    end = data.index(b"\r\n", at)
    return data[at:end], end + 2


def int32(data, at):
    return int.from_bytes(data[at:at + 4], "little", signed=True), at + 4


def normalise(path):
    connections = [json.loads(line) for line in open(path)]
    placeholders = set()
    out = []
    for c in connections:
        client = bytearray.fromhex(c["client"])
        server = bytearray.fromhex(c["server"])
        if len(server) >= 12:
            server[4:12] = b"\0" * 8
        # After the login (two lines) the request code; 11 asks for the list.
        try:
            _, at = read_line(client, 0)
            _, at = read_line(client, at)
            code, _ = int32(client, at)
        except ValueError:
            code = None
        if code == 11 and len(server) >= 20:
            at = 16
            count, at = int32(server, at)
            for _ in range(count):
                _, at = read_line(server, at)
                start = at
                placeholder, at = read_line(server, at)
                placeholders.add(bytes(placeholder))
                server[start:start + len(placeholder)] = b"*" * len(placeholder)
                _, at = read_line(server, at)
                _, at = int32(server, at)
        for p in placeholders:
            if p:
                client = bytearray(bytes(client).replace(p, b"*" * len(p)))
        out.append((bytes(client), bytes(server)))
    return out


def main():
    a, b = normalise(sys.argv[1]), normalise(sys.argv[2])
    if len(a) != len(b):
        print("%d connections against %d" % (len(a), len(b)))
        return 1
    for i, ((ca, sa), (cb, sb)) in enumerate(zip(a, b)):
        for side, x, y in (("client", ca, cb), ("server", sa, sb)):
            if x != y:
                print("connection %d, %s bytes differ:\n  %s\n  %s" % (i, side, x.hex(), y.hex()))
                return 1
    print("%d connections, identical" % len(a))
    return 0


if __name__ == "__main__":
    sys.exit(main())
