"""Writes data/wind.csv: a wind-like field over western Europe.

A westerly jet near 52 degrees north with a cyclone (counter-clockwise
circulation) over the North Sea, sampled every 1.25 degrees from 12 W to
18 E and from 40 N to 60 N; speeds in metres per second.
"""
import csv
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def wind(lon, lat):
    jet = 6.0 + 8.0 * math.exp(-(((lat - 52.0) / 4.0) ** 2))
    dx, dy = lon - 3.0, lat - 56.0
    r = math.hypot(dx, dy)
    swirl = 14.0 * math.exp(-((r / 5.0) ** 2)) / 5.0
    u = jet - swirl * dy
    v = 1.5 * math.sin(lon / 6.0) + swirl * dx
    return u, v


def main():
    rows = []
    for i in range(25):
        lon = -12.0 + 1.25 * i
        for j in range(17):
            lat = 40.0 + 1.25 * j
            u, v = wind(lon, lat)
            rows.append((lon, lat, round(u, 3), round(v, 3), round(math.hypot(u, v), 3)))
    os.makedirs(os.path.join(HERE, "data"), exist_ok=True)
    with open(os.path.join(HERE, "data", "wind.csv"), "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["longitude", "latitude", "u", "v", "speed"])
        writer.writerows(rows)
    for k, name in enumerate(["longitude", "latitude", "u", "v", "speed"]):
        values = [row[k] for row in rows]
        print(name, min(values), max(values))


if __name__ == "__main__":
    main()
