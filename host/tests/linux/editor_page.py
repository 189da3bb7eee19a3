"""The editor's scripts in headless Chromium: a page loaded from the
editor's own HTTP origin with the bootstrap and guard scripts before its
own, connected to a running control socket, reports its checks back.

    editor_page.py CHROMIUM FOLDER

FOLDER holds page.html, init.js, init-hostile.js, guard.js and
expected.json. Prints one line a check and "N passed, M failed".
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The web view maps the editor's scheme to this host; the socket allows it.
EDITOR_HOST = "trelkplugin.ui"
PAGES = {"/vst.html": "init.js", "/hostile.html": "init-hostile.js"}
FILES = {"/init.js": "init.js", "/init-hostile.js": "init-hostile.js", "/guard.js": "guard.js",
         "/expected.json": "expected.json"}


class Pages(http.server.ThreadingHTTPServer):
    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.results = {}
        self.reported = threading.Condition()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        folder = self.server.folder
        if path in PAGES:
            with open(os.path.join(folder, "page.html"), encoding="utf-8") as page:
                body = page.read().replace("/INIT_SCRIPT", "/" + PAGES[path]).encode("utf-8")
            self.answer(200, body, "text/html; charset=utf-8")
        elif path in FILES:
            with open(os.path.join(folder, FILES[path]), "rb") as served:
                body = served.read()
            kind = "application/json" if path.endswith(".json") else "text/javascript; charset=utf-8"
            self.answer(200, body, kind)
        else:
            self.answer(404, b"", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        results = json.loads(self.rfile.read(length).decode("utf-8"))
        page = self.headers.get("Referer", "").split(EDITOR_HOST)[-1].split("?")[0]
        with self.server.reported:
            self.server.results[page] = results
            self.server.reported.notify_all()
        self.answer(204, b"", "text/plain")

    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def visit(chromium, pages, path, profile):
    port = pages.server_address[1]
    browser = subprocess.Popen(
        [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-extensions", "--disable-background-networking", "--user-data-dir=" + profile,
         "--host-resolver-rules=MAP %s 127.0.0.1:%d" % (EDITOR_HOST, port),
         "http://%s%s" % (EDITOR_HOST, path)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The page reports when its checks are done; a loaded machine starts
        # Chromium slowly, so the deadline only ends a page that never does.
        end = time.monotonic() + 120
        with pages.reported:
            while path not in pages.results and browser.poll() is None and time.monotonic() < end:
                pages.reported.wait(1)
        return pages.results.get(path)
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()


def main(chromium, folder):
    pages = Pages(folder)
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    passed = failed = 0
    profiles = tempfile.mkdtemp(prefix="trelk-editor-page-")
    try:
        for n, path in enumerate(PAGES):
            results = visit(chromium, pages, path, os.path.join(profiles, str(n)))
            if results is None:
                print("FAIL %s reported nothing" % path, flush=True)
                failed += 1
                continue
            for result in results:
                print(("ok   " if result["ok"] else "FAIL ") + path + ": " + result["what"], flush=True)
                if result["ok"]:
                    passed += 1
                else:
                    failed += 1
    finally:
        pages.shutdown()
        shutil.rmtree(profiles, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sys.exit(main(*sys.argv[1:]))
