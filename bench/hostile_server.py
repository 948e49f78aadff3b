#!/usr/bin/env python3
"""A broken or hostile vendor and picture server, for bench/hostile_bench.sh.

Serves as the deal browser's HTTP proxy on 127.0.0.1:PORT, so every request of the program reaches
it whatever host the address names. What it answers depends on the scenario:

  hostile_server.py PORT SCENARIO SITE

SITE is a demo site folder (zelnar_demosite) whose feed and pictures a well-behaved answer uses.
"""
import os
import socket
import sys
import threading
import time

port, scenario, site = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None
        data += piece
    line = data.split(b"\r\n", 1)[0].decode("latin-1")
    return line.split(" ")[1] if " " in line else ""


def ok(conn, body, extra=b""):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n" %
                 (len(body), extra) + body)


def endless_chunked(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"10000\r\n" + b"7" * 0x10000 + b"\r\n"
    while True:
        conn.sendall(chunk)


def big(conn, size, head=b""):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + head)
    block = b"\0" * (1 << 20)
    left = size - len(head)
    while left > 0:
        n = min(left, len(block))
        conn.sendall(block[:n])
        left -= n


def slow_head(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\n")
    while True:
        conn.sendall(b"X")
        time.sleep(1)


def silent(conn):
    while conn.recv(65536):
        pass


def site_file(rel):
    with open(os.path.join(site, rel), "rb") as f:
        return f.read()


def answer(conn, target):
    path = target.split("://", 1)[-1]
    path = path[path.find("/"):] if "/" in path else "/"
    if path.endswith("/software/zelnar_version.php"):
        if scenario == "chunked-version":
            return endless_chunked(conn)
        if scenario == "slow-head":
            return slow_head(conn)
        return ok(conn, b"3.0.0.0")
    if path.endswith("/software/zelnar2_items.php"):
        if scenario == "chunked-feed":
            return endless_chunked(conn)
        if scenario == "many-deals":
            return ok(conn, site_file("many.xml"))
        return ok(conn, site_file("software/zelnar2_items.php"))
    if "/pic/" in path:
        if scenario == "chunked-picture":
            return endless_chunked(conn)
        if scenario == "big-picture":
            return big(conn, 500 << 20)
        if scenario == "padded-picture":
            return big(conn, 200 << 20, site_file("pic" + path.split("/pic", 1)[1]))
        if scenario == "silent-pictures":
            return silent(conn)
        return ok(conn, site_file("pic" + path.split("/pic", 1)[1]))
    conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def serve(conn):
    try:
        target = read_head(conn)
        if target is not None:
            answer(conn, target)
    except OSError:
        pass
    finally:
        conn.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(64)
while True:
    c, _ = listener.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
