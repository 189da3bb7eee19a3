"""What the module's control socket tests share: the command-line host's
`serve` run with a private log folder, and the discovery file it names."""
import http.server
import json
import os
import subprocess
import tempfile
import threading

failures = []
passes = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    (passes if ok else failures).append(what)


def finish():
    """The closing line the test runners read, and the exit code."""
    print("%d passed, %d failed" % (len(passes), len(failures)), flush=True)
    raise SystemExit(1 if failures else 0)


class PageHandler(http.server.BaseHTTPRequestHandler):
    """A request handler of the tests' page servers: whole answers, no log."""

    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Served:
    """`trelk-vst3-host serve MODULE` with LOCALAPPDATA in a fresh folder;
    `wrapper` (e.g. ["wine"]) runs the host. The discovery file's path is
    what the host prints; the token and port are read from that file."""

    def __init__(self, host, module, wrapper=(), env=None, seconds=300):
        self.folder = tempfile.mkdtemp(prefix="trelk-serve-")
        environment = dict(os.environ)
        environment["LOCALAPPDATA"] = self.local_app_data_for(wrapper)
        environment.update(env or {})
        self.proc = subprocess.Popen(list(wrapper) + [host, "serve", module, "--seconds", str(seconds)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=environment)
        self.lines = []
        self.discovery_path = None
        found = threading.Event()

        def read():
            for line in self.proc.stdout:
                line = line.rstrip("\r\n")
                self.lines.append(line)
                if line.startswith("discovery "):
                    self.discovery_path = line[len("discovery "):]
                    found.set()
            found.set()

        threading.Thread(target=read, daemon=True).start()
        if not found.wait(120) or self.discovery_path is None:
            self.stop()
            raise SystemExit("serve printed no discovery file:\n" + "\n".join(self.lines))
        self.discovery_path = self.native_path(self.discovery_path, wrapper)
        with open(self.discovery_path, encoding="utf-8") as f:
            self.discovery = json.load(f)
        self.port = self.discovery["port"]
        self.token = self.discovery["token"]
        self.logs = os.path.dirname(self.discovery_path)

    def local_app_data_for(self, wrapper):
        # Under wine the folder is named in the Z: drive's form.
        if wrapper:
            return "Z:" + self.folder.replace("/", "\\")
        return self.folder

    @staticmethod
    def native_path(path, wrapper):
        """A path wine printed, on this side: Z: is the root, C: the prefix's
        drive_c."""
        if not wrapper or len(path) < 2 or path[1] != ":":
            return path
        rest = path[2:].replace("\\", "/")
        if path[0].upper() == "Z":
            return rest
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        return os.path.join(prefix, "drive_" + path[0].lower()) + rest

    def host_log(self):
        try:
            with open(os.path.join(self.logs, "host.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def controller(self, number, value):
        """A MIDI controller change played into the next block."""
        self.proc.stdin.write("cc %d %d\n" % (number, value))
        self.proc.stdin.flush()

    def stop(self):
        """Closing standard input ends the serve; its last line says how it went."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode
