#!/usr/bin/env python3
"""Records what a Tavrel client and server send each other.

Listens on a free port of 127.0.0.1 (printed as "listening on 127.0.0.1:PORT"), forwards
each connection to the server at --target and, when the connection has ended both ways,
appends one JSON line {"client": hex, "server": hex} to --out. Stops on SIGTERM.
"""
import argparse
import json
import signal
import socket
import sys
import threading


def pump(src, dst, chunks):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            chunks.append(data)
            dst.sendall(data)
    except OSError:
        pass
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("listening on 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    lock = threading.Lock()
    # The program holds one connection at a time; connections are recorded in the order
    # they were accepted.
    while True:
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", args.target))
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sent, received = [], []
        up = threading.Thread(target=pump, args=(client, server, sent))
        down = threading.Thread(target=pump, args=(server, client, received))
        up.start()
        down.start()
        up.join()
        down.join()
        client.close()
        server.close()
        with lock, open(args.out, "a") as out:
            out.write(json.dumps({"client": b"".join(sent).hex(),
                                  "server": b"".join(received).hex()}) + "\n")


if __name__ == "__main__":
    main()
