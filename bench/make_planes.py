#!/usr/bin/env python3
"""Writes bench/data/random-N.planes: N planes tangent to the unit sphere with
uniformly random normals, one "a b c" per line, from a fixed seed so that
every tool is run on the very same planes."""
import math
import os
import random

here = os.path.dirname(os.path.abspath(__file__))
for n in (100, 200, 400, 800, 1000):
    rng = random.Random(1000 + n)
    with open(os.path.join(here, "data", f"random-{n}.planes"), "w") as out:
        for _ in range(n):
            while True:
                v = [rng.gauss(0, 1) for _ in range(3)]
                r = math.sqrt(sum(x * x for x in v))
                if r > 1e-9:
                    break
            out.write("%.17g %.17g %.17g\n" % tuple(x / r for x in v))
