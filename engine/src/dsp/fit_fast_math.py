#!/usr/bin/env python3
"""Prints the polynomials of fast_math.h: 2^f on [-1/2, 1/2], and
sin x / x and cos x in x^2 over the filter's warped range 0 .. 0.45 pi,
fitted on Chebyshev nodes, highest degree first, with the largest relative
error of each over its range. Needs mpmath."""
import mpmath as mp

mp.mp.dps = 40
TOP = (mp.mpf("0.45") * mp.pi) ** 2


def sinc(y):
    return mp.sin(mp.sqrt(y)) / mp.sqrt(y) if y > 0 else mp.mpf(1)


def cos(y):
    return mp.cos(mp.sqrt(y))


FITS = [
    ("exp2", lambda f: mp.power(2, f), mp.mpf(-0.5), mp.mpf(0.5), 9),
    ("sin x / x", sinc, mp.mpf(0), TOP, 6),
    ("cos x", cos, mp.mpf(0), TOP, 7),
]

for name, f, a, b, n in FITS:
    c = mp.chebyfit(f, [a, b], n)
    worst = max(abs(mp.polyval(c, x) - f(x)) / abs(f(x)) for x in mp.linspace(a, b, 4001))
    print(f"{name}: largest relative error {mp.nstr(worst, 3)}")
    for x in c:
        print("  " + mp.nstr(x, 17, min_fixed=-1, max_fixed=0))
