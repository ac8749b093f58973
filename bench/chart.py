#!/usr/bin/env python3
"""Draws the benchmark's ratios as one SVG chart.

    python3 bench/chart.py RATIOS.csv [MORE.csv ...] > performance.svg

Each RATIOS.csv (one run of bench/run.sh) has one row per ratio: label,
ours / peer, the target (empty for none). A bar per ratio and run, on a
log scale around 1 (lower is faster than the peer): with several runs, the
row of a workload holds one thin bar for each, in the order given, so a
ratio that moves from run to run shows as such. A mark where the target
lies; green where the ratio meets its target, orange where not, grey where
there is none. Rows come in the order of the first file.
"""
import csv
import html
import math
import sys

WIDTH = 1140
LABEL_WIDTH = 620
VALUE_WIDTH = 90
ROW = 26
TOP = 58
LOW, HIGH = 0.1, 10.0  # the scale's ends


def x_of(ratio):
    ratio = min(max(ratio, LOW), HIGH)
    span = math.log10(HIGH) - math.log10(LOW)
    return LABEL_WIDTH + (math.log10(ratio) - math.log10(LOW)) / span * (WIDTH - LABEL_WIDTH - VALUE_WIDTH - 20)


def colour(ratio, target):
    if target is None:
        return "#8a8a8a"
    return "#2e8b57" if ratio <= target else "#e07b00"


def read_runs(paths):
    """The labels in the first file's order, each with its target and its
    ratio in every file (None where a file lacks the row)."""
    labels, targets, runs = [], {}, []
    for path in paths:
        ratios = {}
        with open(path, newline="") as source:
            for label, ratio, target in csv.reader(source):
                if label not in targets:
                    labels.append(label)
                    targets[label] = float(target) if target else None
                ratios[label] = float(ratio)
        runs.append(ratios)
    return [(label, targets[label], [run.get(label) for run in runs]) for label in labels]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: bench/chart.py RATIOS.csv [MORE.csv ...] > performance.svg")
    rows = read_runs(sys.argv[1:])
    runs = len(sys.argv) - 1
    height = TOP + ROW * len(rows) + 40
    title = "Time against the peer (ours / peer; below 1 is faster)"
    if runs > 1:
        title += f", {runs} runs of the suite, one bar each"
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{WIDTH}" height="{height}" fill="white"/>',
           f'<text x="10" y="20" font-size="15" font-weight="bold">{html.escape(title)}</text>',
           '<text x="10" y="40" fill="#555">green: meets its target (the black mark); orange: does not; '
           'grey: no target</text>']
    for tick in (0.1, 0.2, 0.5, 1, 2, 5, 10):
        x = x_of(tick)
        out.append(f'<line x1="{x:.1f}" y1="{TOP - 6}" x2="{x:.1f}" y2="{height - 34}" '
                   f'stroke="{"#333" if tick == 1 else "#ddd"}"/>')
        out.append(f'<text x="{x:.1f}" y="{height - 20}" text-anchor="middle">{tick:g}</text>')
    bar_height = (ROW - 10) / runs
    for k, (label, target, ratios) in enumerate(rows):
        y = TOP + k * ROW
        out.append(f'<text x="{LABEL_WIDTH - 8}" y="{y + 15}" text-anchor="end">{html.escape(label)}</text>')
        for n, ratio in enumerate(ratios):
            if ratio is None:
                continue
            start, end = sorted((x_of(1), x_of(ratio)))
            out.append(f'<rect x="{start:.1f}" y="{y + 4 + n * bar_height:.1f}" width="{max(end - start, 1):.1f}" '
                       f'height="{bar_height:.1f}" fill="{colour(ratio, target)}"/>')
        shown = " / ".join("-" if ratio is None else f"{ratio:.2f}" for ratio in ratios)
        out.append(f'<text x="{WIDTH - 10}" y="{y + 15}" text-anchor="end">{shown}</text>')
        if target is not None:
            x = x_of(target)
            out.append(f'<line x1="{x:.1f}" y1="{y + 1}" x2="{x:.1f}" y2="{y + ROW - 3}" '
                       f'stroke="black" stroke-width="3"/>')
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
