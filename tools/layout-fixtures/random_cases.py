#!/usr/bin/env python3
"""Random trees for differential runs against the browser.

    tools/layout-fixtures/random_cases.py [--tame] [--grid] SEED COUNT OUTDIR
    LAYOUT_FIXTURES=OUTDIR build/platform/layout/layout_test

writes OUTDIR/random.json recorded like the committed fixtures. Cases that
show a fault are worth adding to gen_cases.py by hand.

The committed random_flex.json and random_grid.json hold the first 80 and 60
cases of `--tame 2 300` and `--grid 3 200` that the engine matched when they
were recorded, kept to catch regressions."""

import json
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import record  # noqa: E402


def length(r, allow_auto=True, percent=True):
    k = r.random()
    if allow_auto and k < 0.45:
        return "auto"
    if percent and k < 0.6:
        return f"{r.choice([10, 25, 50, 100])}%"
    return f"{r.choice([0, 5, 10, 20, 30, 45, 60, 80, 120])}px"


TAME = False  # --tame: only what the toolkit's views commonly set


def node(r, depth):
    s = {}
    if r.random() < 0.5:
        s["width"] = length(r)
    if r.random() < 0.4:
        s["height"] = length(r)
    if r.random() < 0.15:
        s["min-width"] = length(r, percent=False)
    if r.random() < 0.15:
        s["max-width"] = length(r, allow_auto=False, percent=False)
    if r.random() < 0.1:
        s["min-height"] = length(r, percent=False)
    if r.random() < 0.1:
        s["max-height"] = length(r, allow_auto=False, percent=False)
    if r.random() < 0.3:
        s["padding"] = " ".join(f"{r.choice([0, 2, 5, 8])}px" for _ in range(4))
    if r.random() < 0.2:
        s["border"] = f"{r.choice([1, 3])}px"
    if r.random() < 0.3:
        s["margin"] = " ".join(r.choice(["0", "4px", "10px"] if TAME else ["0", "4px", "10px", "auto", "-3px"])
                               for _ in range(4))
    if r.random() < 0.4:
        s["flex-grow"] = str(r.choice([0, 1, 2]))
    if r.random() < 0.3:
        s["flex-shrink"] = str(r.choice([0, 1, 3]))
    if r.random() < 0.25:
        s["flex-basis"] = length(r)
    if r.random() < 0.2:
        s["align-self"] = r.choice(["flex-start", "flex-end", "center", "stretch"])
    if not TAME and r.random() < 0.05:
        s["overflow"] = "hidden"
    if not TAME and r.random() < 0.05:
        s["aspect-ratio"] = r.choice(["1", "2", "1 / 2"])
    n = {"style": s}
    if depth < 3 and r.random() < 0.6:
        if r.random() < 0.6:
            s["flex-direction"] = r.choice(["row", "column", "row-reverse", "column-reverse"])
        if r.random() < 0.3:
            s["flex-wrap"] = r.choice(["wrap", "wrap-reverse"])
        if r.random() < 0.4:
            s["justify-content"] = r.choice(["flex-start", "flex-end", "center", "space-between", "space-around",
                                             "space-evenly"])
        if r.random() < 0.4:
            s["align-items"] = r.choice(["flex-start", "flex-end", "center", "stretch"])
        if r.random() < 0.2:
            s["align-content"] = r.choice(["flex-start", "center", "stretch", "space-between"])
        if r.random() < 0.3:
            s["gap"] = f"{r.choice([0, 3, 8])}px {r.choice([0, 3, 8])}px"
        n["children"] = [node(r, depth + 1) for _ in range(r.randint(1, 4))]
        if r.random() < 0.1:
            n["children"].append({"style": {"position": "absolute", "left": length(r, percent=False),
                                            "top": "5px", "width": length(r)}})
    elif r.random() < 0.5:
        n["measure"] = {"count": r.randint(1, 8), "w": r.choice([10, 20, 30]), "h": r.choice([10, 16])}
    return n


def track(r):
    return r.choice(["40px", "1fr", "2fr", "auto", "min-content", "max-content", "25%", "minmax(20px, 1fr)",
                     "minmax(0, 1fr)", "minmax(30px, auto)"])


def grid(r):
    """A grid container of random tracks with a few placed and auto-placed items."""
    s = {"display": "grid", "grid-template-columns": " ".join(track(r) for _ in range(r.randint(1, 4)))}
    if r.random() < 0.5:
        s["grid-template-rows"] = " ".join(track(r) for _ in range(r.randint(1, 3)))
    if r.random() < 0.5:
        s["width"] = length(r, percent=False)
    if r.random() < 0.3:
        s["height"] = length(r, percent=False)
    if r.random() < 0.4:
        s["gap"] = f"{r.choice([0, 4, 10])}px {r.choice([0, 4, 10])}px"
    if r.random() < 0.3:
        s["padding"] = f"{r.choice([0, 3, 7])}px"
    for key in ("justify-items", "align-items"):
        if r.random() < 0.3:
            s[key] = r.choice(["start", "end", "center", "stretch"])
    kids = []
    for _ in range(r.randint(1, 7)):
        k = {}
        if r.random() < 0.3:
            k["grid-column"] = r.choice(["1", "2", "span 2", "1 / 3", "-1", "2 / span 2"])
        if r.random() < 0.2:
            k["grid-row"] = r.choice(["1", "2", "span 2", "1 / 3"])
        if r.random() < 0.3:
            k["width"] = length(r, percent=False)
        if r.random() < 0.3:
            k["height"] = length(r, percent=False)
        if r.random() < 0.2:
            k["margin"] = f"{r.choice([0, 4, 10])}px"
        n = {"style": k}
        if r.random() < 0.5:
            n["measure"] = {"count": r.randint(1, 8), "w": r.choice([10, 20, 30]), "h": r.choice([10, 16])}
        kids.append(n)
    return {"style": s, "children": kids}


def main():
    global TAME
    args = [a for a in sys.argv[1:] if a != "--tame"]
    TAME = len(args) != len(sys.argv) - 1
    make = (lambda r: grid(r)) if "--grid" in args else (lambda r: node(r, 0))
    args = [a for a in args if a != "--grid"]
    seed, count, out = int(args[0]), int(args[1]), pathlib.Path(args[2])
    r = random.Random(seed)
    cases = [{"name": f"random_{seed}_{i}", "viewport": [400, 300], "tree": make(r)} for i in range(count)]
    rects = record.chromium(record.page(cases))
    for c, rs in zip(cases, rects):
        c["expected"] = [[round(v, 4) for v in b] for b in rs]
    out.mkdir(parents=True, exist_ok=True)
    (out / "random.json").write_text("[\n" + ",\n".join(json.dumps(c) for c in cases) + "\n]\n")


if __name__ == "__main__":
    main()
