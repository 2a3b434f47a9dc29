#!/usr/bin/env python3
"""Turns the benchmark JSON of ./dev.sh bench into the figures of docs/performance.md.

    python3 bench/report.py build-bench/bench-1.json [more.json ...] [--svg time-per-op.svg]
        [--machine build-bench/machine.txt]

Each JSON is one process. A ratio (Tarn against a peer) is taken within each
process, where both ran side by side; the tables give the median over the
processes and, with more than one, the lowest and highest. Prints the ratio
tables (Markdown), the maps against their floors, the packed trees, the memory table and the
machine's caches, and writes a log-log SVG of time per operation against N,
one panel per operation, one line per peer. Plain python3, no third-party
packages.
"""

import argparse
import json
import math
import sys
from collections import defaultdict

# The peers in report order (bench/Peers.h); a new peer is a line here.
PEERS = ["Tarn", "TarnDepthFirst", "TarnCopy", "BoostQuadratic4", "BoostQuadratic16",
         "BoostRstar16", "BoostLinear16", "BoostPacked16", "LinearScan"]
COLOURS = {"Tarn": "#d62728", "TarnDepthFirst": "#ff9896", "TarnCopy": "#8c564b",
           "BoostQuadratic4": "#1f77b4", "BoostQuadratic16": "#aec7e8", "BoostRstar16": "#2ca02c",
           "BoostLinear16": "#98df8a", "BoostPacked16": "#9467bd", "LinearScan": "#7f7f7f"}
# The peers the plot draws (the others are in the tables).
PLOTTED = ["Tarn", "BoostQuadratic4", "BoostRstar16", "BoostPacked16", "LinearScan"]
# The peers a user would choose instead, for the side-by-side table.
CHOSEN = ["BoostQuadratic4", "BoostQuadratic16", "BoostRstar16", "BoostLinear16",
          "BoostPacked16"]
OPS = ["Insert", "QuerySmall", "QueryLarge", "Contains", "Nearest", "Remove"]
TARGET_OPS = ["Insert", "QuerySmall", "Contains", "Remove"]


def load(path):
    """Returns (context, {name: row}) with the median row of every benchmark
    (or the single run when the JSON has no aggregates)."""
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).split("/min_time")[0].split("/iterations")[0]
        name = name.split("/repeats")[0]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
        elif name in rows:
            continue
        rows[name] = b
    return data.get("context", {}), rows


def median(values):
    values = sorted(values)
    mid = len(values) // 2
    return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2


def combine(runs):
    """The rows of several processes as one: each field the median over the
    processes; per_op_range the lowest and highest per_op."""
    rows = {}
    for name in set().union(*runs):
        present = [r[name] for r in runs if name in r]
        row = dict(present[0])
        for key, value in present[0].items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                row[key] = median([p[key] for p in present if key in p])
        if "per_op" in row:
            row["per_op_range"] = (min(p["per_op"] for p in present),
                                   max(p["per_op"] for p in present))
        rows[name] = row
    return rows


def ratio(runs, a, b):
    """(median, lowest, highest) over the processes of per_op(a) / per_op(b),
    each ratio within one process; None when a process lacks either."""
    values = [r[a]["per_op"] / r[b]["per_op"] for r in runs if a in r and b in r]
    if not values:
        return None
    return median(values), min(values), max(values)


def fmt_ratio(r):
    if r is None:
        return "n/a"
    if r[1] == r[2]:
        return "%.2f" % r[0]
    return "%.2f (%.2f–%.2f)" % r


def per_op(row):
    """Seconds per operation."""
    return row["per_op"]


def fmt_time(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.3g ns" % (seconds / 1e-9)


def workloads(rows):
    """(kind, n) pairs present, in a stable order."""
    found = set()
    for name in rows:
        parts = name.split("/")
        if len(parts) >= 3 and parts[2].isdigit():
            found.add((parts[1], int(parts[2])))
    order = {"Uniform": 0, "Drawing": 1, "DrawingShuffled": 2, "Counties": 3,
             "CountiesShuffled": 4}
    return sorted(found, key=lambda w: (order.get(w[0], 9), w[1]))


def large(rows):
    return [w for w in workloads(rows)
            if w[1] == 1000000 or w[0] in ("Counties", "CountiesShuffled")]


def ratio_table(runs, rows):
    out = []
    head = ("| workload | " + " | ".join("%s Tarn / Boost q<4,2>" % op for op in TARGET_OPS)
            + " | adaptor / tree (small window) |")
    out.append(head)
    out.append("|" + "---|" * (len(TARGET_OPS) + 2))
    for kind, n in large(rows):
        cells = []
        for op in TARGET_OPS:
            a = "%s/%s/%d/Tarn" % (op, kind, n)
            b = "%s/%s/%d/BoostQuadratic4" % (op, kind, n)
            r = ratio(runs, a, b)
            cells.append("%s (%s vs %s)" % (fmt_ratio(r), fmt_time(per_op(rows[a])),
                                            fmt_time(per_op(rows[b]))) if r else "n/a")
        cells.append(fmt_ratio(ratio(runs, "AdaptorQueryIntersected/%s/%d" % (kind, n),
                                     "AdaptorTreeQuery/%s/%d" % (kind, n))))
        out.append("| %s %d | %s |" % (kind, n, " | ".join(cells)))
    return "\n".join(out)


def peer_table(runs, rows):
    """Tarn against the peers a user would choose, every operation, at the
    large sizes; below 1 Tarn is faster."""
    out = ["| workload | operation | Tarn | " + " | ".join("Tarn / %s" % p for p in CHOSEN) + " |",
           "|" + "---|" * (len(CHOSEN) + 3)]
    for kind, n in large(rows):
        for op in OPS:
            tarn = rows.get("%s/%s/%d/Tarn" % (op, kind, n))
            if not tarn:
                continue
            cells = [fmt_ratio(ratio(runs, "%s/%s/%d/Tarn" % (op, kind, n),
                                     "%s/%s/%d/%s" % (op, kind, n, p))) for p in CHOSEN]
            out.append("| %s %d | %s | %s | %s |" % (kind, n, op, fmt_time(per_op(tarn)),
                                                     " | ".join(cells)))
    return "\n".join(out)


def layout_table(runs, rows):
    """The shipped query (level by level in large trees) against the
    depth-first one on the same tree, and the tree as built against its
    depth-first copy."""
    out = ["| workload | operation | Tarn | Tarn / TarnDepthFirst | Tarn / TarnCopy |",
           "|---|---|---|---|---|"]
    for kind, n in workloads(rows):
        for op in ("QuerySmall", "QueryLarge", "Contains", "Nearest"):
            a = "%s/%s/%d/Tarn" % (op, kind, n)
            if a not in rows:
                continue
            out.append("| %s %d | %s | %s | %s | %s |" % (
                kind, n, op, fmt_time(per_op(rows[a])),
                fmt_ratio(ratio(runs, a, "%s/%s/%d/TarnDepthFirst" % (op, kind, n))),
                fmt_ratio(ratio(runs, a, "%s/%s/%d/TarnCopy" % (op, kind, n)))))
    return "\n".join(out)


def map_table(runs, rows):
    """The index's maps against their floors (bench/MapFloor.h), and the
    nearest map against the tree's radius search of the same answer."""
    out = ["| workload | nearest map | its floor | map / floor | large-window map | its floor | map / floor |",
           "|---|---|---|---|---|---|---|"]
    for kind, n in workloads(rows):
        cells = []
        for map_name, floor_name in (("AdaptorNearestMap", "NearestMapFloor"),
                                     ("AdaptorLargeMap", "LargeMapFloor")):
            a = rows.get("%s/%s/%d" % (map_name, kind, n))
            b = rows.get("%s/%s/%d" % (floor_name, kind, n))
            cells += [fmt_time(per_op(a)) if a else "–", fmt_time(per_op(b)) if b else "–",
                      fmt_ratio(ratio(runs, "%s/%s/%d" % (map_name, kind, n),
                                      "%s/%s/%d" % (floor_name, kind, n)))]
        out.append("| %s %d | %s |" % (kind, n, " | ".join(cells)))
    return "\n".join(out)


def packed_table(runs, rows):
    """The packed trees (bench/PackBench.cpp): the build against one-by-one
    insertion and Boost's packing constructor, then each query on our packed
    tree against Boost's packed quadratic<4,2> tree and against our
    one-by-one tree, k nearest on the one-by-one trees too, bytes an entry."""
    ops = ("QuerySmall", "QueryLarge", "Contains", "KNearest1", "KNearest10")
    found = sorted({tuple(name.split("/")[2:4]) for name in rows
                    if name.startswith("Pack/Build/")},
                   key=lambda w: ({"Uniform": 0, "Drawing": 1, "Counties": 2}.get(w[0], 9),
                                  int(w[1])))
    out = ["| workload | load / one by one | load / Boost pack | "
           + " | ".join("%s packed / Boost packed (/ ours one by one)" % op for op in ops)
           + " | k = 10 one by one / Boost one by one | remove packed / Boost | bytes an entry packed (one by one) |",
           "|" + "---|" * (len(ops) + 6)]
    for kind, n in found:
        if int(n) < 1000000 and kind != "Counties":
            continue
        w = "%s/%s" % (kind, n)
        cells = [fmt_ratio(ratio(runs, "Pack/Build/%s/TarnLoad" % w, "Pack/Build/%s/TarnOneByOne" % w)),
                 fmt_ratio(ratio(runs, "Pack/Build/%s/TarnLoad" % w,
                                 "Pack/Build/%s/BoostQuadratic4Pack" % w))]
        for op in ops:
            ours = "Pack/%s/%s/TarnPacked" % (op, w)
            cells.append("%s (%s)" % (
                fmt_ratio(ratio(runs, ours, "Pack/%s/%s/BoostQuadratic4Packed" % (op, w))),
                fmt_ratio(ratio(runs, ours, "Pack/%s/%s/TarnOneByOne" % (op, w)))))
        cells.append(fmt_ratio(ratio(runs, "Pack/KNearest10/%s/TarnOneByOne" % w,
                                     "Pack/KNearest10/%s/BoostQuadratic4OneByOne" % w)))
        cells.append(fmt_ratio(ratio(runs, "Pack/RemovePacked/%s/Tarn" % w,
                                     "Pack/RemovePacked/%s/BoostQuadratic4" % w)))
        memory = [rows.get("Pack/Memory/%s/%s" % (w, tree), {}).get("bytes_per_entry")
                  for tree in ("TarnPacked", "TarnOneByOne")]
        cells.append("%s (%s)" % tuple("%.1f" % m if m else "–" for m in memory))
        out.append("| %s %s | %s |" % (kind, n, " | ".join(cells)))
    return "\n".join(out)


def selection_table(runs, rows):
    """The packed build's own selection against std::nth_element at the
    equal cut: the build, and the windows on the two trees."""
    out = ["| workload | load / load with nth_element | QuerySmall | QueryLarge |",
           "|---|---|---|---|"]
    found = sorted({tuple(name.split("/")[2:4]) for name in rows
                    if name.startswith("Pack/Build/") and name.endswith("/TarnLoadNthElement")},
                   key=lambda w: ({"Uniform": 0, "Drawing": 1, "Counties": 2}.get(w[0], 9),
                                  int(w[1])))
    for kind, n in found:
        w = "%s/%s" % (kind, n)
        cells = [fmt_ratio(ratio(runs, "Pack/Build/%s/TarnLoad" % w,
                                 "Pack/Build/%s/TarnLoadNthElement" % w))]
        for op in ("QuerySmall", "QueryLarge"):
            cells.append(fmt_ratio(ratio(runs, "Pack/%s/%s/TarnPacked" % (op, w),
                                         "Pack/%s/%s/TarnPackedNthElement" % (op, w))))
        out.append("| %s %s | %s |" % (kind, n, " | ".join(cells)))
    return "\n".join(out)


def packed_times(rows):
    """Times per operation on the four trees of the Pack benchmarks, and
    bytes an entry."""
    trees = ("TarnPacked", "BoostQuadratic4Packed", "TarnOneByOne", "BoostQuadratic4OneByOne")
    builders = ("TarnLoad", "BoostQuadratic4Pack", "TarnOneByOne", "BoostQuadratic4OneByOne")
    out = ["| workload | operation | Tarn packed | Boost q<4,2> packed | Tarn one by one | Boost q<4,2> one by one |",
           "|---|---|---|---|---|---|"]
    found = sorted({tuple(name.split("/")[2:4]) for name in rows
                    if name.startswith("Pack/Build/")},
                   key=lambda w: ({"Uniform": 0, "Drawing": 1, "Counties": 2}.get(w[0], 9),
                                  int(w[1])))
    for kind, n in found:
        if int(n) < 1000000 and kind != "Counties":
            continue
        w = "%s/%s" % (kind, n)

        def cell(name, scale=1.0):
            row = rows.get(name)
            return fmt_time(per_op(row) * scale) if row else ""
        out.append("| %s %s | build (all entries) | %s |" % (kind, n, " | ".join(
            cell("Pack/Build/%s/%s" % (w, b), float(n)) for b in builders)))
        for op, label in (("QuerySmall", "small window"), ("QueryLarge", "large window"),
                          ("Contains", "contains"), ("KNearest1", "k = 1 nearest"),
                          ("KNearest10", "k = 10 nearest")):
            out.append("| %s %s | %s | %s |" % (kind, n, label, " | ".join(
                cell("Pack/%s/%s/%s" % (op, w, t)) for t in trees)))
        out.append("| %s %s | remove (per entry) | %s | %s |  |  |" % (
            kind, n, cell("Pack/RemovePacked/%s/Tarn" % w),
            cell("Pack/RemovePacked/%s/BoostQuadratic4" % w)))
        memory = [rows.get("Pack/Memory/%s/%s" % (w, t), {}).get("bytes_per_entry") for t in trees]
        out.append("| %s %s | bytes an entry | %s |" % (kind, n, " | ".join(
            "%.1f" % m if m else "" for m in memory)))
    return "\n".join(out)


def other_table(rows):
    """Every operation at the large sizes, each peer's median time."""
    out = []
    out.append("| workload | operation | " + " | ".join(PEERS) + " |")
    out.append("|" + "---|" * (len(PEERS) + 2))
    for kind, n in large(rows):
        for op in OPS:
            times = [rows.get("%s/%s/%d/%s" % (op, kind, n, p)) for p in PEERS]
            if not any(times):
                continue
            cells = [fmt_time(per_op(t)) if t else "–" for t in times]
            out.append("| %s %d | %s | %s |" % (kind, n, op, " | ".join(cells)))
    return "\n".join(out)


def growth_table(rows):
    """Per-operation cost at 1e6 over 1e3, beside the growth of the tree's
    height and of the nodes a query visits."""
    out = ["| workload | operation | per-op 1e3 | per-op 1e6 | growth | Boost q<4,2> growth | height 1e3 → 1e6 | nodes entered growth |",
           "|---|---|---|---|---|---|---|---|"]
    for kind in ("Uniform", "Drawing"):
        lo_shape = rows.get("Shape/%s/1000" % kind)
        hi_shape = rows.get("Shape/%s/1000000" % kind)
        for op in OPS:
            a = rows.get("%s/%s/1000/Tarn" % (op, kind))
            b = rows.get("%s/%s/1000000/Tarn" % (op, kind))
            if not (a and b):
                continue
            height = "–"
            visited = "–"
            if lo_shape and hi_shape:
                height = "%d → %d (×%.2f)" % (lo_shape["height"], hi_shape["height"],
                                              hi_shape["height"] / lo_shape["height"])
                key = {"QuerySmall": "visited_small", "QueryLarge": "visited_large",
                       "Contains": "visited_contains"}.get(op)
                if key and lo_shape.get(key):
                    visited = "×%.1f" % (hi_shape[key] / lo_shape[key])
            qa = rows.get("%s/%s/1000/BoostQuadratic4" % (op, kind))
            qb = rows.get("%s/%s/1000000/BoostQuadratic4" % (op, kind))
            boost = "×%.1f" % (per_op(qb) / per_op(qa)) if qa and qb else "–"
            out.append("| %s | %s | %s | %s | ×%.1f | %s | %s | %s |" % (
                kind, op, fmt_time(per_op(a)), fmt_time(per_op(b)), per_op(b) / per_op(a), boost,
                height, visited))
    return "\n".join(out)


def memory_table(rows):
    """Bytes per entry as the heap grows: what the allocator hands out
    (usable size plus its size word), the resident set's growth, and the
    allocations per entry."""
    peers = [p for p in PEERS if any(name.startswith("Memory/") and name.endswith("/" + p)
                                     for name in rows)]
    out = ["| workload | " + " | ".join("%s heap / RSS (allocations)" % p for p in peers) + " |",
           "|" + "---|" * (len(peers) + 1)]
    for kind, n in workloads(rows):
        cells = []
        for p in peers:
            m = rows.get("Memory/%s/%d/%s" % (kind, n, p))
            cells.append("%.0f / %.0f (%.3f)" % (m.get("heap_bytes_per_entry", m["bytes_per_entry"]),
                                                 m.get("rss_bytes_per_entry", 0),
                                                 m["allocations_per_entry"]) if m else "–")
        out.append("| %s %d | %s |" % (kind, n, " | ".join(cells)))
    return "\n".join(out)


def svg_plot(rows, context, path):
    kinds = [k for k in ("Uniform", "Drawing") if any(w[0] == k for w in workloads(rows))]
    panels = [(kind, op) for kind in kinds for op in OPS]
    cols = 3
    pw, ph = 260, 180  # panel size
    ml, mt, gapx, gapy = 70, 50, 80, 60
    nrows = (len(panels) + cols - 1) // cols
    width = ml + cols * (pw + gapx)
    height = mt + nrows * (ph + gapy) + 30
    s = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="11">'
         % (width, height), '<rect width="100%" height="100%" fill="white"/>',
         '<text x="%d" y="20" font-size="14">Time per operation against N (log-log), medians of the run of %s on %s CPUs</text>'
         % (ml, context.get("date", "")[:10], context.get("num_cpus", "?"))]
    for i, p in enumerate(PLOTTED):
        s.append('<rect x="%d" y="32" width="14" height="4" fill="%s"/>' % (ml + i * 170, COLOURS[p]))
        s.append('<text x="%d" y="37">%s</text>' % (ml + i * 170 + 20, p))
    for index, (kind, op) in enumerate(panels):
        x0 = ml + (index % cols) * (pw + gapx)
        y0 = mt + (index // cols) * (ph + gapy) + 10
        series = {}
        for p in PLOTTED:
            pts = []
            for n in (1000, 10000, 100000, 1000000):
                row = rows.get("%s/%s/%d/%s" % (op, kind, n, p))
                if row:
                    pts.append((n, per_op(row)))
            if pts:
                series[p] = pts
        if not series:
            continue
        ys = [t for pts in series.values() for _, t in pts]
        ylo = 10 ** math.floor(math.log10(min(ys)))
        yhi = 10 ** math.ceil(math.log10(max(ys)))
        if yhi <= ylo:
            yhi = ylo * 10

        def px(n):
            return x0 + (math.log10(n) - 3) / 3 * pw

        def py(t):
            return y0 + ph - (math.log10(t) - math.log10(ylo)) / (math.log10(yhi) - math.log10(ylo)) * ph

        s.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#999"/>' % (x0, y0, pw, ph))
        s.append('<text x="%d" y="%d" font-weight="bold">%s, %s</text>' % (x0, y0 - 6, op, kind))
        for e in range(3, 7):
            s.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#eee"/>' % (px(10 ** e), y0, px(10 ** e), y0 + ph))
            s.append('<text x="%.1f" y="%d" text-anchor="middle">N = 1e%d</text>' % (px(10 ** e), y0 + ph + 14, e))
        e = math.log10(ylo)
        while e <= math.log10(yhi) + 1e-9:
            y = py(10 ** e)
            s.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#eee"/>' % (x0, y, x0 + pw, y))
            s.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (x0 - 4, y + 4, fmt_time(10 ** e)))
            e += 1
        for p, pts in series.items():
            d = " ".join("%.1f,%.1f" % (px(n), py(t)) for n, t in pts)
            s.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"/>' % (d, COLOURS[p]))
            for n, t in pts:
                s.append('<circle cx="%.1f" cy="%.1f" r="2.5" fill="%s"/>' % (px(n), py(t), COLOURS[p]))
    s.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(s) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("json", nargs="+", help="one JSON per process")
    parser.add_argument("--svg", help="write the log-log plot here")
    parser.add_argument("--medians", help="write the context and the median rows alone here (a JSON this script reads)")
    parser.add_argument("--machine", help="a text file describing the machine's caches, printed as it is")
    args = parser.parse_args()
    loaded = [load(path) for path in args.json]
    context = loaded[0][0]
    runs = [r for _, r in loaded]
    rows = combine(runs)
    if args.medians:
        keep = ("name", "run_name", "run_type", "aggregate_name", "real_time", "cpu_time", "time_unit",
                "iterations", "per_op", "per_op_range", "hits", "height", "visited_small",
                "visited_large", "visited_contains", "bytes_per_entry", "usable_bytes_per_entry",
                "heap_bytes_per_entry", "rss_bytes_per_entry", "allocations_per_entry")
        slim = {"context": context, "processes": len(runs),
                "benchmarks": [{k: v for k, v in row.items() if k in keep} for row in rows.values()]}
        with open(args.medians, "w") as f:
            json.dump(slim, f, indent=0)
    print("Machine: %s CPUs at %s MHz; run %s; %d process(es)" % (
        context.get("num_cpus"), context.get("mhz_per_cpu"), context.get("date"), len(runs)))
    if args.machine:
        with open(args.machine) as f:
            print("\n```text\n%s```" % f.read())
    print("\nRatios are taken within each process; median over the processes (lowest–highest).")
    print("\nTargets (Tarn / Boost quadratic<4,2>; adaptor / bare tree):\n")
    print(ratio_table(runs, rows))
    print("\nTarn against the peers a user would choose (below 1: Tarn is faster):\n")
    print(peer_table(runs, rows))
    print("\nLevel by level against depth first, and the tree as built against its copy:\n")
    print(layout_table(runs, rows))
    print("\nThe index's maps against their floors:\n")
    print(map_table(runs, rows))
    print("\nThe packed trees (Tarn / peer; in brackets our packed tree / our one-by-one tree):\n")
    print(packed_table(runs, rows))
    print("\nThe packed build's selection against std::nth_element at the equal cut (ours / it):\n")
    print(selection_table(runs, rows))
    print("\nThe packed trees, time per operation (median over the processes):\n")
    print(packed_times(rows))
    print("\nAll operations at the large sizes (median time per operation):\n")
    print(other_table(rows))
    print("\nGrowth from 1e3 to 1e6:\n")
    print(growth_table(rows))
    print("\nMemory per entry, bytes (heap: usable size plus the allocator's size word; RSS growth):\n")
    print(memory_table(rows))
    if args.svg:
        svg_plot(rows, context, args.svg)
        print("\nplot written to %s" % args.svg)
    return 0


if __name__ == "__main__":
    sys.exit(main())
