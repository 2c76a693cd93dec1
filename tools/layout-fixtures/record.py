#!/usr/bin/env python3
"""Records the layout engine's expected results from a real browser.

Each file cases/<group>.json holds a list of cases: a name, a viewport size and
a tree of boxes, each with CSS properties ("style"), children and optionally a
measured leaf ("measure": count, w, h). A measured leaf is rendered as `count`
inline blocks of w by h pixels, which wrap like words of a text; the C++ tests
measure the same leaf with the same rule. The tree is rendered in headless
Chromium, every box's rectangle is read back, and
platform/layout/tests/fixtures/<group>.json is written with the cases and the
rectangles (x, y, w, h relative to the viewport, boxes in preorder).

Usage: tools/layout-fixtures/record.py [group ...]   (needs scripts/install-deps --tools)
A group with no cases file, such as random_mix_block, is recorded again from
its fixture.
"""

import html
import json
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUT = ROOT / "platform" / "layout" / "tests" / "fixtures"

# The engine's defaults, spelled out so that the browser starts from the same place.
BASE = ("box-sizing:border-box;position:relative;display:flex;margin:0;padding:0;"
        "border:0 solid transparent;font-size:0;line-height:0;scrollbar-width:none;")
ALIASES = {"border": "border-width"}


def css(style, measured, root=False):
    out = BASE
    if measured and "display" not in style:
        out += "display:flow-root;"
    for key, value in style.items():
        out += f"{ALIASES.get(key, key)}:{value};"
    # The engine's root starts a formatting context of its own, as a page's
    # root element does: no margin inside it collapses through its edges.
    if root and style.get("display") == "block":
        out += "display:flow-root;"
    return out


def render(node, ids):
    ident = f"n{len(ids)}"
    root = not ids
    ids.append(ident)
    measure = node.get("measure")
    inner = ""
    if measure:
        cell = (f'<span style="display:inline-block;vertical-align:top;'
                f'width:{measure["w"]}px;height:{measure["h"]}px"></span>')
        inner = cell * int(measure["count"])
    for child in node.get("children", []):
        inner += render(child, ids)
    style = css(node.get("style", {}), measure is not None, root=root)
    return f'<div id="{ident}" style="{html.escape(style)}">{inner}</div>'


def page(cases):
    body, lists = [], []
    for i, case in enumerate(cases):
        ids = []
        tree = render(case["tree"], ids)
        tree = tree.replace('id="n', f'id="c{i}n')
        w, h = case["viewport"]
        body.append(f'<div id="v{i}" style="position:absolute;left:0;top:0;width:{w}px;height:{h}px">{tree}</div>')
        lists.append(len(ids))
    script = """
const counts = %s;
const out = [];
counts.forEach((n, i) => {
  const v = document.getElementById('v' + i).getBoundingClientRect();
  const rects = [];
  for (let k = 0; k < n; k++) {
    const r = document.getElementById('c' + i + 'n' + k).getBoundingClientRect();
    rects.push([r.left - v.left, r.top - v.top, r.width, r.height]);
  }
  out.push(rects);
});
document.getElementById('out').textContent = JSON.stringify(out);
""" % json.dumps(lists)
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
            "<body style='margin:0'>" + "".join(body) +
            "<pre id='out'></pre><script>" + script + "</script></body></html>")


def chromium(doc):
    with tempfile.TemporaryDirectory() as profile, tempfile.NamedTemporaryFile("w", suffix=".html") as f:
        f.write(doc)
        f.flush()
        cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", "--window-size=2000,2000", "--dump-dom", "file://" + f.name]
        dom = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    m = re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S)
    if not m:
        sys.exit("record.py: the page did not report its boxes")
    return json.loads(html.unescape(m.group(1)))


def main():
    groups = sys.argv[1:] or sorted(p.stem for p in (HERE / "cases").glob("*.json"))
    OUT.mkdir(parents=True, exist_ok=True)
    for group in groups:
        # A group without a cases file (the random trees kept as fixtures) is
        # recorded again from its fixture.
        source = HERE / "cases" / f"{group}.json"
        cases = json.loads((source if source.exists() else OUT / f"{group}.json").read_text())
        rects = chromium(page(cases))
        for case, r in zip(cases, rects):
            case["expected"] = [[round(v, 4) for v in box] for box in r]
        lines = ",\n".join(json.dumps(c, separators=(",", ":")) for c in cases)
        (OUT / f"{group}.json").write_text("[\n" + lines + "\n]\n")
        print(f"{group}: {len(cases)} cases")


if __name__ == "__main__":
    main()
