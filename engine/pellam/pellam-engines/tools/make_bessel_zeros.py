#!/usr/bin/env python3
"""Prints the first 128 positive zeros of the Bessel function J1 as C++
double literals: the plate body's mode table, kBesselJ1Zeros in
modal_engine.cpp. Needs mpmath. Run it and paste the block; the table keeps
3.8317059702075116 as its first zero, the divisor every plate ratio was
designed with (a few units in the last place from the rounded zero)."""

import mpmath

mpmath.mp.dps = 40
COUNT = 128
PER_LINE = 4

values = [mpmath.besseljzero(1, k) for k in range(1, COUNT + 1)]
for start in range(0, COUNT, PER_LINE):
    line = ", ".join(repr(float(v)) for v in values[start:start + PER_LINE])
    print("    " + line + ",")
