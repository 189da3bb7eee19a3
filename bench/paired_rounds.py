#!/usr/bin/env python3
"""Times a Google Benchmark program's series beside the reference synthesizer
in adjacent pairs: for each series and each round, one run of ours, then at
once one run of the reference on the same core. Each round gives a ratio;
the table prints the median of the rounds' ratios, and the medians of both
figures beside it.

The reference's own spread between runs is about 2x, and a reference
measured minutes before moves a ratio by a third: a pair taken seconds
apart sees the machine in the same state.

  paired_rounds.py --rounds N --bench PROGRAM [--cpu C] --reference 'COMMAND ...'

PROGRAM must report its figure as the counter "rtf" (and may report
"voices"); COMMAND prints "... rtf=X" as ../shared/peer-bench/synthv1-rtf
does, or "... thread_rtf=X process_rtf=Y" as bench/synthv1-process-rtf
does. A series that also reports itself as a whole process, back to back
with its worker's round after each block ("lockstep_rtf",
"lockstep_worker_rtf", "lockstep_process_rtf") and in real time
("realtime_..."), gets a table of each beside the reference's whole
process. Set
TRELK_BENCH_REPETITIONS=1 for the program to run each series once per
call.
"""

import argparse
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile


# The whole-process runs a series may report, and what each table says of them.
PACES = {
    "lockstep": "back to back, the worker's round after each block done before the next (as the reference's host "
                "runs its worker's jobs in its render loop)",
    "realtime": "in real time, each block at its time in the audio, as a host plays",
}


def series_names(bench):
    out = subprocess.run(bench + [ "--benchmark_list_tests=true"], check=True, capture_output=True, text=True)
    # The programs print their own table after the list: a name has no spaces.
    return [line.strip() for line in out.stdout.splitlines() if re.fullmatch(r"BM_\S+", line.strip())]


def run_ours(bench, name, scratch):
    path = os.path.join(scratch, "run.json")
    subprocess.run(bench + ["--benchmark_filter=^" + re.escape(name) + "$", "--benchmark_out=" + path,
                    "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    # One repetition reports the run itself; several, their median.
    chosen = [r for r in runs if r.get("aggregate_name") == "median"] or [r for r in runs if "rtf" in r]
    if not chosen or chosen[0].get("error_occurred"):
        return None
    run = chosen[0]
    whole = {}
    for pace in PACES:
        if pace + "_process_rtf" in run:
            whole[pace] = tuple(float(run.get(pace + key, 0.0)) for key in ("_rtf", "_worker_rtf", "_process_rtf"))
    return run.get("label") or name, float(run["rtf"]), run.get("voices"), whole


def field(out, key):
    found = re.search(r"(?:^|\s)" + key + r"=([0-9.eE+-]+)", out)
    return float(found.group(1)) if found else None


# The reference's render thread, its whole process (or None) and the core
# it was pinned to (or None).
def run_reference(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True, shell=True).stdout
    thread = field(out, "thread_rtf")
    if thread is None:
        thread = field(out, "rtf")
    core = field(out, "core")
    return thread, field(out, "process_rtf"), None if core is None else int(core)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--cpu", help="the core ours runs on (the reference is pinned by its command)")
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    bench = [args.bench] if args.cpu is None else ["taskset", "-c", args.cpu, args.bench]
    names = series_names(bench)
    if not names:
        print("no series in " + args.bench, file=sys.stderr)
        return 1
    rows = []
    whole_rows = []
    reference_cores = set()
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            ours, theirs, ratios = [], [], []
            wholes = {pace: [] for pace in PACES}
            label, voices = name, None
            for _ in range(args.rounds):
                got = run_ours(bench, name, scratch)
                if got is None:
                    break
                label, value, voices, whole = got
                reference, reference_process, core = run_reference(args.reference)
                if reference is None or reference <= 0.0:
                    print("the reference printed no figure: " + args.reference, file=sys.stderr)
                    return 1
                if core is not None:
                    reference_cores.add(core)
                ours.append(value)
                theirs.append(reference)
                ratios.append(value / reference)
                for pace, figures in whole.items():
                    wholes[pace].append(figures + (reference_process,))
            if ratios:
                rows.append((label, voices, ours, theirs, ratios))
                print("  %-44s %s" % (label, " ".join("%.3f" % r for r in ratios)), file=sys.stderr, flush=True)
            if any(wholes.values()):
                whole_rows.append((label, wholes))
    print()
    if args.title:
        print(args.title)
    print("%-46s %10s %7s %10s %9s %15s" % ("series (adjacent pairs, %d rounds)" % args.rounds, "rtf", "voices",
                                            "reference", "x ref", "ratio range"))
    for label, voices, ours, theirs, ratios in rows:
        print("%-46s %10.5f %7s %10.5f %9.3f %7.3f-%-7.3f" % (
            label, statistics.median(ours), "-" if voices is None else "%.0f" % voices, statistics.median(theirs),
            statistics.median(ratios), min(ratios), max(ratios)))
    print("rtf and reference: medians of the rounds; x ref: the median of the per-round ratios, each ours then "
          "the reference at once, on one core (" + shlex.quote(args.reference) + ")")
    for pace, title in PACES.items():
        paced = [(label, wholes[pace]) for label, wholes in whole_rows if wholes[pace]]
        if not paced:
            continue
        print()
        print("as a whole process (every thread, the worker's last round waited for), " + title + ";")
        print("CPU-s per audio second, medians of the same rounds, beside the reference's whole process")
        print("%-46s %10s %10s %10s %10s %9s %15s" % ("series", "audio thr", "worker", "process", "reference",
                                                     "x ref", "ratio range"))
        for label, runs in paced:
            def median(i):
                values = [run[i] for run in runs if run[i] is not None]
                return "%10.5f" % statistics.median(values) if values else "%10s" % "-"
            ratios = [run[2] / run[3] for run in runs if run[3]]
            times = "%9.3f" % statistics.median(ratios) if ratios else "%9s" % "-"
            spread = "%7.3f-%-7.3f" % (min(ratios), max(ratios)) if ratios else "-"
            print("%-46s %s %s %s %s %s %s" % (label, median(0), median(1), median(2), median(3), times, spread))
    cores = ", ".join(str(c) for c in sorted(reference_cores)) or "as its command pins it"
    print("ours on core %s (taskset -c), the reference on core %s" % (args.cpu or "(not pinned)", cores))
    return 0


if __name__ == "__main__":
    sys.exit(main())
