"""One cell of bench/recovery-table: rows of the table from a report's fits.csv
(the mean of the ok fits with its standard error, both in percent of the point)."""
import csv
import math
import sys


def point(threshold, slope, lapse, guess=0.02):
    """The duration at which both scored letters are reported with p 0.5."""
    low, high = 0.0, 10 * threshold
    for _ in range(200):
        mid = (low + high) / 2
        p = guess + (1 - guess - lapse) * (1 - math.exp(-((mid / threshold) ** slope)))
        if p * p < 0.5:
            low = mid
        else:
            high = mid
    return (low + high) / 2


def covers(row, at):
    low, high = row["threshold_low_ms"], row["threshold_high_ms"]
    return (low == "open" or float(low) <= at) and (high == "open" or at <= float(high))


def main():
    path, threshold, slope, lapse = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    at = point(threshold, slope, float(lapse))
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    for staircase, name in (("2", "two-target"), ("3", "three-target")):
        mine = [r for r in rows if r["staircase"] == staircase]
        ok = [r for r in mine if r["fit_status"] == "ok"]
        counts = [sum(1 for r in mine if r["fit_status"] == s) for s in ("ok", "at_bound", "no_fit")]
        lam = sum(1 for r in ok if "lambda=" + r["lambda_max"] in r["bounds_reached"])
        if ok:
            points = [float(r["threshold_ms"]) for r in ok]
            mean = sum(points) / len(points)
            # The standard error of the mean, in percent of the point: how far
            # the cell's mean may be from the fits' own mean by chance.
            sd = math.sqrt(sum((x - mean) ** 2 for x in points) / max(len(points) - 1, 1))
            se = 100 * sd / math.sqrt(len(points)) / at
            cov = sum(1 for r in ok if covers(r, at))
            fitted = f"{mean:.2f} ({100 * (mean / at - 1):+.1f}% ± {se:.1f})"
            covered = f"{100 * cov / len(ok):.1f}%"
        else:
            fitted = covered = "none"
        print(f"| {threshold:.0f} ms | {slope:.0f} | {lapse} | {at:.2f} | {name} | {fitted} | "
              f"{covered} | {' / '.join(map(str, counts))} | {lam} |")


main()
