#!/usr/bin/env python3
"""Share of recorded random trees the engine lays out as the browser did.

    tools/layout-fixtures/match_rate.py OUTDIR [--keep N] [--list]

runs build/platform/layout/layout_test on OUTDIR/*.json (written by
random_cases.py) and prints, per category, how many whole trees matched.
--list names the trees that did not; --keep N copies the first N matching
trees of each category into platform/layout/tests/fixtures/random_mix_<category>.json
as regression fixtures."""

import collections
import json
import os
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
# LAYOUT_TEST names another build of the test, so that a long reduction can
# run on a copy while the engine is rebuilt.
BINARY = pathlib.Path(os.environ.get("LAYOUT_TEST", ROOT / "build" / "platform" / "layout" / "layout_test"))
FIXTURES = ROOT / "platform" / "layout" / "tests" / "fixtures"


def test_name(group, name):
    return re.sub(r"[^A-Za-z0-9]", "_", f"{group}_{name}")


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    out = pathlib.Path(args[0])
    keep = int(args[args.index("--keep") + 1]) if "--keep" in args else 0
    env = dict(os.environ, LAYOUT_FIXTURES=str(out))
    run = subprocess.run([str(BINARY), "--gtest_filter=Recorded/*", "--gtest_brief=1"], env=env,
                         capture_output=True, text=True)
    failed = set(re.findall(r"\[  FAILED  \] Recorded/BrowserFixture\.MatchesBrowser/(\S+),", run.stdout))
    for f in sorted(out.glob("*.json")):
        cases = json.loads(f.read_text())
        bad = [c for c in cases if test_name(f.stem, c["name"]) in failed]
        good = [c for c in cases if test_name(f.stem, c["name"]) not in failed]
        print(f"{f.stem}: {len(good)}/{len(cases)} = {100.0 * len(good) / max(1, len(cases)):.1f} %")
        if "--list" in args:
            for c in bad:
                print(f"  {c['name']}")
        if keep:
            lines = ",\n".join(json.dumps(c, separators=(",", ":")) for c in good[:keep])
            (FIXTURES / f"random_mix_{f.stem}.json").write_text("[\n" + lines + "\n]\n")


if __name__ == "__main__":
    main()
