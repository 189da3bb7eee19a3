#!/usr/bin/env python3
"""The upgrade checks of the control socket, driven by a WebSocket client the
project did not write (Python's websockets) and by raw sockets where a
request must be malformed.

    handshake_test.py SERVER [WRAPPER...]

SERVER is the vrel_test_server program; a wrapper (e.g. wine) runs it.
"""
import asyncio
import json
import socket
import subprocess
import sys
import threading
import time

import websockets

TOKEN = "s3cr&t=x y"
TOKEN_QUERY = "s3cr%26t%3Dx+y"
ALLOWED = "http://127.0.0.1:8800"
KEY = "dGhlIHNhbXBsZSBub25jZQ=="

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Server:
    def __init__(self, command, *args):
        self.proc = subprocess.Popen(command + ["--token", TOKEN, "--origin", ALLOWED] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.port = None
        got_port = threading.Event()

        def read():
            for line in self.proc.stdout:
                line = line.rstrip("\r\n")
                with self.lock:
                    self.lines.append(line)
                if line.startswith("port "):
                    self.port = int(line.split()[1])
                    got_port.set()
            got_port.set()

        threading.Thread(target=read, daemon=True).start()
        if not got_port.wait(60) or self.port is None:
            raise SystemExit("the test server printed no port")

    def log(self):
        with self.lock:
            return list(self.lines)

    def refusal_lines(self, since=0, settle=0.3):
        time.sleep(settle)
        return [l for l in self.log()[since:] if "handshake refused" in l]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def raw_request(port, head, read_timeout=5.0):
    """Sends the request head as given and returns the status code (0 when
    the server closed without an answer)."""
    with socket.create_connection(("127.0.0.1", port), timeout=read_timeout) as s:
        s.sendall(head.encode("latin-1"))
        data = b""
        try:
            while b"\r\n" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            return -1
    if not data:
        return 0
    return int(data.split(b" ", 2)[1])


def upgrade_head(port, host=None, query="token=" + TOKEN_QUERY, extra=""):
    host = "127.0.0.1:%d" % port if host is None else host
    return ("GET /trelk?%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n%s\r\n") % (query, host, KEY, extra)


async def opens(port, query="token=" + TOKEN_QUERY, host="127.0.0.1", origin=None):
    """The status of an upgrade by the websockets client: 101 when it opened."""
    uri = "ws://%s:%d/trelk?%s" % (host, port, query)
    try:
        async with websockets.connect(uri, host="127.0.0.1", port=port, origin=origin, open_timeout=10):
            return 101
    except websockets.exceptions.InvalidStatusCode as e:
        return e.status_code


def reasons(lines):
    out = []
    for l in lines:
        at = l.find('reason="')
        if at >= 0:
            out.append(l[at + 8:l.index('"', at + 8)])
    return out


async def main(command):
    server = Server(command)
    port = server.port
    try:
        # First of all: Host and token both wrong is noted as the Host only.
        mark = len(server.log())
        status = raw_request(port, upgrade_head(port, host="LOCALHOST:%d" % port, query="token=nope"))
        check(status == 403, "wrong Host and token: 403")
        check(reasons(server.refusal_lines(mark)) == ["host header"], "noted as host header only")

        # Host forms.
        check(await opens(port) == 101, "Host 127.0.0.1:{port} opens")
        check(await opens(port, host="localhost") == 101, "Host localhost:{port} opens")
        for host in ["LOCALHOST:%d" % port, "Localhost:%d" % port, "127.0.0.1", "localhost",
                     "[::1]:%d" % port, "127.0.0.1:%d" % (port + 1 if port < 65535 else port - 1),
                     "localhost:0%d" % port]:
            check(raw_request(port, upgrade_head(port, host=host)) == 403, "Host %r: 403" % host)
        check(raw_request(port, upgrade_head(port).replace("Host: 127.0.0.1:%d\r\n" % port, "")) == 403,
              "no Host: 403")
        # A control byte in a header: the HTTP parser drops the request
        # before any check sees it; it is never upgraded.
        check(raw_request(port, upgrade_head(port, host="127.0.0.1:%d\x01" % port)) not in (101, -1),
              "Host with a control byte is not upgraded")

        # Origin.
        mark = len(server.log())
        check(await opens(port, origin=None) == 101, "no Origin opens")
        check(await opens(port, origin=ALLOWED) == 101, "an allowed Origin opens")
        check(await opens(port, origin=ALLOWED + "/") == 403, "Origin with a trailing / : 403")
        lines = server.refusal_lines(mark)
        check(reasons(lines) == ["origin"], "noted as origin")
        check(any('origin="%s/"' % ALLOWED in l for l in lines), "the line shows the Origin")
        check(raw_request(port, upgrade_head(port, extra="Origin: %s\x7f\r\n" % ALLOWED)) not in (101, -1),
              "Origin with a control byte is not upgraded")

        # Token.
        mark = len(server.log())
        check(await opens(port, query="") == 403, "no token: 403")
        check(await opens(port, query="token=" + TOKEN_QUERY[:-1]) == 403, "token one byte short: 403")
        check(await opens(port, query="token=" + TOKEN_QUERY + "a") == 403, "token one byte long: 403")
        check(await opens(port, query="token=" + TOKEN.replace(" ", "+")) == 403,
              "token not percent-encoded (its & splits it): 403")
        lines = server.refusal_lines(mark)
        check(reasons(lines) == ["token"], "noted as token, once a minute")
        check(any('origin="(none)"' in l for l in lines), "the token line shows (none) for the Origin")
        check(await opens(port, query="token=" + TOKEN_QUERY) == 101, "percent-encoded token opens")
        check(await opens(port, query="token=" + TOKEN_QUERY.replace("%3D", "%3d")) == 101,
              "lower-case escapes decode the same")
        check(await opens(port, query="token=wrong&token=" + TOKEN_QUERY) == 101, "token twice: the last counts")
        check(await opens(port, query="token=" + TOKEN_QUERY + "&token=wrong") == 403,
              "token twice, the last wrong: 403")

        # The HTTP layer's own answers, none noted.
        mark = len(server.log())
        check(raw_request(port, "GET /other HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port) == 404, "other path: 404")
        check(raw_request(port, "GET /trelk/ HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port) == 404,
              "/trelk/ is another path: 404")
        check(raw_request(port, "POST /trelk?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 0\r\n\r\n"
                          % (TOKEN_QUERY, port)) == 405, "POST /trelk: 405")
        check(raw_request(port, "GET /trelk?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                          % (TOKEN_QUERY, port)) == 400, "no upgrade headers: 400")
        check(raw_request(port, "HEAD /trelk?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                          % (TOKEN_QUERY, port)) == 400, "HEAD /trelk: 400")
        check(raw_request(port, upgrade_head(port).replace("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"))
              == 400, "WebSocket version 8: 400")
        check(raw_request(port, upgrade_head(port, query="token=%zz")) == 400, "undecodable query: 400")
        check(server.refusal_lines(mark) == [], "404, 405 and 400 are not noted")

        # The connection cap: sixteen open, the seventeenth waits for one to go.
        mark = len(server.log())
        uri = "ws://127.0.0.1:%d/trelk?token=%s" % (port, TOKEN_QUERY)
        held = [await websockets.connect(uri) for _ in range(16)]
        check(await opens(port) == 503, "the 17th connection: 503")
        status = 0
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(upgrade_head(port).encode())
            answer = s.recv(4096)
        check(answer.startswith(b"HTTP/1.1 503") and answer.endswith(b"too many connections"),
              "its body is \"too many connections\"")
        check("too many connections" in reasons(server.refusal_lines(mark)), "noted as too many connections")
        await held.pop().close()
        for _ in range(50):
            status = await opens(port)
            if status == 101:
                break
            await asyncio.sleep(0.05)
        check(status == 101, "served again once one of the 16 closed")
        for ws in held:
            await ws.close()

        # 64 plain TCP connections; the 65th is closed unanswered.
        await asyncio.sleep(0.3)
        mark = len(server.log())
        plain = [socket.create_connection(("127.0.0.1", port)) for _ in range(64)]
        time.sleep(0.3)
        extra = socket.create_connection(("127.0.0.1", port), timeout=3)
        try:
            extra.sendall(upgrade_head(port).encode())
            got = extra.recv(4096)
        except (ConnectionResetError, BrokenPipeError):
            got = b""
        except socket.timeout:
            got = None
        extra.close()
        check(got == b"", "the 65th TCP connection is closed unanswered")
        check("too many tcp connections" in reasons(server.refusal_lines(mark)), "noted as too many tcp connections")
        plain.pop().close()
        time.sleep(0.3)
        check(await opens(port) == 101, "served again once one of the 64 closed")
        for s in plain:
            s.close()

        # Message size: a document of a few megabytes goes through; past the
        # limit the connection closes with 1009 and its reason, but only
        # after the replies to the commands read before.
        uri = "ws://127.0.0.1:%d/trelk?token=%s" % (port, TOKEN_QUERY)
        async with websockets.connect(uri, max_size=None) as ws:
            big = {"doc": {"tone": "d" * (3 * 1048576)}}
            await ws.send(json.dumps({"id": "big", "method": "plugin.echo", "params": big}))
            reply = json.loads(await ws.recv())
            check(reply.get("id") == "big" and reply.get("result") == big, "a 3 MiB command is answered")
            await ws.send(json.dumps({"id": "a", "method": "plugin.slow", "params": {"ms": 300}}))
            await ws.send(json.dumps({"id": "b", "method": "plugin.echo", "params": None}))
            over = json.dumps({"id": "over", "method": "plugin.echo", "params": None})
            await ws.send(over[:-1] + ',"pad":"' + "p" * (4194304 - len(over) - 8) + '"}')
            ids = []
            close = None
            try:
                while True:
                    ids.append(json.loads(await asyncio.wait_for(ws.recv(), 10)).get("id"))
            except websockets.exceptions.ConnectionClosed as e:
                close = e.rcvd
            except asyncio.TimeoutError:
                pass
            check(ids == ["a", "b"], "the replies owed come before the close: %r" % ids)
            check(close is not None and close.code == 1009, "closed with 1009")
            check(close is not None and close.reason == "message or frame over 4194304 bytes",
                  "the close gives its reason: %r" % (close.reason if close else None))

        check(all(TOKEN not in l and TOKEN_QUERY not in l for l in server.log()), "the token is in no log line")
    finally:
        server.stop()

    # A request head that is not whole after the head timeout loses its connection.
    server = Server(command, "--head-ms", "300")
    try:
        with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
            s.sendall(b"GET /trelk HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            started = time.monotonic()
            try:
                got = s.recv(4096)
            except ConnectionResetError:
                got = b""
            check(got == b"" and time.monotonic() - started < 5, "a late request head is disconnected")
    finally:
        server.stop()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    command = sys.argv[2:] + [sys.argv[1]]
    asyncio.run(main(command))
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")
