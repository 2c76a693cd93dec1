#!/usr/bin/env python3
"""Shrinks recorded trees that the engine lays out differently from the browser.

    tools/layout-fixtures/reduce.py OUTDIR CATEGORY [NAME ...] > reduced.json

takes the mismatching trees of OUTDIR/<CATEGORY>.json (those named, or all)
and repeatedly drops a subtree, a property or a measured content while the
engine still disagrees with the browser, recording every candidate of a round
in one browser run. Prints the reduced cases, one a line, with the engine's
complaint beside each."""

import copy
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import match_rate  # noqa: E402
import record  # noqa: E402


def nodes(tree, path=()):
    yield path, tree
    for i, c in enumerate(tree.get("children", [])):
        yield from nodes(c, path + (i,))


def at(tree, path):
    for i in path:
        tree = tree["children"][i]
    return tree


def edits(tree):
    """Every single cut: a subtree, a property or a measured content."""
    out = []
    for path, n in nodes(tree):
        for i in range(len(n.get("children", []))):
            out.append(("child", path, i))
    for path, n in nodes(tree):
        for key in n.get("style", {}):
            out.append(("style", path, key))
        if "measure" in n:
            out.append(("measure", path, None))
    return out


def apply(tree, cuts):
    """The tree without `cuts`; properties go first, then subtrees from the
    last one back, so that the paths of the others stay valid."""
    t = copy.deepcopy(tree)
    for kind, path, key in cuts:
        if kind == "style":
            del at(t, path)["style"][key]
        elif kind == "measure":
            del at(t, path)["measure"]
    for kind, path, i in sorted((c for c in cuts if c[0] == "child"), key=lambda c: c[1] + (c[2],), reverse=True):
        node = at(t, path)
        del node["children"][i]
        if not node["children"]:
            del node["children"]
    return t


def failures(cases):
    """Names of the cases the engine gets wrong, with the first complaint."""
    with tempfile.TemporaryDirectory() as d:
        (pathlib.Path(d) / "r.json").write_text(json.dumps(cases))
        env = dict(os.environ, LAYOUT_FIXTURES=d)
        run = subprocess.run([str(match_rate.BINARY), "--gtest_filter=Recorded/*", "--gtest_brief=1"], env=env,
                             capture_output=True, text=True)
    out, last = {}, []
    for line in run.stdout.splitlines():
        if line.startswith("box "):
            last.append(line)
        m = re.match(r"\[  FAILED  \] Recorded/BrowserFixture\.MatchesBrowser/r_(\S+),", line)
        if m:
            out[m.group(1)] = last[:3]
            last = []
    return out


def main():
    out, category = pathlib.Path(sys.argv[1]), sys.argv[2]
    wanted = set(sys.argv[3:])
    cases = json.loads((out / f"{category}.json").read_text())
    if wanted:
        cases = [c for c in cases if c["name"] in wanted]
    bad = failures([dict(c, name=re.sub(r"[^A-Za-z0-9]", "_", c["name"])) for c in cases])
    current = {re.sub(r"[^A-Za-z0-9]", "_", c["name"]): c for c in cases}
    current = {k: v for k, v in current.items() if k in bad}
    notes = {k: bad[k] for k in current}
    active = set(current)
    combined = {}
    while active:
        # Each round tries every single cut, and before them all the cuts that
        # kept the fault in the round before, at once.
        trial, bases = [], {}
        for name in sorted(active):
            c = current[name]
            bases[name] = c["tree"]
            cuts = edits(c["tree"])
            trees = [apply(c["tree"], [e]) for e in cuts]
            if name in combined:
                trees.insert(0, combined.pop(name))
                cuts.insert(0, None)
            for j, t in enumerate(trees):
                trial.append({"name": f"{name}__{j}", "viewport": c["viewport"], "tree": t, "cut": cuts[j]})
        rects = record.chromium(record.page(trial))
        for t, r in zip(trial, rects):
            t["expected"] = [[round(v, 4) for v in b] for b in r]
        failed = failures([{k: v for k, v in t.items() if k != "cut"} for t in trial])
        taken, kept = {}, {}
        for t in trial:
            name = t["name"].rsplit("__", 1)[0]
            if t["name"] not in failed or taken.get(name, {}).get("cut", 0) is None:
                continue
            if name not in taken:
                taken[name] = t
            if t["cut"] is not None:
                kept.setdefault(name, []).append(t["cut"])
        for name, t in taken.items():
            current[name] = {"name": name, "viewport": t["viewport"], "tree": t["tree"], "expected": t["expected"]}
            notes[name] = failed[t["name"]]
            if t["cut"] is not None and len(kept.get(name, [])) > 1:
                combined[name] = apply(bases[name], kept[name])
        active = set(taken)
        print(f"round: {len(taken)} shrunk", file=sys.stderr)
    for name, c in current.items():
        print(json.dumps(c["tree"]))
        for line in notes[name]:
            print("    " + line)


if __name__ == "__main__":
    main()
