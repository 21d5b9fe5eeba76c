#!/usr/bin/env python3
"""Holds the README to the programs it documents.

- the options table of `arena` names exactly the options of `arena --help`'s usage text (and
  `--help`, which the usage text does not list);
- the sentence that lists the options of `servicemode` alone names exactly those of
  `servicemode --help`;
- the viewer's scene table names exactly the scenes of `arena --viewer list`;
- every JX_ environment variable the sources read is in the README, and every JX_ name the
  README gives is one the sources read or a CMake setting of the build.

usage: check_readme.py --readme README.md --source-dir DIR --arena PATH --servicemode PATH

Prints each difference and exits 1 when there is one.
"""
import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z-]*")
JX_NAME = re.compile(r"JX_[A-Z0-9_]*[A-Z0-9_]")


def usage_options(program):
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"{program} --help exited {run.returncode}")
    return set(OPTION.findall(run.stdout + run.stderr))


def section(text, heading):
    """The text under a Markdown heading, up to the next heading of the same or a higher level."""
    match = re.search(r"^(#+) " + re.escape(heading) + r"\s*$", text, re.M)
    if not match:
        raise SystemExit(f"README: no heading {heading!r}")
    level = len(match.group(1))
    rest = text[match.end():]
    end = re.search(r"^#{1,%d} " % level, rest, re.M)
    return rest[: end.start()] if end else rest


def table_first_cells(block):
    """The first cell of every row of the Markdown tables in block, without its backticks."""
    cells = []
    for line in block.splitlines():
        if not line.startswith("|") or re.match(r"^\|[-| ]+\|$", line):
            continue
        cells.append(line.split("|")[1].strip())
    return cells[1:] if cells else cells


def differences(label, documented, actual):
    out = []
    for name in sorted(actual - documented):
        out.append(f"{label}: {name} is not in the README")
    for name in sorted(documented - actual):
        out.append(f"{label}: the README names {name}, which the program does not have")
    return out


def source_environment(source_dir):
    """JX_ names read with getenv in the sources, and prefixes (ending in _) built on at run time."""
    names = set()
    pattern = re.compile(r'getenv\("(JX_[A-Z0-9_]+)"\)|"(JX_[A-Z0-9_]+_)"')
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".")) and d != "fuzz_corpus"]
        for name in files:
            if not name.endswith((".cpp", ".h", ".py")):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                for m in pattern.finditer(f.read()):
                    names.add(m.group(1) or m.group(2))
    return names


def cmake_settings(source_dir):
    names = set()
    pattern = re.compile(r"^\s*(?:option|set)\((JX_[A-Z0-9_]+)\b[^)]*", re.M)
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    for m in pattern.finditer(f.read()):
                        if m.group(0).lstrip().startswith("option") or "CACHE" in m.group(0):
                            names.add(m.group(1))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--servicemode", required=True)
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    problems = []

    playing = section(readme, "Playing")
    documented = {OPTION.match(c.strip("`")).group(0) for c in table_first_cells(playing)
                  if OPTION.match(c.strip("`"))}
    problems += differences("arena", documented, usage_options(args.arena) | {"--help"})

    service = section(readme, "Service mode")
    alone = re.search(r"`servicemode` also runs alone(.*?)usage errors", service, re.S)
    if not alone:
        problems.append("servicemode: the README's sentence of its options is missing")
    else:
        problems += differences("servicemode", set(OPTION.findall(alone.group(1))),
                                usage_options(args.servicemode))

    listed = subprocess.run([args.arena, "--viewer", "list"], capture_output=True, text=True,
                            timeout=60)
    if listed.returncode != 0:
        problems.append(f"arena --viewer list exited {listed.returncode}")
    scenes = {line.split()[0] for line in listed.stdout.splitlines() if line.strip()}
    viewer = section(readme, "The viewer")
    tables = viewer.split("\n\n")
    scene_table = next((t for t in tables if t.startswith("| scene |")), "")
    if not scene_table:
        problems.append("viewer: the README's scene table is missing")
    problems += differences("viewer scene",
                            {c.strip("`") for c in table_first_cells(scene_table)}, scenes)

    read = source_environment(args.source_dir)
    prefixes = {n for n in read if n.endswith("_")}
    named = set(JX_NAME.findall(readme))
    for name in sorted(read - prefixes):
        if name not in named:
            problems.append(f"environment: {name} is read by the sources but not in the README")
    for prefix in sorted(prefixes):
        if not any(n.startswith(prefix) and n != prefix for n in named):
            problems.append(f"environment: {prefix}* is read by the sources but not in the README")
    known = read | cmake_settings(args.source_dir)
    for name in sorted(named):
        if name not in known and not any(name.startswith(p) for p in prefixes):
            problems.append(f"README names {name}, which neither the sources read nor the build sets")

    for line in problems:
        print(line)
    if problems:
        return 1
    print("README: options, scenes and environment variables match the programs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
