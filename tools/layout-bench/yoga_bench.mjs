// The tree bench_layout lays out (root, sections, rows of wrapping words),
// built and laid out with yoga, timed the same way: prints
// `<figure>: <number> ms`, medians over repeated runs.
//   node tools/layout-bench/yoga_bench.mjs SECTIONS ROWS LEAVES_PER_ROW

import {performance} from 'node:perf_hooks';

import Yoga, {Direction, Edge, FlexDirection, Gutter, MeasureMode, Wrap} from 'yoga-layout';

const [sections, rows, perRow] = process.argv.slice(2).map(Number);

// Words of 8 by 14 pixels that wrap to the width they are given, as the
// C++ bench measures them.
function measureWords(words, width, widthMode) {
  const w = 8, h = 14, maxContent = words * w;
  let used;
  if (widthMode === MeasureMode.Exactly) used = width;
  else if (widthMode === MeasureMode.AtMost) used = maxContent <= width ? maxContent : Math.max(w, width);
  else used = maxContent;
  const perLine = Math.max(1, Math.floor(used / w));
  return {width: used, height: Math.ceil(words / perLine) * h};
}

function build() {
  const root = Yoga.Node.create();
  root.setFlexDirection(FlexDirection.Column);
  root.setWidthPercent(100);
  root.setHeightPercent(100);
  const leaves = [];
  for (let s = 0; s < sections; ++s) {
    const section = Yoga.Node.create();
    section.setFlexDirection(FlexDirection.Column);
    section.setPadding(Edge.All, 3);
    for (let r = 0; r < rows; ++r) {
      const row = Yoga.Node.create();
      row.setFlexDirection(FlexDirection.Row);
      row.setFlexWrap(Wrap.Wrap);
      row.setGap(Gutter.Column, 4);
      row.setGap(Gutter.Row, 2);
      for (let l = 0; l < perRow; ++l) {
        const leaf = Yoga.Node.create();
        leaf.setPadding(Edge.All, 2);
        const words = (leaves.length % 7) + 1;
        leaf.setMeasureFunc((width, widthMode) => measureWords(words, width, widthMode));
        row.insertChild(leaf, l);
        leaves.push(leaf);
      }
      section.insertChild(row, r);
    }
    root.insertChild(section, s);
  }
  return {root, leaves};
}

function median(runs, setup, body) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    setup();
    const t0 = performance.now();
    body();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

let tree = null;
const drop = () => {
  if (tree) tree.root.freeRecursive();
  tree = null;
};
const figure = (name, ms) => console.log(`${name}: ${ms.toFixed(3)} ms`);

figure('build', median(31, drop, () => { tree = build(); }));
figure('first_layout', median(31, () => { drop(); tree = build(); },
                              () => tree.root.calculateLayout(1280, 760, Direction.LTR)));
let width = 1280;
figure('full_relayout', median(31, () => { width = width === 1280 ? 1279 : 1280; },
                               () => tree.root.calculateLayout(width, 760, Direction.LTR)));
let k = 0;
figure('one_dirty_leaf', median(201, () => tree.leaves[(k++ * 7919) % tree.leaves.length].markDirty(),
                                () => tree.root.calculateLayout(width, 760, Direction.LTR)));
drop();
