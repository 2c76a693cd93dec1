#!/usr/bin/env python3
"""Random trees for differential runs against the browser.

    tools/layout-fixtures/random_cases.py SEED COUNT OUTDIR [CATEGORY ...]
    tools/layout-fixtures/match_rate.py OUTDIR

writes OUTDIR/<category>.json for each category (all of them by default),
recorded like the committed fixtures; match_rate.py lays every tree out with
the engine and prints the share of whole trees that match per category.

Categories:
  flex      single-line flex containers
  flexwrap  flex containers that wrap, with min/max sizes and percentages
  block     block containers, with margins that collapse
  grid      grid containers
  absolute  absolutely positioned boxes in every kind of container
  measured  containers of measured leaves (wrapping content)
  baseline  rows, columns and grids aligning their items by baseline, with
            nested flex boxes, grids, blocks and text

Every category draws min/max sizes, percentages, margins, padding, aspect
ratios, relative offsets and measured leaves, blocks that align their content,
absolutely positioned boxes aligned between both insets or holding
percentages, and baseline alignment. Cases that show a fault are
worth reducing and adding to gen_cases.py by hand; matching trees go into
platform/layout/tests/fixtures/random_mix_<category>.json with --keep."""

import json
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import record  # noqa: E402

CATEGORIES = ["flex", "flexwrap", "block", "grid", "absolute", "measured", "baseline"]


def px(r, choices=(0, 5, 10, 20, 30, 45, 60, 80, 120)):
    return f"{r.choice(choices)}px"


def length(r, p_auto=0.45, percent=True):
    k = r.random()
    if k < p_auto:
        return "auto"
    if percent and k < p_auto + 0.15:
        return f"{r.choice([10, 25, 30, 50, 100])}%"
    return px(r)


def limit(r):
    """A min- or max- size: pixels mostly, sometimes a percentage."""
    if r.random() < 0.2:
        return f"{r.choice([10, 25, 50, 100])}%"
    return px(r, (0, 5, 10, 20, 30, 43, 60, 94, 150))


def measure(r):
    return {"count": r.randint(1, 8), "w": r.choice([10, 20, 30]), "h": r.choice([10, 16])}


def box_props(r, s, margins=("0", "4px", "10px", "auto", "-3px", "5%")):
    """The properties every box may draw, whatever its container."""
    if r.random() < 0.5:
        s["width"] = length(r)
    if r.random() < 0.4:
        s["height"] = length(r)
    if r.random() < 0.2:
        s["min-width"] = limit(r)
    if r.random() < 0.2:
        s["max-width"] = limit(r)
    if r.random() < 0.15:
        s["min-height"] = limit(r)
    if r.random() < 0.15:
        s["max-height"] = limit(r)
    if r.random() < 0.3:
        s["padding"] = " ".join(r.choice(["0", "2px", "5px", "8px", "10px", "5%"]) for _ in range(4))
    if r.random() < 0.15:
        s["border"] = f"{r.choice([1, 3])}px"
    if r.random() < 0.35:
        s["margin"] = " ".join(r.choice(margins) for _ in range(4))
    if r.random() < 0.08:
        s["aspect-ratio"] = r.choice(["1", "2", "1 / 2", "3 / 2"])
    if r.random() < 0.05:
        s["overflow"] = "hidden"
    if r.random() < 0.1:
        s["left" if r.random() < 0.7 else "right"] = r.choice(["7px", "31px", "-5px", "10%"])
        s["top" if r.random() < 0.7 else "bottom"] = r.choice(["7px", "3px", "-4px", "10%"])


def flex_item_props(r, s, baseline=0.0):
    if r.random() < 0.4:
        s["flex-grow"] = str(r.choice([0, 1, 2]))
    if r.random() < 0.3:
        s["flex-shrink"] = str(r.choice([0, 1, 3]))
    if r.random() < 0.25:
        s["flex-basis"] = length(r, p_auto=0.3)
    if r.random() < 0.2:
        s["align-self"] = r.choice(["flex-start", "flex-end", "center", "stretch", "baseline"])
    elif r.random() < baseline:
        s["align-self"] = "baseline"


def flex_container_props(r, s, wrap, baseline=0.0):
    if r.random() < 0.6:
        s["flex-direction"] = r.choice(["row", "column", "row-reverse", "column-reverse"])
    if wrap:
        s["flex-wrap"] = r.choice(["wrap", "wrap", "wrap-reverse"])
        if r.random() < 0.4:
            s["align-content"] = r.choice(["flex-start", "center", "stretch", "space-between", "flex-end"])
    if r.random() < 0.4:
        s["justify-content"] = r.choice(["flex-start", "flex-end", "center", "space-between", "space-around",
                                         "space-evenly"])
    if r.random() < baseline:
        s["align-items"] = "baseline"
    elif r.random() < 0.4:
        s["align-items"] = r.choice(["flex-start", "flex-end", "center", "stretch", "baseline"])
    if r.random() < 0.3:
        s["gap"] = f"{r.choice([0, 3, 8])}px {r.choice([0, 3, 8])}px"


def absolute_child(r):
    s = {"position": "absolute"}
    for a, b in (("left", "right"), ("top", "bottom")):
        k = r.random()
        if k < 0.4:
            s[a] = r.choice(["0", "5px", "28px", "10%"])
        elif k < 0.6:
            s[b] = r.choice(["0", "5px", "12px", "25%"])
        elif k < 0.85:
            s[a] = r.choice(["0", "5px", "10%", "23px"])
            s[b] = r.choice(["0", "7px", "20%", "21px"])
            # Aligned inside the room both insets leave.
            if r.random() < 0.4:
                s["justify-self" if a == "left" else "align-self"] = r.choice(
                    ["start", "end", "center", "stretch", "flex-end", "baseline"])
    if r.random() < 0.6:
        s["width"] = length(r, p_auto=0.3)
    if r.random() < 0.6:
        s["height"] = length(r, p_auto=0.3)
    if r.random() < 0.2:
        s["min-width"] = limit(r)
    if r.random() < 0.2:
        s["max-width"] = limit(r)
    if r.random() < 0.1:
        s["max-height"] = limit(r)
    if r.random() < 0.3:
        s["margin"] = " ".join(r.choice(["0", "4px", "auto", "-3px"]) for _ in range(4))
    if r.random() < 0.2:
        s["padding"] = f"{r.choice([0, 3, 6])}px"
    if r.random() < 0.1:
        s["aspect-ratio"] = r.choice(["1", "2", "1 / 2"])
    n = {"style": s}
    k = r.random()
    if k < 0.35:
        n["measure"] = measure(r)
    elif k < 0.5:
        n["children"] = [{"style": {"width": px(r, (10, 20)), "height": px(r, (5, 10))}}]
    elif k < 0.65:
        # Percentages inside a box whose size may come from its content.
        if r.random() < 0.5:
            s["display"] = "grid"
            s["grid-template-rows"] = r.choice(["auto 25%", "40px 1fr", "minmax(10px, auto)"])
            if r.random() < 0.5:
                s["max-height"] = r.choice(["13px", "40px", "50%"])
        elif r.random() < 0.5:
            s["flex-direction"] = r.choice(["column", "row"])
        if r.random() < 0.4:
            s["gap"] = f"{r.choice(['10%', '3px'])} {r.choice(['10%', '0'])}"
        pct = lambda: {"height": r.choice(["25%", "50%", "40px"]), "width": r.choice(["15px", "30%", "auto"]),
                       "flex-basis": r.choice(["auto", "20%", "10px"]),
                       **({"min-height": "48px"} if r.random() < 0.2 else {}),
                       **({"aspect-ratio": "2"} if r.random() < 0.15 else {})}
        n["children"] = [{"style": pct()} for _ in range(r.randint(1, 3))]
    return n


class Gen:
    def __init__(self, r, category):
        self.r = r
        self.category = category

    def leaf(self, s):
        n = {"style": s}
        p = {"measured": 0.8, "baseline": 0.6}.get(self.category, 0.4)
        if self.r.random() < p:
            n["measure"] = measure(self.r)
        return n

    def container_display(self, depth):
        r = self.r
        main = {"flex": "flex", "flexwrap": "flex", "block": "block", "grid": "grid"}.get(self.category)
        if self.category == "baseline" and depth == 0:
            return r.choice(["flex", "flex", "grid"])
        if main and (depth == 0 or r.random() < 0.6):
            return main
        return r.choice(["flex", "flex", "block", "grid"])

    def node(self, depth, parent):
        """A box inside a container of display `parent` (None for the root)."""
        r = self.r
        s = {}
        box_props(r, s)
        baseline = 0.2 if self.category == "baseline" else 0.0
        if parent == "flex":
            flex_item_props(r, s, baseline)
        elif parent == "grid":
            grid_item_props(r, s, baseline)
        if depth >= 3 or (depth > 0 and r.random() < 0.45):
            if parent == "block" and r.random() < 0.3:
                s["display"] = "block"
            return self.leaf(s)
        display = self.container_display(depth)
        baseline = 0.6 if self.category == "baseline" else 0.0
        if display == "flex":
            flex_container_props(r, s, self.category == "flexwrap" or (self.category != "flex" and r.random() < 0.2),
                                 baseline)
        elif display == "grid":
            grid_container_props(r, s, baseline)
        if display != "flex":
            s["display"] = display
        if display == "block" and r.random() < 0.15:
            s["align-content"] = r.choice(["start", "end", "center", "flex-end", "space-between", "space-around",
                                           "stretch"])
        kids = [self.node(depth + 1, display) for _ in range(r.randint(1, 4 if display != "grid" else 6))]
        if display == "block" and r.random() < 0.4:
            # Empty boxes whose margins collapse through them.
            kids.insert(r.randrange(len(kids) + 1),
                        {"style": {"display": "block", "margin": f"{r.choice([0, 5, 12])}px 0 {r.choice([0, 3, 8])}px"}})
        p_abs = 0.8 if self.category == "absolute" else 0.08
        while r.random() < p_abs:
            kids.insert(r.randrange(len(kids) + 1), absolute_child(r))
            p_abs /= 2
        return {"style": s, "children": kids}


def track(r):
    return r.choice(["40px", "1fr", "2fr", "auto", "min-content", "max-content", "25%", "minmax(20px, 1fr)",
                     "minmax(0, 1fr)", "minmax(30px, auto)"])


def grid_container_props(r, s, baseline=0.0):
    s["grid-template-columns"] = " ".join(track(r) for _ in range(r.randint(1, 4)))
    if r.random() < 0.5:
        s["grid-template-rows"] = " ".join(track(r) for _ in range(r.randint(1, 3)))
    if r.random() < 0.4:
        s["gap"] = f"{r.choice([0, 4, 10])}px {r.choice([0, 4, 10])}px"
    for key in ("justify-items", "align-items"):
        if key == "align-items" and r.random() < baseline:
            s[key] = "baseline"
        elif r.random() < 0.3:
            s[key] = r.choice(["start", "end", "center", "stretch"] + (["baseline"] if key == "align-items" else []))


def grid_item_props(r, s, baseline=0.0):
    if r.random() < 0.3:
        s["grid-column"] = r.choice(["1", "2", "span 2", "1 / 3", "-1", "2 / span 2"])
    if r.random() < 0.2:
        s["grid-row"] = r.choice(["1", "2", "span 2", "1 / 3"])
    if r.random() < 0.15:
        s["justify-self"] = r.choice(["start", "end", "center", "stretch"])
    if r.random() < 0.15:
        s["align-self"] = r.choice(["start", "end", "center", "stretch", "baseline"])
    elif r.random() < baseline:
        s["align-self"] = "baseline"


def make_case(r, category, seed, i):
    tree = Gen(r, category).node(0, None)
    return {"name": f"{category}_{seed}_{i}", "viewport": [400, 300], "tree": tree}


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    seed, count, out = int(args[0]), int(args[1]), pathlib.Path(args[2])
    categories = args[3:] or CATEGORIES
    out.mkdir(parents=True, exist_ok=True)
    for category in categories:
        if category not in CATEGORIES:
            sys.exit(f"unknown category {category}")
        r = random.Random(f"{category}-{seed}")
        cases = [make_case(r, category, seed, i) for i in range(count)]
        rects = record.chromium(record.page(cases))
        for c, rs in zip(cases, rects):
            c["expected"] = [[round(v, 4) for v in b] for b in rs]
        (out / f"{category}.json").write_text("[\n" + ",\n".join(json.dumps(c) for c in cases) + "\n]\n")
        print(f"{category}: {count} cases")


if __name__ == "__main__":
    main()
