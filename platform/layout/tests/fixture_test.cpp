// Layouts recorded from a browser (tools/layout-fixtures/record.py): every box
// of every case must land where the browser put it, before and after rounding.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "css_style.hpp"
#include "layout/tree.hpp"

namespace layout {
namespace {

using nlohmann::json;

struct Case {
  std::string group;
  json data;
};

std::vector<Case> load_cases() {
  std::vector<Case> out;
  std::vector<std::filesystem::path> files;
  // LAYOUT_FIXTURES points the test at another recording (tools/layout-fixtures).
  const char* dir = std::getenv("LAYOUT_FIXTURES");
  for (auto& e : std::filesystem::directory_iterator(dir && *dir ? dir : LAYOUT_FIXTURES_DIR))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::ifstream in(f);
    json cases = json::parse(in);
    for (auto& c : cases) out.push_back({f.stem().string(), c});
  }
  return out;
}

// A measured leaf holds `count` boxes of w by h that wrap like words: as wide
// as the space allows (never narrower than one box), as tall as its rows. A
// row that overflows by less than a 1/64 px layout step still fits, as in
// the browser.
struct LeafContent {
  int count = 0;
  float w = 0, h = 0;
};

Size<float> measure_words(const LeafContent& c, const MeasureFunction::Known& known,
                          const MeasureFunction::Available& space) {
  if (c.count == 0) return {known.width.value_or(0), known.height.value_or(0)};
  float max_content = float(c.count) * c.w;
  float width;
  if (known.width) {
    width = *known.width;
  } else if (space.width.kind == AvailableSpace::Kind::MinContent) {
    width = c.w;
  } else if (space.width.kind == AvailableSpace::Kind::MaxContent) {
    width = max_content;
  } else {
    width = max_content <= space.width.value ? max_content : std::max(c.w, space.width.value);
  }
  int per_row = std::max(1, int(std::floor((width + 1.f / 64.f) / c.w + 1e-4f)));
  int rows = (c.count + per_row - 1) / per_row;
  float height = known.height.value_or(float(rows) * c.h);
  return {width, height};
}

struct Built {
  Tree tree;
  std::vector<NodeId> preorder;
  std::map<NodeId, LeafContent> content;
};

NodeId build(Built& b, const json& node) {
  Style style;
  if (node.contains("style")) {
    for (auto& [key, value] : node["style"].items()) {
      bool ok = testing::apply(style, key, value.get<std::string>());
      EXPECT_TRUE(ok) << "unsupported property " << key << ": " << value;
    }
  }
  size_t at = b.preorder.size();
  b.preorder.push_back(0);
  std::vector<NodeId> kids;
  if (node.contains("children"))
    for (auto& c : node["children"]) kids.push_back(build(b, c));
  NodeId id = *b.tree.new_with_children(style, kids);
  b.preorder[at] = id;
  if (node.contains("measure")) {
    auto& m = node["measure"];
    b.content[id] = {m["count"].get<int>(), m["w"].get<float>(), m["h"].get<float>()};
  }
  return id;
}

void absolute_rects(const Tree& t, NodeId n, float x, float y, bool rounded,
                    std::map<NodeId, std::array<float, 4>>& out) {
  Layout l = rounded ? *t.layout(n) : *t.unrounded_layout(n);
  float ax = x + l.location.x, ay = y + l.location.y;
  out[n] = {ax, ay, l.size.width, l.size.height};
  auto kids = *t.children(n);
  for (NodeId c : kids) absolute_rects(t, c, ax, ay, rounded, out);
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.group << "/" << c.data["name"].get<std::string>();
}

std::string fmt(const std::array<float, 4>& r) {
  std::ostringstream o;
  o << "[" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]";
  return o.str();
}

class BrowserFixture : public ::testing::TestWithParam<Case> {};

TEST_P(BrowserFixture, MatchesBrowser) {
  const json& c = GetParam().data;
  Built b;
  NodeId root = build(b, c["tree"]);
  auto measure = [&](const MeasureFunction::Known& k, const MeasureFunction::Available& a,
                     NodeId n) {
    auto it = b.content.find(n);
    if (it == b.content.end()) return Size<float>{0, 0};
    return measure_words(it->second, k, a);
  };
  // The boxes of a line sit on its top, where its baseline is: its line
  // height is 0 and its boxes are aligned to the top.
  auto baseline = [&](Size<float>, NodeId n) -> std::optional<float> {
    auto it = b.content.find(n);
    if (it == b.content.end() || it->second.count == 0) return std::nullopt;
    return 0.f;
  };
  float vw = c["viewport"][0].get<float>(), vh = c["viewport"][1].get<float>();
  ASSERT_TRUE(b.tree.compute_layout(root,
                                    {AvailableSpace::definite(vw), AvailableSpace::definite(vh)},
                                    MeasureFunction(measure), BaselineFunction(baseline)));

  std::map<NodeId, std::array<float, 4>> exact, rounded;
  absolute_rects(b.tree, root, 0, 0, false, exact);
  absolute_rects(b.tree, root, 0, 0, true, rounded);
  const json& expected = c["expected"];
  ASSERT_EQ(expected.size(), b.preorder.size());
  for (size_t i = 0; i < b.preorder.size(); ++i) {
    std::array<float, 4> want;
    for (int k = 0; k < 4; ++k) want[k] = expected[i][k].get<float>();
    const auto& got = exact[b.preorder[i]];
    // Rounding snaps absolute edges to whole pixels. The browser's edges
    // lie on 1/64 px steps, which the four decimals recorded cut: they are
    // put back on those steps first, so that an edge half a pixel off a
    // whole one rounds as the engine's exact edge does.
    auto step = [](float v) { return std::round(v * 64.f) / 64.f; };
    float left = std::round(step(want[0])), top = std::round(step(want[1]));
    std::array<float, 4> snapped{left, top, std::round(step(want[0]) + step(want[2])) - left,
                                 std::round(step(want[1]) + step(want[3])) - top};
    const auto& r = rounded[b.preorder[i]];
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      // The browser keeps positions in 1/64 px.
      ok = ok && std::fabs(got[k] - want[k]) <= 0.05f && r[k] == snapped[k];
    }
    if (!ok) {
      ADD_FAILURE() << "box " << i << ": got " << fmt(got) << " rounded " << fmt(r) << ", browser "
                    << fmt(want) << " snapped " << fmt(snapped);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recorded, BrowserFixture, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name =
                               info.param.group + "_" + info.param.data["name"].get<std::string>();
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace layout
