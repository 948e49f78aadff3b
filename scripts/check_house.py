#!/usr/bin/env python3
"""Checks the house against its map, from the files git holds (never the build folders):

- every folder that holds code is named in ARCHITECTURE.md by its path (a `ui` folder is named by
  the rule that window code lives in its folder's ui/; a test folder by the code folder it
  mirrors);
- no library needs another that needs it back: the folders' #include lines, each folder (and its
  ui/) a library, form no cycle.

Prints what is wrong and exits 1; prints one line and exits 0 when nothing is.
"""
import os
import re
import subprocess
import sys

CODE = (".cpp", ".h", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                          check=True).stdout.strip()
    os.chdir(root)
    files = [f for f in subprocess.run(["git", "ls-files"], capture_output=True, text=True,
                                       check=True).stdout.splitlines() if f.endswith(CODE)]
    with open("ARCHITECTURE.md", encoding="utf-8") as f:
        the_map = f.read()
    problems = []

    folders = sorted({os.path.dirname(f) for f in files if os.path.dirname(f)})

    def named(folder):
        if folder in the_map or os.path.basename(folder) == "ui":
            return True
        # A test folder mirrors the code folder of the same path.
        return folder.startswith("tests/") and named(folder[len("tests/"):])

    for folder in folders:
        if not named(folder):
            problems.append(f"the map does not name the code folder {folder}")

    # Library edges from the includes of every file git holds.
    known = set(folders)
    edges = {}
    for f in files:
        here = os.path.dirname(f)
        try:
            with open(f, encoding="utf-8", errors="replace") as src:
                text = src.read()
        except OSError:
            continue
        for inc in INCLUDE.findall(text):
            there = os.path.dirname(inc)
            if there in known and there != here:
                edges.setdefault(here, set()).add(there)

    # Every cycle's folders, by a depth-first walk (Tarjan's strongly connected components).
    index, low, stack, on, comps = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    for comp in comps:
        inner = [f"{a} -> {b}" for a in comp for b in sorted(edges.get(a, ())) if b in comp]
        problems.append("libraries that need each other: " + "; ".join(inner))

    for p in problems:
        print("check-house: " + p)
    if problems:
        return 1
    print(f"check-house: {len(folders)} code folders, all named in the map; no library cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
