#!/usr/bin/python3
"""Turns the measurements of bench/run.sh into one Markdown report on standard output.

  report.py LOGS [README...]

The report also goes into each README: between the lines START_MARK and END_MARK, or
in place of the line PLACEHOLDER the first time, its headings below the section's.

LOGS holds what run.sh left: context.txt (lines "key<TAB>value" about the run; notes
are separated by "|"),
rows.tsv (one line per measured command: mode, id, name, copies, footprint MiB, note),
resize.json and sizes.json (hyperfine exports) and MODE-ID.time (GNU time lines
"wall user system maxrss-KiB", one per execution, warmup included).
"""

import json
import os
import statistics
import sys

OURS = "TavroImageResizer"
GOALS = [
    # (title, mode, our id, peer id, measure, limit)
    ("Resize wall time, ours / GNU parallel + vips resize", "resize", "ours", "vips-parallel",
     "wall", 0.5),
    ("Resize CPU time, ours / sequential Pillow", "resize", "ours", "pillow", "cpu", 0.75),
    # The goal is set against identify -ping run once per file; the batched form, which
    # shares one process start-up among all files, is shown beside it.
    ("Size query wall time, ours / identify -ping per file", "sizes", "ours",
     "identify-each", "wall", 0.25),
    ("Size query wall time, ours / identify -ping batched (for reference)", "sizes", "ours",
     "identify-batched", "wall", 0.25),
]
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
    path = os.path.join(logs, f"{mode}.json")
    if not os.path.isfile(path):
        return {}
    with open(path) as export:
        results = json.load(export)["results"]
    return {r["command"]: r for r in results}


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
    interval slips through; it can never be below the peak of the largest process."""
    try:
        sampled = float(row["footprint"])
    except ValueError:
        return row["footprint"]
    return number(max(sampled, rss or 0), 0)


def measure(logs, row, timings):
    result = timings.get(row["name"])
    if result is None:
        return None
    return {
        "wall": result["mean"],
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


def table(logs, rows, mode, timings, copies):
    heading = ("| tool | wall s | ± s | CPU s (user+sys) | peak RSS MiB, largest process "
               "| peak MiB, all processes |")
    rule = "| --- | ---: | ---: | ---: | ---: | ---: |"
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
            cells = [name, "–", "–", "–", "–", "–"]
        else:
            cells = [name, number(m["wall"]), number(m["stddev"]), number(m["cpu"]),
                     number(m["rss"], 0), footprint(row, m["rss"])]
        if copies:
            cells.append(row["copies"])
        out.append("| " + " | ".join(cells) + " |")
    return out, figures


def main():
    logs = sys.argv[1]
    context = read_context(logs)
    rows = read_rows(logs)
    lines = [
        "# Benchmark: latest run",
        "",
        f"Run {context.get('date', '?')} on {context.get('machine', '?')} (load average "
        f"{context.get('load', '?')} at the start), TavroImageResizer at commit "
        f"{context.get('commit', '?')}.",
        f"Tree: {context.get('tree', '?')}.",
        f"Timing with hyperfine: {context.get('warmup', '1')} warmup run and {context.get('runs', '?')} "
        "timed runs per command (the size query at least 10): mean wall time, its standard "
        "deviation, mean CPU time with child processes. Peak memory of the largest process "
        "(GNU time) and of all processes together (sampled); bench/README.md says how.",
        f"Tools: {context.get('versions', '?')}.",
        "",
        "## Resize to 50%",
        "",
    ]
    out, resize = table(logs, rows, "resize", read_hyperfine(logs, "resize"), True)
    lines += out
    lines += ["", "## Size query", ""]
    out, sizes = table(logs, rows, "sizes", read_hyperfine(logs, "sizes"), False)
    lines += out
    figures = {"resize": resize, "sizes": sizes}

    lines += ["", "## Goals", "",
              "| goal | peer | ours at most | ours | ratio | target | met |",
              "| --- | ---: | ---: | ---: | ---: | ---: | --- |"]
    for title, mode, ours, peer, key, limit in GOALS:
        a, b = figures[mode].get(ours), figures[mode].get(peer)
        unit = " s"
        cells = [title, "–", "–", "–", "not measured", f"≤ {limit:.2f}", "–"]
        if b is not None:
            cells[1] = number(b[key]) + unit
            cells[2] = number(b[key] * limit) + unit
        if a is not None:
            cells[3] = number(a[key]) + unit
        if a is not None and b is not None and b[key]:
            ratio = a[key] / b[key]
            cells[4], cells[6] = f"{ratio:.2f}", "yes" if ratio <= limit else "no"
        lines.append("| " + " | ".join(cells) + " |")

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
        lines += ["", "Notes:"] + [f"- {n}" for n in notes]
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
