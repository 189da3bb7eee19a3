"""An editor on the control socket talking to an instance that carries the
test hook: the hooked dispatcher's answers, a split state rebuilt from its
parts and checked by its CRC-32 and SHA-256, and the change publisher's
pacing under a burst of param-set.

    hooked_editor.py PORT TOKEN ORIGIN INSTANCE STATE_BYTES
"""
import asyncio
import base64
import hashlib
import json
import sys
import time
import zlib

import websockets

WINDOW_S = 0.033
BURST = 100

failures = []
passes = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    (passes if ok else failures).append(what)


class Editor:
    def __init__(self, ws, instance):
        self.ws = ws
        self.instance = instance
        self.next_id = 0
        self.replies = {}
        self.states = []  # (arrival, payload) of plugin.state

    async def send(self, method, **params):
        self.next_id += 1
        request = str(self.next_id)
        params["instance"] = self.instance
        await self.ws.send(json.dumps({"id": request, "method": "plugin." + method, "params": params}))
        return request

    async def pump(self, until, quiet=None, deadline=10.0):
        """Reads frames until `until()` holds (and then, with `quiet`, until
        none came for that long) or the deadline passes."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            if until() and quiet is None:
                return
            try:
                timeout = quiet if until() and quiet is not None else 0.2
                frame = json.loads(await asyncio.wait_for(self.ws.recv(), timeout))
            except asyncio.TimeoutError:
                if until():
                    return
                continue
            if "id" in frame and frame.get("id") is not None and ("result" in frame or "error" in frame):
                self.replies[frame["id"]] = frame
            elif frame.get("event") == "plugin.state" and frame.get("target") == self.instance:
                self.states.append((time.monotonic(), frame["payload"]))

    async def call(self, method, **params):
        request = await self.send(method, **params)
        await self.pump(lambda: request in self.replies)
        return self.replies.get(request, {"error": {"code": 0, "message": "no reply"}})


async def run(port, token, origin, instance, state_bytes):
    url = "ws://127.0.0.1:%d/trelk?token=%s" % (port, token)
    async with websockets.connect(url, origin=origin, max_size=None) as ws:
        editor = Editor(ws, instance)

        # The hooked dispatcher's own answers.
        hello = await editor.call("hello")
        result = hello.get("result", {})
        check(result.get("tableHash") == "test-table", "hello carries the hook's table hash")
        check(result.get("state", "absent") is None and result.get("bytes") == state_bytes,
              "a state of %d bytes is announced, not sent" % state_bytes)
        parts = result.get("parts", 0)
        check(parts == -(-state_bytes // 45000), "%s parts of 45,000 bytes" % parts)
        undo = await editor.call("undo")
        check(undo.get("error") == {"code": -32010, "message": "vrel error: no command in undo stack"},
              "undo: %s" % undo.get("error"))
        # No product table, so no browse run: only the engine's numbers.
        keep = await editor.call("browse-keep")
        check(sorted(keep.get("result", {})) == ["revision", "seq"], "browse-keep: %s" % keep)
        solo = await editor.call("solo")
        check(solo.get("error") == {"code": -32005, "message": "unknown method: plugin.solo"},
              "a method the product declines: %s" % solo.get("error"))
        opened = await editor.call("stream-open", stream="cpu")
        check(opened.get("result") == {"ok": True}, "stream-open: %s" % opened)

        # The split state, rebuilt from its parts.
        revision = result.get("revision")
        rebuilt = b""
        for part in range(parts):
            piece = (await editor.call("state", part=part, revision=revision)).get("result", {})
            check(piece.get("part") == part and piece.get("parts") == parts and piece.get("revision") == revision,
                  "part %d of revision %s" % (part, revision))
            rebuilt += base64.b64decode(piece.get("data", ""))
        check(len(rebuilt) == state_bytes, "the parts hold %d bytes" % len(rebuilt))
        check(zlib.crc32(rebuilt) == result.get("crc32"), "the rebuilt bytes match the CRC-32")
        check(hashlib.sha256(rebuilt).hexdigest() == result.get("hash"), "the rebuilt bytes match the SHA-256")
        try:
            check(isinstance(json.loads(rebuilt.decode("utf-8")).get("params"), dict), "the rebuilt state reads")
        except ValueError as failure:
            check(False, "the rebuilt state reads: %s" % failure)
        past = await editor.call("state", part=parts, revision=revision)
        check(past.get("error", {}).get("message") ==
              "invalid params: invalid: part: %d is past the last of %d" % (parts, parts), "a part past the last")

        # A burst of edits: one event at its start, then at most one a window.
        editor.states.clear()
        started = time.monotonic()
        requests = []
        for i in range(BURST):
            requests.append(await editor.send("param-set", key="a_f_cutoff", value=float(i % 128)))
        await editor.pump(lambda: all(r in editor.replies for r in requests), quiet=0.3)
        answered = [editor.replies.get(r, {}) for r in requests]
        check(all("seq" in reply.get("result", {}) for reply in answered),
              "every param-set answered with its seq")
        last_reply = time.monotonic()
        events = editor.states
        check(len(events) >= 1, "%d state events for %d edits" % (len(events), BURST))
        allowed = int((last_reply - started) / WINDOW_S) + 3
        check(len(events) <= allowed, "%d events within %d windows" % (len(events), allowed))
        # The count is the pacing seen from outside. The gaps between arrivals
        # are not: a loaded machine delivers two paced events back to back,
        # so the pacer's windows are pinned by its own tests on a set clock.
        if events:
            final = events[-1][1]
            check(final.get("value") == float((BURST - 1) % 128), "the last event carries the last value")
            check(final.get("state", "absent") is None and final.get("bytes", 0) > 60000,
                  "the large state is announced in the events too")


def main():
    port, token, origin, instance, state_bytes = sys.argv[1:6]
    asyncio.run(run(int(port), token, origin, instance, int(state_bytes)))
    print("%d passed, %d failed" % (len(passes), len(failures)), flush=True)
    raise SystemExit(1 if failures else 0)


if __name__ == "__main__":
    main()
