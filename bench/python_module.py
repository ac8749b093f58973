#!/usr/bin/env python3
"""The Python module against its yardsticks, in paired runs (A B A B ...),
each run a fresh python3 process timed from outside:

  P1  the names and sizes of W3's 20,000 entries: trn.Package iterated
      against zipfile.ZipFile(...).infolist() over a stored zip of W3;
  P2  every entry of W3 read whole: Package.read against ZipFile.read;
  P3  a 1 GiB entry copied with shutil.copyfileobj(package.open(name), out,
      1 MiB) against untrunker cat of it, with the peak memory of each.

  python_module.py WORK UNTRUNKER [RUNS]

WORK holds make_workloads' W3/ and M1/ (bench/run.sh makes them); trn must
be importable (PYTHONPATH at an install, or a venv with the wheel)."""

import os
import statistics
import subprocess
import sys
import zipfile

import trn

work, untrunker = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
os.chdir(work)

with open("W3.list") as listing:
    names = listing.read().split()
if not os.path.exists("P.W3.trn"):
    with trn.Writer("P.W3.trn") as writer:
        for name in names:
            writer.add_file(name, name)
if not os.path.exists("P.W3.zip"):
    with zipfile.ZipFile("P.W3.zip", "w", zipfile.ZIP_STORED) as archive:
        for name in names:
            archive.write(name)
if not os.path.exists("P.M1.trn"):
    with trn.Writer("P.M1.trn") as writer:
        writer.add_file("M1/f00000", "M1/f00000")


def timed(command):
    """Wall seconds and peak KiB of one run, from GNU time."""
    subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", "P.time"] + command, stdout=subprocess.DEVNULL, check=True)
    with open("P.time") as figures:
        wall, peak = figures.read().split()[-2:]
    return float(wall), int(peak)


def python(code):
    return [sys.executable, "-c", code]


cases = [
    ("P1 iterate W3", python("import trn\nwith trn.Package('P.W3.trn') as p:\n    [(e.name, e.size) for e in p]"),
     python("import zipfile\n[(i.filename, i.file_size) for i in zipfile.ZipFile('P.W3.zip').infolist()]")),
    ("P2 read W3 whole", python("import trn\nwith trn.Package('P.W3.trn') as p:\n    for e in p: p.read(e)"),
     python("import zipfile\nz = zipfile.ZipFile('P.W3.zip')\nfor i in z.infolist(): z.read(i)")),
    ("P3 copy 1 GiB", python("import shutil, trn\nwith trn.Package('P.M1.trn') as p, open('P.out', 'wb') as o:\n"
                             "    shutil.copyfileobj(p.open('M1/f00000'), o, 1 << 20)"),
     ["sh", "-c", untrunker + " cat P.M1.trn M1/f00000 > P.out"]),
]
print("%-18s %10s %10s %8s %10s %10s" % ("case", "module s", "yardstick", "ratio", "module KiB", "yard KiB"))
for title, module, yardstick in cases:
    ratios, ours, theirs, our_peak, their_peak = [], [], [], [], []
    timed(module), timed(yardstick)  # warm-up
    for _ in range(runs):
        a, a_peak = timed(module)
        b, b_peak = timed(yardstick)
        ours.append(a)
        theirs.append(b)
        ratios.append(a / b if b else float("inf"))
        our_peak.append(a_peak)
        their_peak.append(b_peak)
    print("%-18s %10.3f %10.3f %8.2f %10d %10d" % (title, statistics.median(ours), statistics.median(theirs),
                                                   statistics.median(ratios), max(our_peak), max(their_peak)))
