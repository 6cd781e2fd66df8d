#!/usr/bin/python3
"""Writes spline_reference.json: smoothing splines fitted once with
Debian's python3-scipy (UnivariateSpline), read by the surface-mark tests.

Run from this folder with the system interpreter: /usr/bin/python3 make_spline_reference.py
"""
import json

import numpy as np
from scipy.interpolate import UnivariateSpline


def case(name, x, y, w, k, s):
    spline = UnivariateSpline(x, y, w=w, k=k, s=s)
    at = np.linspace(x[0], x[-1], 41)
    return {
        "name": name,
        "x": [float(v) for v in x],
        "y": [float(v) for v in y],
        "w": [float(v) for v in w],
        "k": k,
        "s": float(s),
        "knots": [float(v) for v in spline.get_knots()],
        "residual": float(spline.get_residual()),
        "at": [float(v) for v in at],
        "values": [float(v) for v in spline(at)],
    }


def main():
    rng = np.random.RandomState(7)
    x = np.sort(rng.uniform(0.0, 10.0, 40))
    counts = rng.randint(1, 9, x.size)
    y = np.sin(x) + 0.3 * x + rng.normal(0.0, 0.35, x.size)
    w = np.sqrt(counts)
    var = max(float(np.var(y)), 1e-12)
    cases = []
    for s_norm in (0.0, 0.05, 0.2, 0.5, 1.0):
        cases.append(case(f"cubic s={s_norm}", x, y, w, 3, s_norm * x.size * var))
    few_x = np.array([0.0, 1.5, 2.0, 4.0, 7.5, 8.0])
    few_y = np.array([1.0, 3.0, 2.5, -1.0, 0.5, 2.0])
    few_w = np.sqrt(np.array([1, 4, 2, 1, 9, 3], dtype=float))
    for k in (1, 2):
        for s in (0.0, 2.0):
            cases.append(case(f"degree {k} s={s}", few_x, few_y, few_w, k, s))
    cases.append(case("cubic on four points", few_x[:4], few_y[:4], few_w[:4], 3, 0.5))
    with open("spline_reference.json", "w") as out:
        json.dump({"cases": cases}, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
