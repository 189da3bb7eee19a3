#!/usr/bin/env python3
"""An editor's round against the module's control socket, with a client the
project did not write (Python's websockets): the module runs in
`trelk-vst3-host serve`, the client takes the port and token from the
discovery file, lists the instances, says hello, drags a parameter (begin,
set, end), plays a note, undoes the drag and reads the journal. A drag left
open when the connection goes is committed by its release.

    editor_round_test.py HOST MODULE [WRAPPER...]

HOST is trelk-vst3-host, MODULE the built bundle; a wrapper (e.g. wine)
runs the host.
"""
import asyncio
import itertools
import json
import os
import sys
import time

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_rig import Served, check, finish  # noqa: E402


class Editor:
    """One connection: commands answered by id, events kept aside."""

    def __init__(self, ws):
        self.ws = ws
        self.ids = itertools.count(1)
        self.events = []

    async def call(self, method, params):
        id_ = str(next(self.ids))
        await self.ws.send(json.dumps({"id": id_, "method": method, "params": params}))
        # Events keep coming while the answer does not: the deadline is the whole wait's.
        end = time.monotonic() + 20
        while True:
            try:
                text = await asyncio.wait_for(self.ws.recv(), max(0.1, end - time.monotonic()))
            except asyncio.TimeoutError:
                raise SystemExit("FAIL no answer to %s within 20 s" % method) from None
            frame = json.loads(text)
            if "event" in frame:
                self.events.append(frame)
            elif frame.get("id") == id_:
                return frame

    async def events_until_quiet(self, quiet, seconds):
        """The events that arrive until none has for `quiet` seconds, within
        `seconds` in all; whether they paused."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return False
            try:
                frame = json.loads(await asyncio.wait_for(self.ws.recv(), min(quiet, left)))
            except asyncio.TimeoutError:
                if left >= quiet:
                    return True
                continue
            if "event" in frame:
                self.events.append(frame)

    def take(self, name):
        taken = [e for e in self.events if e["event"] == name]
        self.events = [e for e in self.events if e["event"] != name]
        return taken


def plain_row(hello):
    """A continuous parameter with a range to move in."""
    for row in hello["params"]:
        if (isinstance(row, dict) and row.get("kind") == "continuous" and row.get("max", 0) > row.get("min", 0)
                and row.get("key")):
            return row
    raise SystemExit("the hello lists no parameter with a range")


async def round_trip(served):
    uri = "ws://127.0.0.1:%d/trelk?token=%s" % (served.port, served.token)
    async with websockets.connect(uri, open_timeout=30, max_size=None) as ws:
        editor = Editor(ws)
        listed = (await editor.call("plugin.instances", {})).get("result", {})
        instances = listed.get("instances", [])
        check(len(instances) == 1, "instances: the one instance")
        check(listed.get("vrelPort") == served.port, "instances: the socket's port")
        check(listed.get("connections", 0) >= 1, "instances: this connection is counted")
        instance = instances[0]["instance"] if instances else ""
        check(instances[:1] and instances[0].get("format") == "vst3" and
              instances[0].get("host") == "trelk-vst3-host", "instances: format and host")

        hello = (await editor.call("plugin.hello", {"instance": instance})).get("result", {})
        check(hello.get("instance") == instance and hello.get("vrelPort") == served.port,
              "hello: the instance and its port")
        row = plain_row(hello)
        key = row["key"]
        start = hello["state"]["params"][key]
        target = row["min"] + (row["max"] - row["min"]) * 0.25
        if abs(target - start) < 1e-9:
            target = row["min"] + (row["max"] - row["min"]) * 0.75
        undo_before = hello["history"]["undo"]
        editor.take("plugin.state")

        begun = await editor.call("plugin.param-begin", {"instance": instance, "key": key})
        check(begun.get("result", {}).get("opened") is True, "param-begin opens a gesture")
        middle = (start + target) / 2
        for value in (middle, target):
            got = (await editor.call("plugin.param-set", {"instance": instance, "key": key, "value": value}))
            check(abs(got.get("result", {}).get("state", {}).get("params", {}).get(key, -1e9) - value) < 1e-6,
                  "param-set %g moves the live value" % value)
        ended = await editor.call("plugin.param-end", {"instance": instance, "key": key})
        check(ended.get("result", {}).get("ok") is True, "param-end commits the drag")
        paused = await editor.events_until_quiet(0.5, 20)
        kinds = sorted({e["event"] for e in editor.events})
        check(paused, "the events after the drag pause for 0.5 s within 20 s (%d kept, of %s)"
              % (len(editor.events), ", ".join(kinds) or "no kind"))
        states = editor.take("plugin.state")
        check(len(states) >= 1 and all(e["target"] == instance for e in states),
              "the drag's changes arrive as plugin.state for the instance")
        check(states and abs(states[-1]["payload"]["state"]["params"][key] - target) < 1e-6,
              "the last plugin.state holds the drag's end")

        played = await editor.call("plugin.note", {"instance": instance, "note": 60, "velocity": 100})
        check(played.get("result") == {"ok": True}, "note plays")
        stopped = await editor.call("plugin.note", {"instance": instance, "note": 60, "on": False})
        check(stopped.get("result") == {"ok": True}, "note stops")

        after = (await editor.call("plugin.hello", {"instance": instance}))["result"]
        check(after["history"]["undo"] == undo_before + 1, "the drag is one step of the history")
        undone = (await editor.call("plugin.undo", {"instance": instance})).get("result", {})
        check(abs(undone.get("state", {}).get("params", {}).get(key, -1e9) - start) < 1e-6,
              "undo puts the parameter back")

        journal = (await editor.call("plugin.journal", {"instance": instance, "limit": 10})).get("result")
        check(isinstance(journal, list) and len(journal) > 0,
              "journal lists the instance's entries")

        unknown = await editor.call("plugin.no-such-method", {"instance": instance})
        check(unknown.get("error", {}).get("code") == -32005, "an unknown method: -32005")

        # A drag the editor leaves open...
        await editor.call("plugin.param-begin", {"instance": instance, "key": key})
        await editor.call("plugin.param-set", {"instance": instance, "key": key, "value": target})
        redo_state = (await editor.call("plugin.hello", {"instance": instance}))["result"]["history"]

    # ...is committed once its connection has gone.
    async with websockets.connect(uri, open_timeout=30, max_size=None) as ws:
        editor = Editor(ws)
        committed = False
        for _ in range(100):
            history = (await editor.call("plugin.hello", {"instance": instance}))["result"]["history"]
            if history["undo"] == redo_state["undo"] + 1:
                committed = True
                break
            await asyncio.sleep(0.05)
        check(committed, "a drag left open is committed when its connection goes")


def main(host, module, *wrapper):
    served = Served(host, module, wrapper)
    try:
        asyncio.run(round_trip(served))
    finally:
        status = served.stop()
    check(status == 0 and served.lines[-1:] == ["serve ok"], "the serve ends cleanly")
    finish()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
