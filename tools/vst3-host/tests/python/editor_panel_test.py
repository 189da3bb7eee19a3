#!/usr/bin/env python3
"""The panel in headless Chromium against the module in `trelk-vst3-host
serve`: the page and its files come out of the bundle's sealed pack
(trelk-editor-files, TRELK_EDITOR_FILES), with the web view's bootstrap
and guard scripts before them, on the editor's origin. Chromium is driven
through its DevTools protocol, so a drag is real pointer input. The page's
own logic runs its unit checks first (editor_logic_checks.js).

    editor_panel_test.py HOST MODULE CHROMIUM

TRELK_EDITOR_SCREENSHOT names the PNG the panel is pictured in.
"""
import asyncio
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_rig import PageHandler, Served, check, finish  # noqa: E402

EDITOR_HOST = "trelkplugin.ui"
FILES = ["vst.html", "app.js", "logic.js", "style.css"]
HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css"}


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
        for _ in range(300):
            if os.path.exists(active) and open(active).read().count("\n") >= 1:
                break
            time.sleep(0.05)
        debug_port = int(open(active).read().split("\n")[0])
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % debug_port))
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
        while True:
            frame = json.loads(await asyncio.wait_for(self.ws.recv(), 30))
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

    async def mouse(self, kind, x, y, buttons=1, clicks=1):
        await self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                     "buttons": buttons, "clickCount": clicks})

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
        while True:
            frame = json.loads(await asyncio.wait_for(self.ws.recv(), 20))
            if frame.get("id") == mine:
                return frame.get("result", frame.get("error"))


async def hello_when(editor, holds, seconds=5):
    """The module's hello once `holds` is true of it (or the last one read),
    and whether it came to hold."""
    end = time.monotonic() + seconds
    while True:
        hello = await editor.call("plugin.hello")
        if holds(hello) or time.monotonic() >= end:
            return holds(hello), hello
        await asyncio.sleep(0.05)


def params_of(hello):
    return hello["state"]["params"]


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
            name = wave["texts"][2 - int(wave["min"])]
            check(await browser.wait_for("document.querySelector('[data-key=a_osc1_wave] .value').textContent === %s"
                                         " && document.querySelector('[data-key=a_osc1_wave] select')"
                                         ".selectedOptions[0].textContent === %s" % (json.dumps(name), json.dumps(name))),
                  "a menu shows the module's text for its value (%s): %s" % (name, await browser.js(
                      "document.querySelector('[data-key=a_osc1_wave] .value').textContent")))
            check(await browser.js("[...document.querySelector('[data-key=a_osc1_wave] select').options]"
                                   ".map(o => o.textContent)") == wave["texts"], "and lists the module's texts")
            midi = params_of(await editor.call("plugin.hello"))["service.midi"]
            check(await browser.js("document.querySelector('[data-key=\"service.midi\"] .switch').textContent")
                  == rows["service.midi"]["texts"][1 if midi >= 0.5 else 0], "a switch is labelled with the module's text")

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

            kx, ky = await browser.centre_of('#keys [data-note="60"]')
            await browser.mouse("mouseMoved", kx, ky + 20, 0)
            await browser.mouse("mousePressed", kx, ky + 20)
            sounding, _ = await hello_when(editor, lambda h: h["meter"].get("voices", 0) > 0 and
                                           h["meter"].get("out", 0) > 0)
            check(sounding, "a key of the on-screen keyboard plays a note (the meter moves)")
            await browser.mouse("mouseReleased", kx, ky + 20, 0)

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
    finish()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
