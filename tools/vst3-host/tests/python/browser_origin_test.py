#!/usr/bin/env python3
"""A page in headless Chromium connects to the module's control socket with
the token from the discovery file: accepted from an origin that
TRELK_PLUGIN_ALLOW_ORIGINS names, refused from any other, and the refusal is
logged with the reason "origin".

    browser_origin_test.py HOST MODULE CHROMIUM

HOST is trelk-vst3-host, MODULE the built bundle, CHROMIUM the browser.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_rig import PageHandler, Served, check, finish  # noqa: E402

PAGE = """<!doctype html><title>socket</title><script>
const report = (status) => fetch("/result?n=%(n)d&status=" + status);
let opened = false;
const ws = new WebSocket("ws://127.0.0.1:%(port)d/trelk?token=%(token)s");
ws.onopen = () => { opened = true; report("open"); ws.close(); };
ws.onclose = () => { if (!opened) report("refused"); };
</script>"""


class Pages(http.server.ThreadingHTTPServer):
    """Serves the page for each run and takes its report."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.socket_port = 0
        self.token = ""
        self.results = {}
        self.reported = threading.Condition()


class Handler(PageHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/page":
            body = PAGE % {"n": int(query["n"][0]), "port": self.server.socket_port,
                           "token": urllib.parse.quote(self.server.token)}
            self.answer(200, body.encode(), "text/html")
        elif url.path == "/result":
            with self.server.reported:
                self.server.results[int(query["n"][0])] = query["status"][0]
                self.server.reported.notify_all()
            self.answer(204, b"", "text/plain")
        else:
            self.answer(404, b"", "text/plain")



def visit(chromium, pages, n, page_host, profile):
    """Opens the page at http://{page_host}:{port} and waits for its report."""
    url = "http://%s:%d/page?n=%d" % (page_host, pages.server_address[1], n)
    browser = subprocess.Popen([chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
                                "--no-first-run", "--user-data-dir=" + profile, url],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with pages.reported:
            pages.reported.wait_for(lambda: n in pages.results, timeout=60)
        return pages.results.get(n)
    finally:
        browser.terminate()
        try:
            browser.wait(20)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()


def main(host, module, chromium):
    pages = Pages()
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    allowed = "http://127.0.0.1:%d" % pages.server_address[1]
    foreign = "http://localhost:%d" % pages.server_address[1]
    served = Served(host, module, env={"TRELK_PLUGIN_ALLOW_ORIGINS": " %s ," % allowed})
    try:
        check(allowed in served.discovery["origins"], "the discovery file lists the allowed origin")
        pages.socket_port = served.port
        pages.token = served.token
        profiles = tempfile.mkdtemp(prefix="trelk-chromium-")
        check(visit(chromium, pages, 1, "127.0.0.1", os.path.join(profiles, "1")) == "open",
              "a page from an allowed origin connects")
        check(visit(chromium, pages, 2, "localhost", os.path.join(profiles, "2")) == "refused",
              "a page from a foreign origin is refused")
        refused = []
        for _ in range(100):
            refused = [l for l in served.host_log().splitlines() if "handshake refused" in l]
            if refused:
                break
            time.sleep(0.05)
        check(len(refused) == 1, "one refusal is logged")
        check(any('reason="origin"' in l and ('origin="%s"' % foreign) in l for l in refused),
              "its reason is origin, with the page's Origin")
        check(all(served.token not in l for l in served.host_log().splitlines()), "the log never shows the token")
    finally:
        served.stop()
        pages.shutdown()
    check(served.lines[-1:] == ["serve ok"], "the serve ends cleanly")
    finish()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
