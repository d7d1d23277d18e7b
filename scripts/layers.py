#!/usr/bin/env python3
"""Checks the layers of the source tree against its own includes.

Every project include is written by its path from the source root
(#include "host/core/Module.h"), so the folder of the including file and
the folder of the included one name two layers. An include is allowed
within a layer and along ALLOWED below; any other fails the check, with the
file and line. Unresolved includes and two headers of one name fail it too.

  python3 scripts/layers.py                 check (CI)
  python3 scripts/layers.py --dot FILE      also write the picture of the
                                            layers as Graphviz dot text
  python3 scripts/layers.py --svg FILE      also render it with Graphviz's
                                            dot (docs/layers.svg)

Run from anywhere inside the repository; reads the files git tracks.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys

# What each layer may include besides itself. Tests, benchmarks and scripts
# may include anything and are left out of the picture.
ALLOWED = {
    "sdk": set(),
    "plugin/dsp": {"sdk"},
    "plugin": {"sdk", "plugin/dsp"},
    "host/reference": {"sdk"},
    "host/core": {"sdk", "host/reference"},
    "host/inspect": {"sdk", "host/reference", "host/core"},
    "host/patch": {"sdk", "host/reference", "host/core"},
    "host/render": {"sdk", "host/reference", "host/core", "host/patch"},
    "host/validate": {"sdk", "host/reference", "host/core"},
    "host/play": {"sdk", "host/reference", "host/core", "host/patch", "host/render"},
    "host/tool": {"sdk", "host/reference", "host/core", "host/inspect", "host/patch",
                  "host/render", "host/play", "host/validate"},
}
UNRESTRICTED = ("tests", "bench", "scripts")
SOURCES = (".h", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer a file belongs to: the longest layer folder holding it."""
    best = None
    for layer in list(ALLOWED) + list(UNRESTRICTED):
        if path.startswith(layer + "/") and (best is None or len(layer) > len(best)):
            best = layer
    return best


def tracked_sources(root):
    out = subprocess.run(["git", "ls-files"], cwd=root, check=True, capture_output=True,
                         text=True).stdout.split("\n")
    return sorted(p for p in out if p.endswith(SOURCES))


def read_includes(root, files):
    """(file, line number, included path) for every quoted include."""
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match:
                    yield path, number, match.group(1)


def check(root):
    """The layer edges seen, and every broken rule as a message."""
    files = tracked_sources(root)
    known = set(files)
    edges = collections.Counter()
    problems = []
    for path, number, included in read_includes(root, files):
        where = f"{path}:{number}: {included}"
        if included not in known:
            problems.append(f"{where}: not a file of the tree (include by path from the root)")
            continue
        source, target = layer_of(path), layer_of(included)
        if source is None:
            problems.append(f"{where}: {path} is in no layer (add its folder to ALLOWED)")
            continue
        if source in UNRESTRICTED or source == target:
            continue
        if target not in ALLOWED[source]:
            problems.append(f"{where}: {source} may not include {target or 'an unlayered file'}")
            continue
        edges[(source, target)] += 1
    names = collections.defaultdict(list)
    for path in files:
        if path.endswith(".h"):
            names[os.path.basename(path)].append(path)
    for name, paths in sorted(names.items()):
        if len(paths) > 1:
            problems.append(f"headers share the name {name}: {', '.join(paths)}")
    return edges, problems


def dot_text(edges):
    """The layers and the includes between them, dependencies below."""
    lines = [
        "// Drawn by scripts/layers.py from the tree's includes; an arrow runs from",
        "// a layer to one it includes.",
        "digraph layers {",
        "  rankdir=BT;",
        '  node [shape=box, style="rounded,filled", fillcolor="#eef3fa", fontname="Helvetica"];',
        '  edge [color="#4a6a9a"];',
    ]
    for layer in ALLOWED:
        lines.append(f'  "{layer}";')
    for (source, target), count in sorted(edges.items()):
        noun = "include" if count == 1 else "includes"
        lines.append(f'  "{source}" -> "{target}" [tooltip="{count} {noun}"];')
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dot", help="write the picture as Graphviz dot text")
    parser.add_argument("--svg", help="render the picture with Graphviz's dot")
    args = parser.parse_args()
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True,
                          capture_output=True, text=True).stdout.strip()
    edges, problems = check(root)
    text = dot_text(edges)
    if args.dot:
        with open(args.dot, "w", encoding="utf-8") as out:
            out.write(text)
    if args.svg:
        if shutil.which("dot") is None:
            sys.exit("--svg needs Graphviz's dot (Debian package graphviz)")
        subprocess.run(["dot", "-Tsvg", "-o", args.svg], input=text, text=True, check=True)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layers: {len(problems)} problem(s)")
        return 1
    print(f"layers: {sum(edges.values())} includes between {len(ALLOWED)} layers, all in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
