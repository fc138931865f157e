#!/usr/bin/python3
"""Turns the measurements of bench/run.sh into one Markdown report on standard output.

  report.py LOGS [README...]

The report also goes into each README: between the lines START_MARK and END_MARK, or
in place of the line PLACEHOLDER the first time, its headings below the section's.

LOGS holds what run.sh left: context.txt (lines "key<TAB>value" about the run; notes
are separated by "|"),
rows.tsv (one line per measured command: mode, id, name, copies, footprint MiB or empty,
note; modes resize-TREE, fit-TREE, sizes-TREE, scaling and memory), MODE.GROUP.json
(hyperfine exports, startup among them), MODE-ID.time (GNU time lines "wall user system
maxrss-KiB", one per execution, warmup included) and shares.tsv (perf's share of each
shared object in our CPU time while fitting as WebP: tree, object, percent).
"""

import glob
import json
import os
import statistics
import sys

OURS = "TavroImageResizer"
TREES = {"photos": "photo tree", "small": "small-image tree"}
# The peers that use every core; the resize goal is set against the fastest of them.
ALL_CORE = ("vipsthumbnail-parallel", "vips-parallel", "pillow-pool")
# The WebP fit: ours at most the fastest all-core peer's wall time.
FIT_WALL = 1.0
# Limits of the goals, as the largest ratio ours / peer.
RESIZE_WALL, RESIZE_CPU, SIZES_WALL, SIZES_CPU = 0.5, 0.5, 0.25, 1.0
SCALING = 0.1  # wall on all cores / wall on one: a speed-up of at least 10 times
STARTUP = 0.5
# Start-up against a C program that decodes the image with libjpeg-turbo.
STARTUP_C = 3.0
STARTUP_C_NAME = "C program, libjpeg-turbo decode (jpeg-size.c)"
# "Within a few times" the peak of a single large image.
MEMORY_LIMIT = 5.0
START_MARK = "<!-- Latest benchmark results, written by bench/run.sh. -->"
END_MARK = "<!-- End of the benchmark results. -->"
PLACEHOLDER = "<!-- The benchmark table goes here. -->"


def read_context(logs):
    context = {}
    with open(os.path.join(logs, "context.txt")) as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("\t")
            context[key] = value
    return context


def read_rows(logs):
    rows = []
    with open(os.path.join(logs, "rows.tsv")) as lines:
        for line in lines:
            mode, ident, name, copies, footprint, note = line.rstrip("\n").split("\t")
            rows.append({"mode": mode, "id": ident, "name": name, "copies": copies,
                         "footprint": footprint, "note": note})
    return rows


def read_hyperfine(logs, mode):
    """The results of every hyperfine run of the mode (MODE.GROUP.json), by name."""
    results = {}
    for path in sorted(glob.glob(os.path.join(logs, f"{mode}.*.json"))):
        with open(path) as export:
            results.update({r["command"]: r for r in json.load(export)["results"]})
    return results


def read_time(logs, ident):
    path = os.path.join(logs, f"{ident}.time")
    runs = []
    if os.path.isfile(path):
        with open(path) as lines:
            for line in lines:
                fields = line.split()
                # GNU time prepends "Command exited with non-zero status N" on failure.
                if len(fields) == 4 and all(f.replace(".", "", 1).isdigit() for f in fields):
                    runs.append([float(f) for f in fields])
    return runs


def peak_rss(logs, row):
    runs = read_time(logs, f"{row['mode']}-{row['id']}")
    return max(r[3] for r in runs) / 1024 if runs else None


def footprint(row, rss):
    """The sampled peak of all processes, which a command shorter than the sampling
    interval slips through; it can never be below the peak of the largest process.
    Commands that run one process at a time are not sampled: their figure is that peak."""
    try:
        sampled = float(row["footprint"])
    except ValueError:
        return row["footprint"] or number(rss, 0)
    return number(max(sampled, rss or 0), 0)


def measure(logs, row, timings):
    result = timings.get(row["name"])
    if result is None:
        return None
    return {
        "name": row["name"],
        "wall": result["mean"],
        "median": result["median"],
        "min": result["min"],
        "runs": len(result["times"]),
        "stddev": result.get("stddev"),
        "cpu": result["user"] + result["system"],
        "rss": peak_rss(logs, row),
    }


def number(value, digits=None):
    """Two decimals, three below one (a size query takes milliseconds)."""
    if value is None:
        return "–"
    if digits is None:
        digits = 3 if abs(value) < 1 else 2
    return f"{value:.{digits}f}"


def table(logs, rows, mode, copies):
    timings = read_hyperfine(logs, mode)
    heading = ("| tool | runs | wall s | ± s | CPU s (user+sys) | peak RSS MiB, largest process "
               "| peak MiB, all processes |")
    rule = "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"
    if copies:
        heading, rule = heading + " copies |", rule + " ---: |"
    out, figures = [heading, rule], {}
    for row in rows:
        if row["mode"] != mode:
            continue
        m = measure(logs, row, timings)
        figures[row["id"]] = m
        name = row["name"] + (f" ({row['note']})" if row["note"] else "")
        if m is None:
            cells = [name, "–", "–", "–", "–", "–", "–"]
        else:
            cells = [name, str(m["runs"]), number(m["wall"]),
                     number(m["stddev"]) if m["runs"] > 1 else "–", number(m["cpu"]),
                     number(m["rss"], 0), footprint(row, m["rss"])]
        if copies:
            cells.append(row["copies"])
        out.append("| " + " | ".join(cells) + " |")
    return out, figures


def scaling_table(logs, rows, cores, all_cores):
    """The taskset runs, then our resize of the small tree above on all cores."""
    timings = read_hyperfine(logs, "scaling")
    out = ["| cores | runs | wall s | ± s | CPU s (user+sys) | speed-up over one core | copies |",
           "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    figures, one = [], None
    ours = [r for r in rows if r["mode"] == "resize-small" and r["id"] == "ours"]
    for row in [r for r in rows if r["mode"] == "scaling"] + ours:
        m = measure(logs, row, timings) if row["mode"] == "scaling" else all_cores
        if m is None:
            continue
        if row["mode"] != "scaling":
            row = dict(row, name=f"all {cores} (the resize above)")
            m = dict(m, name=f"all {cores} cores")
        figures.append(m)
        one = one or m["wall"]
        out.append(f"| {row['name']} | {m['runs']} | {number(m['wall'])} | "
                   f"{number(m['stddev']) if m['runs'] > 1 else '–'} | {number(m['cpu'])} | "
                   f"{one / m['wall']:.1f} | {row['copies']} |")
    return out, figures


def startup_table(logs):
    timings = read_hyperfine(logs, "startup")
    out = ["| command | runs | median ms | mean ms | ± ms | min ms | CPU ms (user+sys) |",
           "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for name, r in timings.items():
        out.append(f"| {name} | {len(r['times'])} | {r['median'] * 1e3:.1f} | "
                   f"{r['mean'] * 1e3:.1f} | {r['stddev'] * 1e3:.1f} | {r['min'] * 1e3:.1f} | "
                   f"{(r['user'] + r['system']) * 1e3:.1f} |")
    return out, timings


def read_shares(logs):
    """{tree: [(shared object, percent)]}, largest first."""
    shares = {}
    path = os.path.join(logs, "shares.tsv")
    if os.path.isfile(path):
        with open(path) as lines:
            for line in lines:
                tree, dso, percent = line.rstrip("\n").split("\t")
                shares.setdefault(tree, []).append((dso, float(percent)))
    for entries in shares.values():
        entries.sort(key=lambda entry: -entry[1])
    return shares


def shares_table(shares):
    """libwebp's share on each tree, and the five largest objects."""
    out = ["| tree | libwebp | largest shares of our CPU time |", "| --- | ---: | --- |"]
    for tree, entries in shares.items():
        webp = sum(p for dso, p in entries if dso.startswith(("libwebp", "libsharpyuv")))
        top = ", ".join(f"{dso} {p:.1f}%" for dso, p in entries[:5])
        out.append(f"| {TREES.get(tree, tree)} | {webp:.1f}% | {top} |")
    return out


def fastest_peer(figures):
    """The all-core peer of least wall time among a table's figures, and its name."""
    peers = [figures[p] for p in ALL_CORE if figures.get(p)]
    fastest = min(peers, key=lambda m: m["wall"]) if peers else None
    return fastest, fastest["name"] if fastest else "none measured"


def goal_row(title, ours, peer, key, limit, unit=" s"):
    cells = [title, "–", "–", "–", "not measured", f"≤ {limit:.2f}", "–"]
    scale, digits = (1e3, 1) if unit == " ms" else (1, None)
    if peer is not None:
        cells[1] = number(peer[key] * scale, digits) + unit
        cells[2] = number(peer[key] * limit * scale, digits) + unit
    if ours is not None:
        cells[3] = number(ours[key] * scale, digits) + unit
    if ours is not None and peer is not None and peer[key]:
        ratio = ours[key] / peer[key]
        cells[4], cells[6] = f"{ratio:.2f}", "yes" if ratio <= limit else "no"
    return "| " + " | ".join(cells) + " |"


def main():
    logs = sys.argv[1]
    context = read_context(logs)
    rows = read_rows(logs)
    trees = [t for t in TREES if any(r["mode"] == f"resize-{t}" for r in rows)]
    minutes = int(context.get("duration", "0")) / 60
    lines = [
        "# Benchmark: latest run",
        "",
        f"Run {context.get('date', '?')} on {context.get('machine', '?')}, load average "
        f"{context.get('load', '?')} at the start and {context.get('load-end', '?')} at the end; "
        f"TavroImageResizer at commit {context.get('commit', '?')}. The whole run took "
        f"{minutes:.0f} minutes.",
        "",
    ]
    for tree in trees:
        lines.append(f"- {TREES[tree].capitalize()}: {context.get('tree-' + tree, '?')}.")
    lines += [
        "",
        f"Timing with hyperfine: {context.get('warmup', '1')} warmup run and "
        f"{context.get('runs', '?')} timed runs per command, the commands that take tens of "
        f"seconds {context.get('slow-runs', '?')} run without warmup, the size query at "
        "least 10: mean wall time, its standard deviation, mean CPU time with child "
        "processes. Peak memory of the largest process (GNU time) and of all processes "
        "together (sampled, for the commands that run several at once); bench/README.md "
        "says how.",
        f"Tools: {context.get('versions', '?')}.",
    ]
    figures = {}
    for tree in trees:
        lines += ["", f"## Resize to 50%, {TREES[tree]}", ""]
        out, figures[f"resize-{tree}"] = table(logs, rows, f"resize-{tree}", True)
        lines += out
        if any(r["mode"] == f"fit-{tree}" for r in rows):
            lines += ["", f"## Fit within {context.get('fit-' + tree, '?')} as WebP "
                      f"({context.get('webp', '?')}), {TREES[tree]}", ""]
            out, figures[f"fit-{tree}"] = table(logs, rows, f"fit-{tree}", True)
            lines += out
        lines += ["", f"## Size query, {TREES[tree]}", ""]
        out, figures[f"sizes-{tree}"] = table(logs, rows, f"sizes-{tree}", False)
        lines += out
    scaling = []
    if any(r["mode"] == "scaling" for r in rows):
        lines += ["", "## Resize of the small-image tree on 1 to all cores", ""]
        out, scaling = scaling_table(logs, rows, context.get("cores", "?"),
                                     figures.get("resize-small", {}).get("ours"))
        lines += out
    shares = read_shares(logs)
    if shares:
        lines += ["", "## Our CPU time while fitting as WebP, by library", "",
                  "perf, sampling the CPU clock over one more run of ours with `--fit --format "
                  "webp` on each tree, its worker processes included: the share of the "
                  "samples in each shared object (the kernel's as `[kernel.kallsyms]`).", ""]
        lines += shares_table(shares)
    lines += ["", "## Start-up: our size query on a folder with one small image", ""]
    out, startup = startup_table(logs)
    lines += out

    lines += ["", "## Goals", "",
              "| goal | peer | ours at most | ours | ratio | target | met |",
              "| --- | ---: | ---: | ---: | ---: | ---: | --- |"]
    for tree in trees:
        resize, sizes = figures[f"resize-{tree}"], figures[f"sizes-{tree}"]
        fastest, name = fastest_peer(resize)
        ours = resize.get("ours")
        lines += [
            goal_row(f"Resize wall time, {TREES[tree]}: ours / fastest all-core peer ({name})",
                     ours, fastest, "wall", RESIZE_WALL),
            goal_row(f"Resize CPU time, {TREES[tree]}: ours / Pillow script, one process",
                     ours, resize.get("pillow"), "cpu", RESIZE_CPU),
        ]
        fit = figures.get(f"fit-{tree}")
        if fit:
            fastest, name = fastest_peer(fit)
            lines.append(goal_row(
                f"Fit as WebP wall time, {TREES[tree]}: ours / fastest all-core peer ({name})",
                fit.get("ours"), fastest, "wall", FIT_WALL))
        lines += [
            goal_row(f"Size query wall time, {TREES[tree]}: ours / identify -ping, one process",
                     sizes.get("ours"), sizes.get("identify-batched"), "wall", SIZES_WALL),
            goal_row(f"Size query CPU time, {TREES[tree]}: ours / identify -ping, one process",
                     sizes.get("ours"), sizes.get("identify-batched"), "cpu", SIZES_CPU),
        ]
    if len(scaling) > 1:
        lines.append(goal_row(
            f"Resize wall time, small-image tree: {scaling[-1]['name']} / taskset -c 0 "
            f"(a speed-up of at least {1 / SCALING:.0f} times)",
            scaling[-1], scaling[0], "wall", SCALING))
    ours = next((r for n, r in startup.items() if n.startswith(OURS) and "VIPSHOME" not in n),
                None)
    lines.append(goal_row("Start-up, median: ours / vipsheader on the image", ours,
                          startup.get("vipsheader"), "median", STARTUP, " ms"))
    lines.append(goal_row("Start-up, median: ours / a C program decoding the image with "
                          "libjpeg-turbo", ours, startup.get(STARTUP_C_NAME), "median",
                          STARTUP_C, " ms"))

    memory = [r for r in rows if r["mode"] == "memory"]
    lines += ["", "## Peak memory over many files", ""]
    if len(memory) == 2:
        peaks = {}
        lines += ["| run | images | wall s | peak RSS MiB | peak MiB, all processes |",
                  "| --- | ---: | ---: | ---: | ---: |"]
        for row in memory:
            runs = read_time(logs, f"memory-{row['id']}")
            peaks[row["id"]] = peak_rss(logs, row)
            wall = statistics.mean(r[0] for r in runs) if runs else None
            lines.append(f"| {row['name']} | {row['copies']} | {number(wall)} "
                         f"| {number(peaks[row['id']], 0)} "
                         f"| {footprint(row, peaks[row['id']])} |")
        one, many = peaks.get("one"), peaks.get("many")
        if one and many:
            ratio = many / one
            lines += ["", f"Peak RSS over the 2,000-file tree is {ratio:.2f} times that of the "
                      f"single large image (target: within a few times, ≤ {MEMORY_LIMIT:.0f}: "
                      f"{'met' if ratio <= MEMORY_LIMIT else 'not met'})."]
    else:
        lines.append("Not measured: " + context.get("memory-note", "our resize mode did not run")
                     + ".")
    notes = [n for n in context.get("notes", "").split("|") if n]
    if notes:
        lines += ["", "Notes:", ""] + [f"- {n}" for n in notes]
    print("\n".join(lines))
    for readme in sys.argv[2:]:
        splice(readme, lines)


def section_level(text):
    """The level of the last heading in text, fenced code blocks left out."""
    level, fenced = 0, False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
    return level


def splice(readme, lines):
    with open(readme) as text:
        content = text.read()
    start, end = content.find(START_MARK), content.find(END_MARK)
    if 0 <= start < end:
        before, after = content[:start], content[end + len(END_MARK):]
    elif PLACEHOLDER in content:
        before, _, after = content.partition(PLACEHOLDER)
    else:
        sys.exit(f"report: {readme} has neither {PLACEHOLDER} nor {START_MARK}")
    shift = "#" * section_level(before)
    body = [shift + line if line.startswith("#") else line for line in lines]
    with open(readme, "w") as text:
        text.write(before + START_MARK + "\n" + "\n".join(body) + "\n" + END_MARK + after)


if __name__ == "__main__":
    main()
