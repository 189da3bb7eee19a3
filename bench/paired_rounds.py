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
does. Set TRELK_BENCH_REPETITIONS=1 for the program to run each series
once per call.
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
    return run.get("label") or name, float(run["rtf"]), run.get("voices")


def run_reference(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True, shell=True).stdout
    found = re.search(r"rtf=([0-9.eE+-]+)", out)
    return float(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--cpu", help="the core ours runs on (the reference pins itself)")
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    bench = [args.bench] if args.cpu is None else ["taskset", "-c", args.cpu, args.bench]
    names = series_names(bench)
    if not names:
        print("no series in " + args.bench, file=sys.stderr)
        return 1
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            ours, theirs, ratios = [], [], []
            label, voices = name, None
            for _ in range(args.rounds):
                got = run_ours(bench, name, scratch)
                if got is None:
                    break
                label, value, voices = got
                reference = run_reference(args.reference)
                if reference is None or reference <= 0.0:
                    print("the reference printed no figure: " + args.reference, file=sys.stderr)
                    return 1
                ours.append(value)
                theirs.append(reference)
                ratios.append(value / reference)
            if ratios:
                rows.append((label, voices, ours, theirs, ratios))
                print("  %-44s %s" % (label, " ".join("%.3f" % r for r in ratios)), file=sys.stderr, flush=True)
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
