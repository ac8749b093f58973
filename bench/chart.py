#!/usr/bin/env python3
"""Draws the benchmark's ratios as one SVG chart.

    python3 bench/chart.py RATIOS.csv > performance.svg

RATIOS.csv has one row per ratio: label, ours / peer, the target (empty
for none). A bar per ratio, on a log scale around 1 (lower is faster than
the peer); a mark where the target lies; green where the ratio meets its
target, orange where not, grey where there is none.
"""
import csv
import html
import math
import sys

WIDTH = 1060
LABEL_WIDTH = 540
VALUE_WIDTH = 60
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


def main():
    rows = []
    with open(sys.argv[1], newline="") as source:
        for label, ratio, target in csv.reader(source):
            rows.append((label, float(ratio), float(target) if target else None))
    height = TOP + ROW * len(rows) + 40
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{WIDTH}" height="{height}" fill="white"/>',
           '<text x="10" y="20" font-size="15" font-weight="bold">Time against the peer (ours / peer; '
           'below 1 is faster)</text>',
           '<text x="10" y="40" fill="#555">green: meets its target (the black mark); orange: does not; '
           'grey: no target</text>']
    for tick in (0.1, 0.2, 0.5, 1, 2, 5, 10):
        x = x_of(tick)
        out.append(f'<line x1="{x:.1f}" y1="{TOP - 6}" x2="{x:.1f}" y2="{height - 34}" '
                   f'stroke="{"#333" if tick == 1 else "#ddd"}"/>')
        out.append(f'<text x="{x:.1f}" y="{height - 20}" text-anchor="middle">{tick:g}</text>')
    for k, (label, ratio, target) in enumerate(rows):
        y = TOP + k * ROW
        out.append(f'<text x="{LABEL_WIDTH - 8}" y="{y + 15}" text-anchor="end">{html.escape(label)}</text>')
        start, end = sorted((x_of(1), x_of(ratio)))
        out.append(f'<rect x="{start:.1f}" y="{y + 4}" width="{max(end - start, 1):.1f}" height="{ROW - 10}" '
                   f'fill="{colour(ratio, target)}"/>')
        out.append(f'<text x="{WIDTH - 10}" y="{y + 15}" text-anchor="end">{ratio:.2f}</text>')
        if target is not None:
            x = x_of(target)
            out.append(f'<line x1="{x:.1f}" y1="{y + 1}" x2="{x:.1f}" y2="{y + ROW - 3}" '
                       f'stroke="black" stroke-width="3"/>')
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
