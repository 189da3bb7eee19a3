#!/usr/bin/env python3
"""The factory presets as a user meets them: the module runs in
`trelk-vst3-host serve` and starts without a word about presets.json in its
log; its hello lists the presets of ui/presets.json in file order; each one
loads by name through plugin.preset-load, which sets every parameter (those
the preset leaves out return to their defaults); and the state it leaves
is rendered with `trelk-vst3-host render` into sound that is there, finite,
below the output's soft clip and level-matched: each preset's integrated
loudness (ITU-R BS.1770-4) over the one phrase is near one target.

    factory_presets_test.py HOST MODULE [PRESETS_JSON]

HOST is trelk-vst3-host, MODULE the built bundle; PRESETS_JSON defaults to
the repository's ui/presets.json.
"""
import asyncio
import itertools
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_rig import Served, check, finish  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PRESETS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "ui", "presets.json"))

# Two bass notes an octave apart under a triad, held long enough for the
# slowest attack to open, then a release tail.
NOTES = "36,0,2.2,0.8;48,0,2.2,0.8;60,0.2,2,0.8;64,0.2,2,0.8;67,0.2,2,0.8"
SECONDS = 3.5
# The output's soft clip bends from 0.6 towards 0.97; a signal of full
# scale leaves it at 0.894. A preset keeps 1 dB of headroom below full
# scale, under what the clip makes of it.
PEAK_CEILING = 10.0 ** (-1.0 / 20.0)
# Stepping from one preset to the next keeps the level: every one plays the
# phrase within 2 LU of one loudness. The short stabs under their echoes and
# the resonant snap of the acid bass reach only about -19 LUFS before their
# peaks pass -1 dBFS; the loudness is set where they can join the rest.
TARGET_LUFS = -17.5
LOUDNESS_SPREAD = 2.0
# The instrument's starting sound (two supersaw-and-saw parts on every key)
# is the module's own and drives a chord into the soft clip; it is held only
# to the clip's ceiling, and its level is left out of the match.
STARTING_SOUND = "As exported"
CLIP_CEILING = 0.97
# Well above the host's own silence line (1e-4): a preset has to be heard.
RMS_FLOOR = 1e-3
# A value the socket reports back is the preset's own, but for the last
# bits of a conversion on the way.
TOLERANCE = 1e-9
# Written by the module, never by a preset.
READ_ONLY = {"voices_active"}


def read_presets(path):
    """The file's presets, refusing a key given twice in one object (the
    module keeps the last of a parameter given twice, which would hide a
    typo)."""
    def no_repeats(pairs):
        keys = [k for k, _ in pairs]
        repeated = sorted({k for k in keys if keys.count(k) > 1})
        if repeated:
            raise SystemExit("%s: %s given twice" % (path, ", ".join(repeated)))
        return dict(pairs)

    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=no_repeats)["presets"]


class Editor:
    def __init__(self, ws):
        self.ws = ws
        self.ids = itertools.count(1)

    async def call(self, method, params):
        id_ = str(next(self.ids))
        await self.ws.send(json.dumps({"id": id_, "method": method, "params": params}))
        while True:
            frame = json.loads(await asyncio.wait_for(self.ws.recv(), 20))
            if frame.get("id") == id_:
                return frame


def read_wav(path):
    """The sample rate and the channels, each a list of samples, of a
    32-bit float WAV file; no channels when it holds no sound."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    rate, count = 0, 0
    while at + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, at)
        if chunk == b"fmt ":
            count, rate = struct.unpack_from("<HI", data, at + 10)
        elif chunk == b"data" and count:
            body = data[at + 8:at + 8 + size]
            samples = struct.unpack("<%df" % (len(body) // 4), body)
            return rate, [list(samples[c::count]) for c in range(count)]
        at += 8 + size + (size & 1)
    return rate, []


def wav_figures(channels):
    """Peak, RMS and whether every sample is finite, over all channels."""
    samples = [v for channel in channels for v in channel]
    if not samples:
        return 0.0, 0.0, False
    finite = all(math.isfinite(v) for v in samples)
    peak = max(abs(v) for v in samples) if finite else float("inf")
    rms = math.sqrt(sum(v * v for v in samples) / len(samples)) if finite else float("inf")
    return peak, rms, finite


# ITU-R BS.1770-4's K-weighting at 48 kHz, as (b0, b1, b2), (a1, a2): the
# high shelf standing for the head, then the high-pass of the revised
# low-frequency B-curve. Its coefficients hold at this rate only, so the
# renders are made at it.
LOUDNESS_RATE = 48000
K_WEIGHTING = (
    ((1.53512485958697, -2.69169618940638, 1.19839281085285), (-1.69065929318241, 0.73248077421585)),
    ((1.0, -2.0, 1.0), (-1.99004745483398, 0.99007225036621)),
)
# The weighting lifts 997 Hz by 0.691 dB: taken off again, a full-scale
# sine near 1 kHz in one channel reads -3.01 LUFS, the standard's own check.
K_OFFSET = -0.691
ABSOLUTE_GATE = -70.0
RELATIVE_GATE = -10.0


def k_weighted(channel):
    for (b0, b1, b2), (a1, a2) in K_WEIGHTING:
        out = []
        x1 = x2 = y1 = y2 = 0.0
        for x in channel:
            y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, x, y1, y
            out.append(y)
        channel = out
    return channel


def block_loudness(energy):
    return K_OFFSET + 10.0 * math.log10(energy) if energy > 0.0 else -math.inf


def integrated_loudness(channels, rate):
    """Integrated loudness in LUFS of channels weighted alike (left and
    right): the mean energy of the 400 ms blocks, one every 100 ms, that
    are above the absolute gate and then within 10 LU of the loudness of
    those."""
    if rate != LOUDNESS_RATE:
        raise SystemExit("loudness is measured at %d Hz, not %d" % (LOUDNESS_RATE, rate))
    step = rate // 10
    # Each sample is filtered and squared once: a block is four 100 ms
    # pieces, shared with its neighbours.
    pieces = None
    for channel in channels:
        weighted = k_weighted(channel)
        sums = [math.fsum(v * v for v in weighted[at:at + step]) for at in range(0, len(weighted) - step + 1, step)]
        pieces = sums if pieces is None else [a + b for a, b in zip(pieces, sums)]
    blocks = [math.fsum(pieces[j:j + 4]) / (4 * step) for j in range(len(pieces or []) - 3)]
    gated = [z for z in blocks if block_loudness(z) > ABSOLUTE_GATE]
    if not gated:
        return -math.inf
    threshold = block_loudness(math.fsum(gated) / len(gated)) + RELATIVE_GATE
    gated = [z for z in gated if block_loudness(z) > threshold]
    return block_loudness(math.fsum(gated) / len(gated))


def tone(hz, dbfs, seconds):
    """A sine at that peak level, at the measure's rate."""
    amplitude = 10.0 ** (dbfs / 20.0)
    step = 2.0 * math.pi * hz / LOUDNESS_RATE
    return [amplitude * math.sin(step * n) for n in range(round(seconds * LOUDNESS_RATE))]


def silence(seconds):
    return [0.0] * round(seconds * LOUDNESS_RATE)


def check_measure():
    """The loudness measure on signals whose reading is known, before it
    judges a preset: a wrong coefficient or a weighting stage left out
    moves the steady tones, a gate left out the tones with quieter
    stretches."""
    calibration = tone(1000.0, 0.0, 2.0)
    reference = tone(997.0, -20.0, 2.0)
    # Stretches of -36 dBFS around the loud one sit 13 LU down: the
    # relative gate leaves them out, which they would pull 0.7 LU down.
    between = tone(1000.0, -36.0, 2.0) + tone(1000.0, -23.0, 20.0) + tone(1000.0, -36.0, 2.0)
    # A hum under the absolute gate after a tone and a stretch 11.5 LU under
    # it: left in, the hum would lower the relative gate below that stretch,
    # which would then pull the reading 0.4 LU down.
    after = tone(1000.0, -20.0, 10.0) + tone(1000.0, -31.5, 1.0) + tone(50.0, -75.0, 5.0)
    cases = (
        ("a 1 kHz sine at 0 dBFS in one channel", [calibration, silence(2.0)], -3.01, 0.01),
        ("a 997 Hz sine at -20 dBFS in both channels", [reference, reference], -20.0, 0.01),
        ("a tone between quieter stretches", [between, between], -23.0, 0.1),
        ("a tone, a quieter stretch and a hum", [after, after], -20.0, 0.1),
        ("silence", [silence(1.0), silence(1.0)], -math.inf, 0.0),
    )
    for what, channels, expected, within in cases:
        measured = integrated_loudness(channels, LOUDNESS_RATE)
        close = measured == expected or abs(measured - expected) <= within
        check(close, "the loudness measure reads %s as %.2f LUFS (%.2f +/- %g)" % (what, measured, expected, within))


def render(host, module, rows, values, out, local_app_data):
    """The values through `render`, each set by its id before the first
    block as a host sets it."""
    settings = []
    for key, value in sorted(values.items()):
        if key in READ_ONLY or key not in rows:
            continue
        settings += ["--param", "%d=%r" % (rows[key]["id"], value)]
    command = [host, "render", module, out, "--notes", NOTES, "--seconds", str(SECONDS), "--rate", str(LOUDNESS_RATE),
               "--require-sound"] + settings
    environment = dict(os.environ, LOCALAPPDATA=local_app_data)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300,
                          env=environment)
    return done.returncode == 0 and "render ok" in done.stdout, done.stdout


async def load_all(served, presets):
    """Each preset loaded by name; its full parameter state as the socket
    reports it, by name."""
    uri = "ws://127.0.0.1:%d/trelk?token=%s" % (served.port, served.token)
    loaded = {}
    async with websockets.connect(uri, open_timeout=30, max_size=None) as ws:
        editor = Editor(ws)
        instances = (await editor.call("plugin.instances", {})).get("result", {}).get("instances", [])
        check(len(instances) == 1, "instances: the one instance")
        instance = instances[0]["instance"] if instances else ""
        hello = (await editor.call("plugin.hello", {"instance": instance})).get("result", {})
        names = [p["name"] for p in presets]
        check(hello.get("presets") == names, "hello lists the sealed presets in file order (%d)" % len(names))
        rows = {row["key"]: row for row in hello.get("params", []) if isinstance(row, dict) and "key" in row}
        check(len(rows) == 124, "hello lists the 124 parameters")
        fresh = dict(hello.get("state", {}).get("params", {}))

        for preset in presets:
            name = preset["name"]
            given = preset["params"]
            unknown = sorted(k for k in given if k not in rows)
            check(not unknown, "%s: every key is a parameter (%s)" % (name, ", ".join(unknown) or "all known"))
            outside = sorted(k for k, v in given.items()
                             if k in rows and not rows[k]["min"] <= v <= rows[k]["max"])
            check(not outside, "%s: every value within its range (%s)" % (name, ", ".join(outside) or "all"))
            written = sorted(k for k in given if k in READ_ONLY)
            check(not written, "%s: sets no read-only parameter (%s)" % (name, ", ".join(written) or "none"))

            answer = await editor.call("plugin.preset-load", {"instance": instance, "name": name})
            state = answer.get("result", {}).get("state", {})
            check(state.get("preset") == name, "%s: loads by name through plugin.preset-load" % name)
            params = state.get("params", {})
            expected = dict((k, v) for k, v in fresh.items() if k not in READ_ONLY)
            expected.update((k, float(v)) for k, v in given.items() if k in rows)
            moved = sorted(k for k, v in expected.items() if abs(params.get(k, math.nan) - v) > TOLERANCE)
            check(not moved, "%s: holds its values and the defaults for the rest (%s)"
                  % (name, ", ".join(moved[:6]) or "all"))
            check(state.get("cables") == preset.get("cables", state.get("cables")),
                  "%s: leaves the cables it lists" % name)
            loaded[name] = dict((k, v) for k, v in params.items() if k not in READ_ONLY)
    alike = [(a, b) for a, b in itertools.combinations(loaded, 2) if loaded[a] == loaded[b]]
    check(not alike, "no two presets set the same values (%s)" % ", ".join("%s = %s" % p for p in alike))
    return rows, loaded


def main(host, module, presets_path=DEFAULT_PRESETS):
    check_measure()
    presets = read_presets(presets_path)
    check(len(presets) >= 13, "an initial patch and at least a dozen sounds (%d)" % len(presets))
    names = [p["name"] for p in presets]
    check(len(set(names)) == len(names), "every preset has a name of its own")

    served = Served(host, module)
    try:
        rows, loaded = asyncio.run(load_all(served, presets))
    finally:
        status = served.stop()
    check(status == 0 and served.lines[-1:] == ["serve ok"], "the serve ends cleanly")

    # The renders log beside the serve: every instance start is looked at.
    folder = tempfile.mkdtemp(prefix="trelk-presets-")
    for name, params in loaded.items():
        out = os.path.join(folder, "preset-%02d.wav" % names.index(name))
        ok, report = render(host, module, rows, params, out, served.folder)
        check(ok, "%s: renders with sound%s" % (name, "" if ok else "\n" + report))
        if not ok:
            continue
        rate, channels = read_wav(out)
        peak, rms, finite = wav_figures(channels)
        check(finite, "%s: every sample finite" % name)
        check(rms > RMS_FLOOR, "%s: heard (RMS %.4f)" % (name, rms))
        ceiling = CLIP_CEILING if name == STARTING_SOUND else PEAK_CEILING
        check(peak < ceiling, "%s: no clipping (peak %.3f = %.2f dBFS, below %.3f)"
              % (name, peak, 20.0 * math.log10(max(peak, 1e-12)), ceiling))
        if name == STARTING_SOUND or not finite:
            continue
        loudness = integrated_loudness(channels, rate)
        check(abs(loudness - TARGET_LUFS) <= LOUDNESS_SPREAD, "%s: level-matched (%.1f LUFS, %g +/- %g)"
              % (name, loudness, TARGET_LUFS, LOUDNESS_SPREAD))
    shutil.rmtree(folder, ignore_errors=True)

    log = served.host_log()
    starts = log.count("sealed UI pack opened")
    check(starts == 1 + len(loaded), "every instance opened the sealed pack (%d)" % starts)
    said = [line for line in log.splitlines() if "presets.json" in line]
    check(not said, "instance start says nothing about presets.json%s" % "".join("\n     " + l for l in said))
    finish()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
