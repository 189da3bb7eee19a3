#!/usr/bin/env python3
"""Prints the first 128 positive zeros of the Bessel function J1 as C++
double literals, the plate body's mode table in modal_ratios.cpp. Needs
mpmath. Run: python3 make_bessel_zeros.py > zeros.inc and paste the block."""

import mpmath

mpmath.mp.dps = 40
COUNT = 128
PER_LINE = 4

values = [mpmath.besseljzero(1, k) for k in range(1, COUNT + 1)]
for start in range(0, COUNT, PER_LINE):
    line = ", ".join(repr(float(v)) for v in values[start:start + PER_LINE])
    print("    " + line + ",")
