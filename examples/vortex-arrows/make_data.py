"""Writes data/vortex.csv: an analytic vortex sampled at scattered points.

The field swirls about the z axis, u = -y * s, v = x * s with
s = exp(-(x^2 + y^2)), and rises along it, w = 0.4 * (1 - x^2 - y^2) * s,
over 3000 points drawn uniformly (seed 7) in the box [-2, 2] x [-2, 2] x
[0, 2]. speed is the length of (u, v, w). Run: python3 make_data.py
"""
import math
import random
import sys
from pathlib import Path


def main(out: Path, n: int = 3000) -> None:
    rng = random.Random(7)
    out.parent.mkdir(parents=True, exist_ok=True)
    with out.open("w") as f:
        f.write("x,y,z,u,v,w,speed\n")
        for _ in range(n):
            x, y, z = rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(0, 2)
            s = math.exp(-(x * x + y * y))
            u, v, w = -y * s, x * s, 0.4 * (1 - x * x - y * y) * s
            speed = math.sqrt(u * u + v * v + w * w)
            f.write(f"{x:.5f},{y:.5f},{z:.5f},{u:.6f},{v:.6f},{w:.6f},{speed:.6f}\n")


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "data" / "vortex.csv")
