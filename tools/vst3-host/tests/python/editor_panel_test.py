#!/usr/bin/env python3
"""The panel in headless Chromium against the module in `trelk-vst3-host
serve`: the page and its files come out of the bundle's sealed pack
(trelk-editor-files, TRELK_EDITOR_FILES), with the web view's bootstrap
and guard scripts before them, on the editor's origin. Chromium is driven
through its DevTools protocol, so a drag is real pointer input. The page's
own logic runs its unit checks first (editor_logic_checks.js).

    editor_panel_test.py HOST MODULE CHROMIUM

TRELK_EDITOR_SCREENSHOT names the PNG the panel is pictured in.

A changed page is tried in a scratch copy of the bundle whose ui.pak is
sealed again from the changed folder (trelk-ui-pack-seal with the build's
key), named as MODULE.
"""
import asyncio
import base64
import http.server
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_rig import PageHandler, Served, check, finish  # noqa: E402

EDITOR_HOST = "trelkplugin.ui"
FILES = ["vst.html", "app.js", "logic.js", "style.css"]
HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css"}
SHIFT = 8  # the DevTools protocol's modifier bit

# The test's tap on the page's socket, in place before any of the page's
# scripts: every text the page sends, and a way to hand the page an event
# frame as the socket writes one. `trelk-vst3-host serve` attaches no editor,
# so the module's ticker sends no meter or scope: the test sends those.
TAP = """(() => {
  const sent = [];
  let socket = null;
  const realSend = WebSocket.prototype.send;
  WebSocket.prototype.send = function (text) {
    socket = this;
    sent.push(String(text));
    return realSend.call(this, text);
  };
  window.__panelTest = {
    sent: (method) => sent.map((text) => JSON.parse(text)).filter((m) => m.method === method),
    deliver: (frame) => {
      if (!socket) return false;
      socket.dispatchEvent(new MessageEvent('message', {data: JSON.stringify(frame)}));
      return true;
    },
  };
})();"""


async def answer_within(ws, end, method):
    """The next frame, or a failure that names the command left unanswered."""
    try:
        return await asyncio.wait_for(ws.recv(), max(0.1, end - time.monotonic()))
    except asyncio.TimeoutError:
        raise RuntimeError("no answer to %s in time" % method) from None


def png_rows(data):
    """The pixels of an 8-bit RGB or RGBA PNG, as Chromium's screenshots are:
    rows of (r, g, b)."""
    at, packed = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise RuntimeError("a PNG of depth %d, colour type %d" % (depth, colour))
        elif kind == b"IDAT":
            packed += chunk
        at += 12 + length
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(packed)
    rows, above = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = above[i]
            c = above[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                nearest = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (
                    b if abs(p - b) <= abs(p - c) else c)
                line[i] = (line[i] + nearest) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        above = line
    return rows


def changed(picture, before):
    """How many pixels differ between two pictures of one element."""
    return sum(1 for row, old in zip(picture, before) for p, q in zip(row, old) if p != q)


class Pages(http.server.ThreadingHTTPServer):
    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder


class Handler(PageHandler):
    def do_GET(self):
        name = self.path.split("?")[0].lstrip("/")
        folder = self.server.folder
        if name in ("", "vst.html"):
            # The web view runs the init script before any of the page's own.
            with open(os.path.join(folder, "vst.html"), encoding="utf-8") as page:
                body = page.read().replace("<head>", '<head><script src="/init.js"></script>', 1)
            self.answer(200, body.encode(), TYPES[".html"])
        elif name == "logic-checks.html":
            body = '<!doctype html><script src="/logic.js"></script><script src="/editor_logic_checks.js"></script>'
            self.answer(200, body.encode(), TYPES[".html"])
        elif name == "editor_logic_checks.js":
            with open(os.path.join(HERE, name), "rb") as f:
                self.answer(200, f.read(), TYPES[".js"])
        elif name in FILES or name == "init.js":
            with open(os.path.join(folder, name), "rb") as f:
                self.answer(200, f.read(), TYPES[os.path.splitext(name)[1]])
        else:
            self.answer(404, b"", "text/plain")



class Browser:
    """One page of headless Chromium over the DevTools protocol."""

    def __init__(self, chromium, port, profile):
        self.proc = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
             "--disable-background-networking", "--remote-debugging-port=0", "--user-data-dir=" + profile,
             "--window-size=1984,1174", "--host-resolver-rules=MAP %s 127.0.0.1:%d" % (EDITOR_HOST, port),
             "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        active = os.path.join(profile, "DevToolsActivePort")
        # A loaded machine starts Chromium slowly: a generous deadline, not a count.
        end = time.monotonic() + 120
        while not (os.path.exists(active) and open(active).read().count("\n") >= 1):
            if time.monotonic() > end or self.proc.poll() is not None:
                raise SystemExit("Chromium gave no DevTools port")
            time.sleep(0.05)
        self.debug_port = int(open(active).read().split("\n")[0])
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % self.debug_port))
        self.url = next(t["webSocketDebuggerUrl"] for t in targets if t["type"] == "page")
        self.ids = 0
        self.errors = []

    async def open(self):
        self.ws = await websockets.connect(self.url, max_size=None)
        await self.send("Page.enable")
        await self.send("Runtime.enable")
        await self.send("Emulation.setDeviceMetricsOverride",
                        {"width": 1984, "height": 1174, "deviceScaleFactor": 1, "mobile": False})

    async def send(self, method, params=None):
        self.ids += 1
        mine = self.ids
        await self.ws.send(json.dumps({"id": mine, "method": method, "params": params or {}}))
        # Events keep coming while the answer does not: the deadline is the whole wait's.
        end = time.monotonic() + 60
        while True:
            frame = json.loads(await answer_within(self.ws, end, method))
            if frame.get("method") == "Runtime.exceptionThrown":
                self.errors.append(frame["params"]["exceptionDetails"].get("exception", {}).get("description", "?"))
            if frame.get("id") == mine:
                if "error" in frame:
                    raise RuntimeError("%s: %s" % (method, frame["error"]))
                return frame.get("result", {})

    async def js(self, expression):
        result = await self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                      "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    async def centre_of(self, selector):
        """The middle of the element's box, in the page's pixels."""
        box = await self.js("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        return box[0], box[1]

    async def wait_for(self, expression, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if await self.js(expression):
                    return True
            except RuntimeError:
                pass  # the page is still loading: no body yet

            await asyncio.sleep(0.05)
        return False

    async def mouse(self, kind, x, y, buttons=1, clicks=1, modifiers=0):
        await self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                     "buttons": buttons, "clickCount": clicks,
                                                     "modifiers": modifiers})

    async def key(self, kind, key, code, vk, modifiers=0, text=None):
        event = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            event["text"] = text
        await self.send("Input.dispatchKeyEvent", event)

    async def press(self, key, code, vk, modifiers=0):
        for kind in ("rawKeyDown", "keyUp"):
            await self.key(kind, key, code, vk, modifiers)

    async def sent(self, method):
        """The commands of that method the page has sent on its socket, in order."""
        return [m.get("params", {}) for m in await self.js("window.__panelTest.sent(%s)" % json.dumps(method))]

    async def deliver(self, event, instance, payload):
        """An event frame as the module's socket writes one, to the page's socket."""
        return await self.js("window.__panelTest.deliver(%s)" % json.dumps(
            {"event": event, "target": instance, "payload": payload}))

    async def picture(self, selector):
        """The element's pixels inside its border, as the screen shows them: rows of (r, g, b)."""
        box = await self.js("(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'nearest'});"
                            " const r = e.getBoundingClientRect(), s = getComputedStyle(e);"
                            " const left = parseFloat(s.borderLeftWidth), top = parseFloat(s.borderTopWidth);"
                            " return [r.x + scrollX + left, r.y + scrollY + top, e.clientWidth, e.clientHeight]; })()"
                            % json.dumps(selector))
        shot = await self.send("Page.captureScreenshot", {"format": "png", "clip": {
            "x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}})
        return png_rows(base64.b64decode(shot["data"]))

    async def leave(self):
        """Another tab comes to the front, as when the user clicks away from the
        editor: the page's window loses its focus for real."""
        made = await self.send("Target.createTarget", {"url": "about:blank"})
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % self.debug_port))
        other = next(t["webSocketDebuggerUrl"] for t in targets if t["id"] == made["targetId"])
        async with websockets.connect(other, max_size=None) as ws:
            await ws.send(json.dumps({"id": 1, "method": "Page.bringToFront"}))
            while json.loads(await asyncio.wait_for(ws.recv(), 60)).get("id") != 1:
                pass
        return made["targetId"]

    async def come_back(self, target):
        await self.send("Target.closeTarget", {"targetId": target})
        await self.send("Page.bringToFront")

    async def go(self, url):
        await self.send("Page.navigate", {"url": url})

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Editor:
    """A second client of the socket, as another editor or a test's eye."""

    def __init__(self, ws, instance):
        self.ws, self.instance, self.ids = ws, instance, 0

    async def call(self, method, params=None):
        self.ids += 1
        mine = "t%d" % self.ids
        await self.ws.send(json.dumps({"id": mine, "method": method,
                                       "params": dict(params or {}, instance=self.instance)}))
        # Events keep coming while the answer does not: the deadline is the whole wait's.
        end = time.monotonic() + 30
        while True:
            frame = json.loads(await answer_within(self.ws, end, method))
            if frame.get("id") == mine:
                return frame.get("result", frame.get("error"))


async def hello_when(editor, holds, seconds=5):
    """The module's hello once `holds` is true of it (or the last one read),
    and whether it came to hold."""
    return await until(lambda: editor.call("plugin.hello"), holds, seconds)


def params_of(hello):
    return hello["state"]["params"]


def row_of(hello, key):
    return next(row for row in hello["params"] if row["key"] == key)


def travel_of(hello, key):
    row = row_of(hello, key)
    return row["max"] - row["min"]


def voices_of(hello):
    return hello["meter"].get("voices", 0)


def notes_of(sent):
    """The page's note commands as (note, on, velocity)."""
    return [(n.get("note"), n.get("on"), n.get("velocity")) for n in sent]


# A focused knob's keys, each one undo step: [key, key code, modifiers, the
# share of the knob's travel it moves]. An arrow moves a hundredth, a Page
# key a tenth, and Shift makes either ten times finer.
KNOB_KEYS = [
    ("ArrowUp", 38, 0, 0.01),
    ("ArrowUp", 38, SHIFT, 0.001),
    ("PageUp", 33, 0, 0.1),
    ("PageUp", 33, SHIFT, 0.01),
    ("PageDown", 34, 0, -0.1),
    ("ArrowDown", 40, SHIFT, -0.001),
    ("ArrowDown", 40, 0, -0.01),
]

# A drag up a knob: [modifiers, pixels, the share of the knob's travel].
# 200 px cover the whole range, 1000 px with Shift.
KNOB_DRAGS = [(SHIFT, 60, 0.06), (0, 40, 0.2)]

# The computer keys play the octave from middle C: [key, code, key code, note].
TYPED_KEYS = [("a", "KeyA", 65, 60), ("w", "KeyW", 87, 61), ("j", "KeyJ", 74, 71), ("k", "KeyK", 75, 72)]

# Three cycles at half scale over the socket's 600 scope values.
SCOPE_WAVE = [0.5 * math.sin(2 * math.pi * 3 * i / 600) for i in range(600)]

VOICES_SHOWN = "(document.getElementById('voices').textContent.match(/\\d+/) || [null])[0]"

SCOPE_TRACE = """(() => {
  const c = document.getElementById('scope');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const same = (i) => d[i] === d[0] && d[i + 1] === d[1] && d[i + 2] === d[2] && d[i + 3] === d[3];
  let columns = 0, top = c.height, bottom = -1;
  for (let x = 0; x < c.width; x += 1) {
    let hit = false;
    for (let y = 0; y < c.height; y += 1) {
      if (same((y * c.width + x) * 4)) continue;
      hit = true;
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
    if (hit) columns += 1;
  }
  return {columns, width: c.width, height: c.height, extent: bottom < top ? 0 : bottom - top + 1};
})()"""


async def until(probe, holds, seconds=10):
    """The probe's last reading, once `holds` is true of it or the time is up,
    and whether it came to hold."""
    end = time.monotonic() + seconds
    while True:
        got = await probe()
        if holds(got) or time.monotonic() >= end:
            return holds(got), got
        await asyncio.sleep(0.05)


async def knob_keys(browser, editor, key="a_f_res"):
    """Each key moves a focused knob by its own step of the travel, in the module."""
    travel = travel_of(await editor.call("plugin.hello"), key)
    await browser.js("document.querySelector('[data-key=%s] .dial').focus()" % key)
    for name, vk, modifiers, share in KNOB_KEYS:
        before = await editor.call("plugin.hello")
        steps = before["history"]["undo"]
        await browser.press(name, name, vk, modifiers)
        moved, after = await hello_when(editor, lambda h: h["history"]["undo"] == steps + 1)
        got = (params_of(after)[key] - params_of(before)[key]) / travel
        check(moved and abs(got - share) < 1e-5, "%s%s moves a knob %g of its travel, as one step: %.6f"
              % ("Shift+" if modifiers else "", name, share, got))


async def knob_drags(browser, editor, key="b_f_env"):
    """A drag moves a knob by its pixels, finer with Shift."""
    travel = travel_of(await editor.call("plugin.hello"), key)
    x, y = await browser.centre_of("[data-key=%s] .dial" % key)
    for modifiers, pixels, share in KNOB_DRAGS:
        before = await editor.call("plugin.hello")
        steps = before["history"]["undo"]
        await browser.mouse("mouseMoved", x, y, 0, modifiers=modifiers)
        await browser.mouse("mousePressed", x, y, modifiers=modifiers)
        for dy in range(5, pixels + 5, 5):
            await browser.mouse("mouseMoved", x, y - dy, modifiers=modifiers)
        await browser.mouse("mouseReleased", x, y - pixels, 0, modifiers=modifiers)
        moved, after = await hello_when(editor, lambda h: h["history"]["undo"] == steps + 1)
        got = (params_of(after)[key] - params_of(before)[key]) / travel
        check(moved and abs(got - share) < 1e-5, "a drag of %d px%s moves a knob %g of its travel: %.6f"
              % (pixels, " with Shift" if modifiers else "", share, got))


async def keyboard_and_meters(browser, editor):
    """A key of the on-screen keyboard plays its note in the module and lets
    it go; the footer draws the meter and the voices the module reports."""
    instance = editor.instance
    dark = await browser.picture("#meter-out")
    kx, ky = await browser.centre_of('#keys [data-note="60"]')
    sent = len(await browser.sent("plugin.note"))
    await browser.mouse("mouseMoved", kx, ky + 20, 0)
    await browser.mouse("mousePressed", kx, ky + 20)
    sounding, hello = await hello_when(editor, lambda h: voices_of(h) > 0 and h["meter"].get("out", 0) > 0)
    check(sounding, "a key of the on-screen keyboard plays a note (the meter moves)")
    played = notes_of((await browser.sent("plugin.note"))[sent:])
    check(played == [(60, True, 100)], "the key plays middle C at velocity 100: %s" % played)

    meter = hello["meter"]
    await browser.deliver("plugin.meter", instance, dict(meter, instance=instance))
    lit, picture = await until(lambda: browser.picture("#meter-out"), lambda p: changed(p, dark) > 0)
    check(lit, "the out meter lights at the module's level %.3f (%d pixels changed)"
          % (meter.get("out", 0), changed(picture, dark)))
    shown, voices = await until(lambda: browser.js(VOICES_SHOWN), lambda v: v == str(voices_of(hello)))
    check(shown, "the page shows the module's %d voices: %s" % (voices_of(hello), voices))

    await browser.mouse("mouseReleased", kx, ky + 20, 0)
    # The release rings out before the module counts no voice.
    released, quiet = await hello_when(editor, lambda h: voices_of(h) == 0 and h["meter"].get("out", 0) == 0,
                                       seconds=20)
    check(released, "letting go of the key ends its note in the module: %s" % quiet["meter"])
    played = notes_of((await browser.sent("plugin.note"))[sent:])
    check(played[1:] == [(60, False, None)], "with the page's note-off: %s" % played)
    await browser.deliver("plugin.meter", instance, dict(quiet["meter"], instance=instance))
    dim, picture = await until(lambda: browser.picture("#meter-out"), lambda p: changed(p, dark) == 0)
    check(dim, "the out meter goes dark with the module's silence (%d pixels lit)" % changed(picture, dark))
    shown, voices = await until(lambda: browser.js(VOICES_SHOWN), lambda v: v == "0")
    check(shown, "and the page shows no voices: %s" % voices)


async def scope_checks(browser, editor):
    """The scope draws the values the socket sends, across its width."""
    for values, low, high, what in ((SCOPE_WAVE, 0.4, 0.6, "a wave at half scale fills half its height"),
                                    ([0.0] * 600, 0, 0.1, "silence draws a flat line")):
        await browser.deliver("plugin.scope", editor.instance,
                              {"instance": editor.instance, "step": -1, "samples": values})
        drawn, trace = await until(lambda: browser.js(SCOPE_TRACE), lambda t: (
            t["columns"] >= 0.95 * t["width"] and low * t["height"] <= t["extent"] <= high * t["height"]))
        check(drawn, "the scope draws across its width; %s: %s" % (what, trace))


async def typed_keys(browser, editor):
    """The computer keys play the octave from middle C."""
    await browser.js("document.activeElement && document.activeElement.blur()")
    for key, code, vk, note in TYPED_KEYS:
        sent = len(await browser.sent("plugin.note"))
        await browser.key("keyDown", key, code, vk, text=key)
        await browser.key("keyUp", key, code, vk)
        _, played = await until(lambda: browser.sent("plugin.note"), lambda n: len(n) >= sent + 2)
        played = [(n, on) for n, on, _ in notes_of(played[sent:])]
        check(played == [(note, True), (note, False)], "the key %s plays note %d: %s" % (key.upper(), note, played))


async def focus_loss(browser, editor):
    """A computer key held while the editor loses the focus never hears its
    release: the page lets its notes go."""
    sent = len(await browser.sent("plugin.note"))
    await browser.js("document.activeElement && document.activeElement.blur()")
    await browser.key("keyDown", "a", "KeyA", 65, text="a")
    sounding, _ = await hello_when(editor, lambda h: voices_of(h) > 0)
    check(sounding, "a held computer key sounds in the module")
    away = await browser.leave()
    try:
        released, quiet = await hello_when(editor, lambda h: voices_of(h) == 0, seconds=20)
        played = [(n, on) for n, on, _ in notes_of((await browser.sent("plugin.note"))[sent:])]
        check(released and played == [(60, True), (60, False)],
              "when the editor loses the focus its held note ends in the module: %s, %s" % (quiet["meter"], played))
    finally:
        await browser.come_back(away)
        await browser.key("keyUp", "a", "KeyA", 65)


async def run(served, chromium, folder):
    pages = Pages(folder)
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="trelk-panel-")
    browser = Browser(chromium, pages.server_address[1], profile)
    try:
        await browser.open()
        await browser.go("http://%s/logic-checks.html" % EDITOR_HOST)
        await browser.wait_for("window.__checks !== undefined")
        for ok, what in (await browser.js("window.__checks")) or [[False, "the logic checks ran"]]:
            check(ok, "logic: " + what)

        uri = "ws://127.0.0.1:%d/trelk?token=%s" % (served.port, served.token)
        async with websockets.connect(uri, max_size=None) as ws:
            editor = Editor(ws, "")
            instance = (await editor.call("plugin.instances"))["instances"][0]["instance"]
            editor.instance = instance
            # The bootstrap names a stand-in instance: point the page at this one.
            with open(os.path.join(folder, "init.js"), "a", encoding="utf-8") as init:
                init.write("\nwindow.__trelkPlugin.instance = %s;\n" % json.dumps(instance))
            await browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": TAP})
            await browser.go("http://%s/vst.html" % EDITOR_HOST)
            check(await browser.wait_for("document.body.dataset.ready === 'true'"), "the page connects and says hello")
            check(await browser.js("document.querySelectorAll('.control[data-key]').length") == 124,
                  "the panel shows all 124 parameters")
            check(await browser.js("document.getElementById('connection').textContent") == "Connected",
                  "the page says it is connected")

            # The picture of the panel as it opens, at the editor's own size.
            shot = os.environ.get("TRELK_EDITOR_SCREENSHOT")
            if shot:
                await asyncio.sleep(0.2)
                picture = await browser.send("Page.captureScreenshot", {"format": "png"})
                with open(shot, "wb") as f:
                    f.write(base64.b64decode(picture["data"]))
                check(os.path.getsize(shot) > 10000, "the panel's picture is written")

            # Keyboard use: a focused knob steps with the arrow keys.
            first = await editor.call("plugin.hello")
            res, steps = first["state"]["params"]["a_f_res"], first["history"]["undo"]
            await browser.js("document.querySelector('[data-key=a_f_res] .dial').focus()")
            for kind in ("rawKeyDown", "keyUp"):
                await browser.send("Input.dispatchKeyEvent", {"type": kind, "key": "ArrowUp", "code": "ArrowUp",
                                                               "windowsVirtualKeyCode": 38})
            stepped, _ = await hello_when(
                editor, lambda h: params_of(h)["a_f_res"] > res and h["history"]["undo"] == steps + 1)
            check(stepped, "the arrow key raises a focused knob in the module, as one step")
            await knob_keys(browser, editor)

            key = "a_f_cutoff"
            hello = await editor.call("plugin.hello")
            start, undo_before = hello["state"]["params"][key], hello["history"]["undo"]
            x, y = await browser.centre_of("[data-key=%s] .dial" % key)
            await browser.mouse("mouseMoved", x, y, 0)
            await browser.mouse("mousePressed", x, y)
            for dy in range(5, 65, 5):
                await browser.mouse("mouseMoved", x, y - dy)
                await asyncio.sleep(0.01)
            await browser.mouse("mouseReleased", x, y - 60, 0)
            moved, after = await hello_when(editor, lambda h: h["history"]["undo"] == undo_before + 1)
            check(moved and params_of(after)[key] > start, "a drag raises the cutoff in the module")
            check(moved and after["history"]["undo"] == undo_before + 1, "the drag is one undo step")
            await browser.wait_for("!document.getElementById('undo').disabled")
            await browser.js("document.getElementById('undo').click()")
            undone, _ = await hello_when(editor, lambda h: abs(params_of(h)[key] - start) < 1e-6)
            check(undone, "Undo puts the cutoff back")
            check(await browser.wait_for("Number(document.querySelector('[data-key=%s] .dial')"
                                         ".getAttribute('aria-valuenow')) === %r" % (key, start)),
                  "the knob follows the undo: " + str(await browser.js(
                      "document.querySelector('[data-key=%s] .dial').getAttribute('aria-valuenow')" % key)))
            dragged = params_of(after)[key]
            check(await browser.wait_for("!document.getElementById('redo').disabled"), "the undo enables Redo")
            await browser.js("document.getElementById('redo').click()")
            redone, _ = await hello_when(editor, lambda h: abs(params_of(h)[key] - dragged) < 1e-6)
            check(redone, "Redo brings the drag back")
            check(await browser.wait_for("Number(document.querySelector('[data-key=%s] .dial')"
                                         ".getAttribute('aria-valuenow')) === %r" % (key, dragged)),
                  "and the knob follows it")
            await knob_drags(browser, editor)

            # A double click puts a knob back to its default, as one step,
            # and the clicks themselves change nothing.
            await editor.call("plugin.param-set", {"key": "a_f_env", "value": 0.9})
            before = await editor.call("plugin.hello")
            ex, ey = await browser.centre_of("[data-key=a_f_env] .dial")
            for clicks in (1, 2):
                await browser.mouse("mousePressed", ex, ey, 1, clicks)
                await browser.mouse("mouseReleased", ex, ey, 0, clicks)
            # The value lands with the gesture's set, its undo step with its
            # end: wait for both before counting the steps.
            reset, now = await hello_when(
                editor, lambda h: abs(params_of(h)["a_f_env"] - 0.4) < 1e-6
                and h["history"]["undo"] > before["history"]["undo"])
            check(abs(params_of(now)["a_f_env"] - 0.4) < 1e-6, "a double click puts the knob back to its default (0.4)")
            check(reset and now["history"]["undo"] == before["history"]["undo"] + 1, "as one undo step")

            await editor.call("plugin.param-set", {"key": "b_f_res", "value": 0.75})
            check(await browser.wait_for("document.querySelector('[data-key=b_f_res] .dial')"
                                         ".getAttribute('aria-valuenow') === '0.75'"),
                  "a value set by another client moves the control")

            # Lists and switches carry the module's own text of each value;
            # ranges do not, and the page writes those itself.
            rows = {row["key"]: row for row in hello["params"]}
            listed = [r for r in rows.values() if r["kind"] in ("choice", "toggle")]
            check(listed and all(isinstance(r.get("texts"), list) and all(isinstance(t, str) for t in r["texts"])
                                 and len(r["texts"]) == (2 if r["kind"] == "toggle" else r["max"] - r["min"] + 1)
                                 for r in listed), "every list and switch row brings a text for each of its values")
            check(all("texts" not in r for r in rows.values() if r["kind"] == "continuous"),
                  "a range row brings no texts")
            check(rows["service.midi"].get("texts") == ["Off", "On"], "a switch's texts are the module's: %s"
                  % rows["service.midi"].get("texts"))
            wave = rows["a_osc1_wave"]
            await editor.call("plugin.param-set", {"key": "a_osc1_wave", "value": 2})
            # The page shows the module's names of the positions where it sends them.
            names = wave.get("labels") or wave["texts"]
            name = names[2 - int(wave["min"])]
            check(await browser.wait_for("document.querySelector('[data-key=a_osc1_wave] .value').textContent === %s"
                                         " && document.querySelector('[data-key=a_osc1_wave] select')"
                                         ".selectedOptions[0].textContent === %s" % (json.dumps(name), json.dumps(name))),
                  "a menu shows the module's text for its value (%s): %s" % (name, await browser.js(
                      "document.querySelector('[data-key=a_osc1_wave] .value').textContent")))
            check(await browser.js("[...document.querySelector('[data-key=a_osc1_wave] select').options]"
                                   ".map(o => o.textContent)") == names, "and lists the module's texts")
            midi = params_of(await editor.call("plugin.hello"))["service.midi"]
            check(await browser.js("document.querySelector('[data-key=\"service.midi\"] .switch').textContent")
                  == (rows["service.midi"].get("labels") or rows["service.midi"]["texts"])[1 if midi >= 0.5 else 0],
                  "a switch is labelled with the module's text")

            await editor.call("plugin.param-set", {"key": "mode", "value": 2})
            check(await browser.wait_for("document.body.dataset.mode === 'SPLIT'"), "the mode shows SPLIT")

            presets = hello.get("presets", [])
            if presets:
                await browser.js("(() => { const m = document.getElementById('preset'); m.value = %s;"
                                 " m.dispatchEvent(new Event('change')); })()" % json.dumps(presets[0]))
                check(await browser.wait_for("document.getElementById('message').textContent === %s"
                                             % json.dumps("Preset loaded: " + presets[0])), "a preset loads")
            else:
                check(False, "the module lists a preset")

            await editor.call("plugin.param-set", {"key": "b_f_res", "value": 0.75})
            await browser.wait_for("document.querySelector('[data-key=b_f_res] .dial')"
                                   ".getAttribute('aria-valuenow') === '0.75'")
            await browser.js("window.prompt = () => 'Test patch'")
            await browser.js("document.getElementById('patch-save-as').click()")
            check(await browser.wait_for("[...document.getElementById('patch').options]"
                                         ".some(o => o.value === 'Test patch')"), "Save as lists the new patch")
            await editor.call("plugin.param-set", {"key": "b_f_res", "value": 0.1})
            await browser.wait_for("document.querySelector('[data-key=b_f_res] .dial')"
                                   ".getAttribute('aria-valuenow') === '0.1'")
            await browser.js("document.getElementById('patch').value = 'Test patch';"
                             "document.getElementById('patch-load').click()")
            loaded, _ = await hello_when(editor, lambda h: abs(params_of(h)["b_f_res"] - 0.75) < 1e-6)
            check(loaded, "a user patch loads its values into the module: " +
                  await browser.js("document.getElementById('message').textContent"))
            await browser.js("window.prompt = () => 'Test patch'")
            await browser.js("document.getElementById('patch-save-as').click()")
            check(await browser.wait_for("document.getElementById('message').dataset.bad === 'true'"),
                  "saving over a patch without asking shows the socket's refusal")

            await browser.js("document.getElementById('learn').click()")
            await browser.js("document.querySelector('[data-key=a_f_res]').click()")
            check(await browser.wait_for("document.querySelector('[data-key=a_f_res]').dataset.pending === 'true'"),
                  "a clicked control waits for its controller")
            session = await editor.call("plugin.session-get")
            check(session.get("pending") == "a_f_res", "the module holds the learn for that control")
            served.controller(74, 100)
            check(await browser.wait_for("document.querySelector('[data-key=a_f_res] .learned')"
                                         ".textContent === 'CC 74'"),
                  "moving controller 74 shows the mapping on the control")
            check(await browser.wait_for("document.getElementById('mappings').textContent.includes('CC 74')"),
                  "and in the list of mappings")
            await browser.js("document.getElementById('learn').click()")
            served.controller(74, 0)
            check(await browser.wait_for("Number(document.querySelector('[data-key=a_f_res] .dial')"
                                         ".getAttribute('aria-valuenow')) === 0"),
                  "the learned controller moves the control")
            await browser.js("document.querySelector('#mappings button').click()")
            check(await browser.wait_for("document.getElementById('mappings').children.length === 0"),
                  "Clear removes the mapping")
            check((await editor.call("plugin.session-get")).get("learn") == [], "the module forgets it too")

            await keyboard_and_meters(browser, editor)
            await scope_checks(browser, editor)
            await typed_keys(browser, editor)
            await focus_loss(browser, editor)

            # The rest of the patch menu, each through the page's own buttons.
            patch_names = "[...document.getElementById('patch').options].map(o => o.textContent)"
            await browser.js("document.getElementById('patch').value = 'Test patch';"
                             "document.getElementById('patch-favourite').click()")
            check(await browser.wait_for("%s.includes('★ Test patch')" % patch_names), "a favourite is starred")
            check((await editor.call("plugin.patch-favourites"))["keys"] == ["Test patch"], "and kept by the module")
            await browser.js("window.prompt = () => 'Renamed patch';"
                             "document.getElementById('patch-rename').click()")
            check(await browser.wait_for("[...document.getElementById('patch').options]"
                                         ".some(o => o.textContent === '★ Renamed patch')"),
                  "Rename lists the new name, still starred")
            await browser.js("document.getElementById('patch-export').click()")
            check(await browser.wait_for("document.getElementById('message').textContent.startsWith('Exported: /')"),
                  "Export says where the copy went")
            await browser.js("window.confirm = () => true; document.getElementById('patch-delete').click()")
            check(await browser.wait_for("document.getElementById('patch').options.length === 1"),
                  "Delete takes the patch off the menu")
            check((await editor.call("plugin.patch-list"))["patches"] == [], "and out of the folder")
            check((await editor.call("plugin.patch-favourites"))["keys"] == [], "with its star")

        # The smallest editor: labels stay readable, nothing runs off the side.
        await browser.send("Emulation.setDeviceMetricsOverride",
                           {"width": 1024, "height": 640, "deviceScaleFactor": 1, "mobile": False})
        await browser.js("window.dispatchEvent(new Event('resize'))")
        label = await browser.js("parseFloat(getComputedStyle(document.querySelector('.control .label')).fontSize)"
                                 " * Number(document.getElementById('panel').style.zoom)")
        check(label >= 10, "at 1024 x 640 a label is %.1f px, at least 10" % label)
        check(await browser.js("document.documentElement.scrollWidth <= 1024"), "and the panel fits the width")
        small = os.environ.get("TRELK_EDITOR_SMALL_SCREENSHOT")
        if small:
            with open(small, "wb") as f:
                f.write(base64.b64decode((await browser.send("Page.captureScreenshot", {"format": "png"}))["data"]))
        check(browser.errors == [], "the page throws nothing: %s" % browser.errors)
        served.stop()
        check(await browser.wait_for("document.body.dataset.connected === 'false'"),
              "the page shows it has lost the connection")
        check("reconnecting" in await browser.js("document.getElementById('connection').textContent"),
              "and says it is reconnecting")
    finally:
        browser.close()
        pages.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


def main(host, module, chromium):
    files = os.environ.get("TRELK_EDITOR_FILES")
    if not files:
        raise SystemExit("TRELK_EDITOR_FILES names no trelk-editor-files")
    folder = tempfile.mkdtemp(prefix="trelk-panel-files-")
    patches = tempfile.mkdtemp(prefix="trelk-panel-patches-")
    served = Served(host, module, env={"PLINTHWORK_PATCH_BASE": patches})
    try:
        made = subprocess.run([files, module, folder, str(served.port), served.token] + FILES,
                              capture_output=True, text=True)
        check(made.returncode == 0, "every file of the page comes out of the pack: " + made.stdout.strip())
        asyncio.run(run(served, chromium, folder))
    finally:
        served.stop()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(patches, ignore_errors=True)
    asyncio.run(musician_round(host, module, chromium, files))
    finish()


class Relay:
    """A port of the test's own in front of the module's socket, so that the
    module can restart behind it (on another port) while the page keeps its
    port and token. The upgrade's Host names the module's own port, as the
    module's handshake asks."""

    def __init__(self, target):
        self.target = target

    async def start(self):
        self.server = await asyncio.start_server(self.serve, "127.0.0.1", 0)
        self.port = self.server.sockets[0].getsockname()[1]

    async def serve(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            head = re.sub(rb"(?im)^host:[^\r\n]*", b"Host: 127.0.0.1:%d" % self.target, head, count=1)
            far_reader, far_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            writer.close()
            return
        far_writer.write(head)

        async def pipe(source, sink):
            try:
                while True:
                    data = await source.read(65536)
                    if not data:
                        break
                    sink.write(data)
                    await sink.drain()
            except OSError:
                pass
            finally:
                sink.close()

        await asyncio.gather(pipe(reader, far_writer), pipe(far_reader, writer))

    def close(self):
        self.server.close()


# The test hands the page a meter event as the module's ticker sends one to
# an attached editor (`serve` attaches none): through the page's own
# subscription, caught as the page makes it.
METER_TAP = """
(() => {
  const subscribe = window.__trelk.subscribe;
  const subscribers = [];
  window.__trelk.subscribe = (fn) => { subscribers.push(fn); return subscribe(fn); };
  window.__musicianEvent = (frame) => subscribers.forEach((fn) => fn(frame));
})();
"""


def row_names(row):
    """The names a list or switch row shows for its positions: the module's
    labels when it sends them, else its value texts."""
    return row.get("labels") or row.get("texts")


def value_text_table(host, module):
    """The module's text of every row's values as a host reads them, written
    by the host's test program (value_texts_table_test.cpp)."""
    program = os.path.join(os.path.dirname(host), "vst3_host_tests" + (".exe" if os.name == "nt" else ""))
    with tempfile.TemporaryDirectory(prefix="trelk-value-texts-") as folder:
        out = os.path.join(folder, "texts.json")
        made = subprocess.run([program, "--gtest_filter=EditorValueTexts.*"], capture_output=True, text=True,
                              env=dict(os.environ, TRELK_VALUE_TEXTS_OUT=out, TRELK_MODULE=module))
        check(made.returncode == 0 and os.path.exists(out),
              "the module's value texts are read through the host: " + made.stdout[-400:])
        if not os.path.exists(out):
            return []
        with open(out, encoding="utf-8") as f:
            return json.load(f)


async def value_texts_match(browser, hello, table):
    """The page writes every row's values as the module does: a range by the
    module's text, a list or switch by the name of the position whose value
    text the module writes."""
    rows = {row["id"]: row for row in hello["params"]}
    missing = [entry["title"] for entry in table if entry["id"] not in rows]
    check(not missing, "every row the host lists is in hello: %s missing" % missing)
    cases = []
    for entry in table:
        row = rows.get(entry["id"])
        for v in entry["values"] if row else []:
            want = v["text"]
            if row.get("labels") and want in (row.get("texts") or []):
                want = row["labels"][row["texts"].index(want)]
            cases.append([entry["id"], v["value"], want, v["text"]])
    # Both ways: with the module's labels as sent, and as a page before them
    # sees the rows (value texts only).
    wrong = await browser.js("""(() => {
      const rows = new Map(%s.map((r) => [r.id, r]));
      const wrong = [];
      for (const [id, value, want, text] of %s) {
        const row = rows.get(id);
        const plain = Object.assign({}, row, {labels: undefined});
        const got = window.norb44_panel.value_text(row, value);
        const bare = window.norb44_panel.value_text(plain, value);
        if (got !== want || bare !== text) wrong.push(row.key + ' at ' + value + ': ' + got + ' / ' + bare + ' (the module: ' + want + ' / ' + text + ')');
      }
      return wrong;
    })()""" % (json.dumps(hello["params"]), json.dumps(cases)))
    check(len(table) == 124 and not wrong, "the page writes all %d values of the %d rows as the module does: %s"
          % (len(cases), len(table), wrong[:8]))


async def lists_show_names(browser, hello):
    """Every menu lists its positions by the module's names, every switch
    reads its position's name, and the header's mode buttons say what the
    console's Mode menu says."""
    wrong = []
    state = params_of(hello)
    for row in hello["params"]:
        if row["key"] == "voices_active" or row["kind"] not in ("choice", "toggle"):
            continue
        names = row_names(row)
        selector = "[data-key=%s]" % json.dumps(row["key"])
        if row["kind"] == "choice":
            shown = await browser.js("[...document.querySelector(%s).querySelectorAll('select option')]"
                                     ".map((o) => o.textContent)" % json.dumps(selector))
            if shown != names:
                wrong.append("%s lists %s" % (row["key"], shown))
        else:
            shown = await browser.js("document.querySelector(%s + ' .switch')?.textContent" % json.dumps(selector))
            if shown != names[1 if state[row["key"]] >= 0.5 else 0]:
                wrong.append("%s reads %s" % (row["key"], shown))
    check(not wrong, "every list and switch shows the module's names of its positions: %s" % wrong[:6])
    header = await browser.js("[...document.querySelectorAll('#modes button')].map((b) => b.textContent)")
    menu = await browser.js("[...document.querySelectorAll('[data-key=mode] select option')].map((o) => o.textContent)")
    check(header == menu == row_names(row_of(hello, "mode")),
          "the header's mode buttons and the console's Mode menu say the same: %s, %s" % (header, menu))


async def labels_fit(browser):
    """At the editor's own size every control's label is whole."""
    cut = await browser.js("[...document.querySelectorAll('.control .label')]"
                           ".filter((l) => l.scrollWidth > l.clientWidth).map((l) => l.textContent)")
    count = await browser.js("document.querySelectorAll('.control .label').length")
    check(count == 124 and not cut, "at 1984 x 1174 all %d labels are whole: %s cut" % (count, cut))


async def voices_report(browser, editor):
    """Voices Active is a count the module reports, not a control: it shows
    the voices sounding, and clicks on it change nothing."""
    box = "[data-key=voices_active]"
    controls = await browser.js("document.querySelectorAll('%s select, %s button, %s input, %s .dial').length"
                                % (box, box, box, box))
    check(controls == 0, "Voices Active has no control to set it (%d)" % controls)
    await editor.call("plugin.note", {"note": 64, "on": True, "velocity": 100})
    sounding, hello = await hello_when(editor, lambda h: voices_of(h) > 0)
    voices = voices_of(hello)
    await browser.js("window.__musicianEvent(%s)" % json.dumps(
        {"event": "plugin.meter", "target": editor.instance, "payload": dict(hello["meter"], instance=editor.instance)}))
    shown = await browser.wait_for("document.querySelector('%s .value').textContent === '%d'" % (box, voices))
    lit = await browser.js("document.querySelectorAll('%s .lamp[data-on=true]').length" % box)
    check(sounding and shown and lit == voices, "Voices Active counts the %d voices sounding, with as many lamps lit"
          " (%s, %d lit)" % (voices, await browser.js("document.querySelector('%s .value').textContent" % box), lit))
    steps = hello["history"]["undo"]
    x, y = await browser.centre_of(box)
    for clicks in (1, 2):
        await browser.mouse("mousePressed", x, y, 1, clicks)
        await browser.mouse("mouseReleased", x, y, 0, clicks)
    await asyncio.sleep(0.5)
    check((await editor.call("plugin.hello"))["history"]["undo"] == steps, "a double click on it makes no undo step")
    await editor.call("plugin.note", {"note": 64, "on": False})


async def switch_double_click(browser, editor, key="a_mute"):
    """A double click on a switch is one toggle and one undo step, not two
    that cancel."""
    before = await editor.call("plugin.hello")
    start, steps = params_of(before)[key], before["history"]["undo"]
    x, y = await browser.centre_of("[data-key=%s] .switch" % key)
    for clicks in (1, 2):
        await browser.mouse("mousePressed", x, y, 1, clicks)
        await browser.mouse("mouseReleased", x, y, 0, clicks)
    await hello_when(editor, lambda h: h["history"]["undo"] > steps)
    # A second gesture would land just after the first.
    await asyncio.sleep(0.5)
    after = await editor.call("plugin.hello")
    check(params_of(after)[key] == 1 - start and after["history"]["undo"] == steps + 1,
          "a double click on a switch toggles it once, as one undo step: %s to %s in %d steps"
          % (start, params_of(after)[key], after["history"]["undo"] - steps))


async def patches_keep_settings(browser, editor, hello):
    """A user patch is the sound: saving leaves out the plug-in's settings
    and the voice count, and loading one an earlier page wrote with them
    leaves the settings as they are."""
    older = {key: value for key, value in params_of(hello).items()}
    older.update({"a_f_res": 0.66, "service.midi": 1, "service.trim": 1, "voices_active": 9})
    doc = {"format": "plinthwork-patch", "version": 1, "name": "Older page patch", "product": hello["product"],
           "tone": {"params": older}}
    await editor.call("plugin.patch-write", {"doc": doc, "overwrite": False})
    await editor.call("plugin.param-set", {"key": "service.midi", "value": 0})
    await editor.call("plugin.param-set", {"key": "service.trim", "value": 0.5})
    await browser.wait_for("document.querySelector('[data-key=\"service.trim\"] .value').textContent === '50%'")
    await browser.js("window.prompt = () => 'Settings patch'; document.getElementById('patch-save-as').click()")
    check(await browser.wait_for("[...document.getElementById('patch').options].some((o) => o.value === 'Settings patch')"
                                 " && [...document.getElementById('patch').options].some((o) => o.value === 'Older page patch')"),
          "Save as lists the new patch beside the older one")
    saved = await editor.call("plugin.patch-read", {"name": "Settings patch"})
    kept = sorted((saved.get("tone") or {}).get("params") or {})
    settings = [k for k in kept if k.startswith("service.") or k == "voices_active"]
    check("a_f_res" in kept and not settings,
          "a saved patch holds no plug-in setting nor the voice count: %d values, %s among them" % (len(kept), settings))
    await browser.js("document.getElementById('patch').value = 'Older page patch';"
                     "document.getElementById('patch-load').click()")
    loaded, now = await hello_when(editor, lambda h: abs(params_of(h)["a_f_res"] - 0.66) < 1e-9)
    await browser.wait_for("document.getElementById('message').textContent === 'Patch loaded: Older page patch'")
    settings = {k: params_of(await editor.call("plugin.hello"))[k] for k in ("service.midi", "service.trim")}
    check(loaded and settings == {"service.midi": 0, "service.trim": 0.5},
          "loading a patch that carries settings sets its sound and leaves MIDI off and Trim at 50%%: %s" % settings)
    await browser.js("window.prompt = () => 'Renamed settings'; document.getElementById('patch').value = 'Settings patch';"
                     "document.getElementById('patch-rename').click()")
    check(await browser.wait_for("document.getElementById('message').textContent === "
                                 "'Patch renamed: Settings patch → Renamed settings'"),
          "Rename says what it did: " + await browser.js("document.getElementById('message').textContent"))
    await editor.call("plugin.param-set", {"key": "service.midi", "value": 1})
    await editor.call("plugin.param-set", {"key": "service.trim", "value": 1})


async def preset_menu(browser, editor, presets):
    """The preset menu shows the preset loaded and whether it has been
    edited since, and steps to its neighbours."""
    title = "document.getElementById('preset').selectedOptions[0].textContent"
    await browser.js("(() => { const m = document.getElementById('preset'); m.value = %s;"
                     " m.dispatchEvent(new Event('change')); })()" % json.dumps(presets[2]))
    loaded, _ = await hello_when(editor, lambda h: h["state"].get("preset") == presets[2])
    check(loaded and await browser.wait_for("%s === %s" % (title, json.dumps(presets[2]))),
          "the preset menu shows the preset it loaded: %s" % await browser.js(title))
    await editor.call("plugin.param-set", {"key": "a_f_res", "value": 0.91})
    check(await browser.wait_for("%s === %s" % (title, json.dumps(presets[2] + " *"))),
          "and marks it once the sound is edited: %s" % await browser.js(title))
    for button, want in (("preset-next", presets[3]), ("preset-prev", presets[2])):
        await browser.js("document.getElementById(%s)?.click()" % json.dumps(button))
        stepped, _ = await hello_when(editor, lambda h: h["state"].get("preset") == want)
        check(stepped and await browser.wait_for("%s === %s" % (title, json.dumps(want))),
              "%s loads %s and the menu shows it: %s" % (button, want, await browser.js(title)))
    await browser.js("document.getElementById('preset').focus()")
    await browser.press("ArrowDown", "ArrowDown", 40)
    stepped, now = await hello_when(editor, lambda h: h["state"].get("preset") == presets[3])
    check(stepped, "the Down key on the menu loads the next preset: %s" % now["state"].get("preset"))


async def small_window(browser):
    """At the smallest editor the keyboard is in sight."""
    await browser.send("Emulation.setDeviceMetricsOverride",
                       {"width": 1024, "height": 640, "deviceScaleFactor": 1, "mobile": False})
    await browser.js("window.dispatchEvent(new Event('resize'))")
    box = await browser.js("(() => { const r = document.getElementById('keys').getBoundingClientRect();"
                           " return [r.left, r.top, r.right, r.bottom]; })()")
    check(box[0] >= 0 and box[1] >= 0 and box[2] <= 1024 and box[3] <= 640 and box[2] > box[0] and box[3] > box[1],
          "at 1024 x 640 the keyboard is in the window: %s" % box)
    await browser.send("Emulation.setDeviceMetricsOverride",
                       {"width": 1984, "height": 1174, "deviceScaleFactor": 1, "mobile": False})
    await browser.js("window.dispatchEvent(new Event('resize'))")


async def restart_behind(browser, relay, served, host, module, env):
    """The module restarts on the same port and token: the page takes the
    new instance, and its controls and commands work on it."""
    served.stop()
    check(await browser.wait_for("document.body.dataset.connected === 'false'"), "the page sees the module go")
    again = Served(host, module, env=env)
    relay.target = again.port
    async with websockets.connect("ws://127.0.0.1:%d/trelk?token=%s" % (again.port, again.token), max_size=None) as ws:
        editor = Editor(ws, "")
        editor.instance = (await editor.call("plugin.instances"))["instances"][0]["instance"]
        check(await browser.wait_for("document.body.dataset.connected === 'true'", 20), "and reconnects")
        # The restarted module starts from its defaults: the page must show them.
        fresh = params_of(await editor.call("plugin.hello"))["a_f_res"]
        check(await browser.wait_for("Number(document.querySelector('[data-key=a_f_res] .dial')"
                                     ".getAttribute('aria-valuenow')) === %r" % fresh, 20),
              "the reloaded panel shows the restarted module's values: %s" % await browser.js(
                  "document.querySelector('[data-key=a_f_res] .dial').getAttribute('aria-valuenow')"))
        await editor.call("plugin.param-set", {"key": "b_f_res", "value": 0.35})
        check(await browser.wait_for("document.querySelector('[data-key=b_f_res] .dial')"
                                     ".getAttribute('aria-valuenow') === '0.35'"),
              "the new instance's changes reach the page")
        before = params_of(await editor.call("plugin.hello"))["b_mute"]
        await browser.js("document.querySelector('[data-key=b_mute] .switch').click()")
        toggled, _ = await hello_when(editor, lambda h: params_of(h)["b_mute"] == 1 - before)
        said = await browser.js("document.getElementById('message').textContent")
        check(toggled and "panel not found" not in said, "and the page's commands reach the new instance: %s" % said)
    return again


async def musician_round(host, module, chromium, files):
    """What a musician meets beyond the first round: names on every list,
    the module's value texts, the voice count, patches that leave the
    plug-in's settings alone, a preset menu that shows and steps, a
    double-clicked switch, the labels whole and the keyboard in sight, and a
    module that restarts behind the page."""
    token = "musician-round-" + os.urandom(16).hex()
    patches = tempfile.mkdtemp(prefix="trelk-musician-patches-")
    folder = tempfile.mkdtemp(prefix="trelk-musician-files-")
    profile = tempfile.mkdtemp(prefix="trelk-musician-")
    env = {"PLINTHWORK_PATCH_BASE": patches, "TRELK_PLUGIN_VREL_TOKEN": token}
    served = Served(host, module, env=env)
    relay = Relay(served.port)
    await relay.start()
    pages = Pages(folder)
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    browser = None
    try:
        made = subprocess.run([files, module, folder, str(relay.port), token] + FILES, capture_output=True, text=True)
        check(made.returncode == 0, "the page's files for the relay's port: " + made.stdout.strip())
        table = value_text_table(host, module)
        browser = Browser(chromium, pages.server_address[1], profile)
        await browser.open()
        async with websockets.connect("ws://127.0.0.1:%d/trelk?token=%s" % (served.port, token), max_size=None) as ws:
            editor = Editor(ws, "")
            editor.instance = (await editor.call("plugin.instances"))["instances"][0]["instance"]
            with open(os.path.join(folder, "init.js"), "a", encoding="utf-8") as init:
                init.write("\nwindow.__trelkPlugin.instance = %s;\n%s" % (json.dumps(editor.instance), METER_TAP))
            await browser.go("http://%s/vst.html" % EDITOR_HOST)
            check(await browser.wait_for("document.body.dataset.ready === 'true'"), "the page opens through the relay")
            hello = await editor.call("plugin.hello")
            await value_texts_match(browser, hello, table)
            await lists_show_names(browser, hello)
            await labels_fit(browser)
            await voices_report(browser, editor)
            await switch_double_click(browser, editor)
            await patches_keep_settings(browser, editor, hello)
            await preset_menu(browser, editor, hello.get("presets", []))
            await small_window(browser)
            # A value the restarted module will not have.
            await editor.call("plugin.param-set", {"key": "a_f_res", "value": 0.77})
            await browser.wait_for("document.querySelector('[data-key=a_f_res] .dial').getAttribute('aria-valuenow')"
                                   " === '0.77'")
        served = await restart_behind(browser, relay, served, host, module, env)
        check(browser.errors == [], "the page throws nothing: %s" % browser.errors)
    finally:
        if browser:
            browser.close()
        served.stop()
        relay.close()
        pages.shutdown()
        for scratch in (patches, folder, profile):
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
