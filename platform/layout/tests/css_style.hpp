/*
 * Turns CSS declaration strings into fields of a layout Style using small parsers, each of which
 * returns an empty optional for anything it does not recognise. split_ws tokenises values and
 * keeps parenthesised groups such as repeat(...) and minmax(...) whole. number underlies every
 * numeric form: length builds on it, breadth and track_size build on length, and track_list builds
 * on track_size. apply is the entry point: it dispatches on the property name, writes a parsed
 * value into the Style only after parsing succeeded (the grid-auto lists are cleared first), and
 * reports whether it understood the declaration. The only state is the two keyword maps, built
 * once on first use.
 */
#pragma once

// Reads the CSS property values the browser fixtures are written in into the
// engine's style record. Only the forms the fixtures use are understood; an
// unknown property or value fails the test that uses it.

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "layout/style.hpp"

namespace layout::testing {

// Counting parentheses makes "repeat(2, 10px 1fr) 20px" two tokens. Only the space character
// separates tokens, runs of spaces yield no empty tokens, and an empty or all-blank string gives
// an empty vector.
inline std::vector<std::string> split_ws(const std::string& s) {
  // Splits on blanks outside parentheses.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char ch : s) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (ch == ' ' && depth == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Strips only spaces from both ends. Callers use it on the pieces either side of a comma or slash,
// so " 1fr" becomes "1fr".
inline std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// strtof must consume the whole string: "12" gives 12, but "12px", "" and "1 2" give nullopt, so
// callers strip any unit before calling.
inline std::optional<float> number(const std::string& s) {
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}

// A bare number counts as pixels, so "0" equals "0px". "50%" keeps 50 as a percent, not 0.5.
inline std::optional<Length> length(const std::string& s) {
  if (s == "auto") return Length::automatic();
  if (ends_with(s, "px")) {
    if (auto v = number(s.substr(0, s.size() - 2))) return Length::px(*v);
  } else if (ends_with(s, "%")) {
    if (auto v = number(s.substr(0, s.size() - 1))) return Length::percent(*v);
  } else if (auto v = number(s)) {
    return Length::px(*v);
  }
  return std::nullopt;
}

inline std::optional<TrackBreadth> breadth(const std::string& s) {
  using K = TrackBreadth::Kind;
  if (s == "auto") return TrackBreadth{K::Auto, 0};
  if (s == "min-content") return TrackBreadth{K::MinContent, 0};
  if (s == "max-content") return TrackBreadth{K::MaxContent, 0};
  // A value ending in fr is settled here and never reaches length: "2fr" gives an Fr breadth of 2,
  // and a bad prefix such as "xfr" fails.
  if (ends_with(s, "fr")) {
    if (auto v = number(s.substr(0, s.size() - 2))) return TrackBreadth{K::Fr, *v};
    return std::nullopt;
  }
  auto l = length(s);
  if (!l || l->is_auto()) return std::nullopt;
  // Only px and percent lengths reach this line; the kind is carried across and the value is kept
  // unchanged.
  return TrackBreadth{l->kind == Length::Kind::Px ? K::Px : K::Percent, l->value};
}

inline std::optional<TrackSize> track_size(const std::string& s) {
  // For "minmax(10px, 1fr)" (17 chars), substr(7, 9) drops the seven-char prefix and the closing
  // parenthesis, leaving "10px, 1fr". The first comma then splits the minimum from the maximum.
  if (s.rfind("minmax(", 0) == 0 && s.back() == ')') {
    std::string inner = s.substr(7, s.size() - 8);
    auto comma = inner.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto a = breadth(trim(inner.substr(0, comma)));
    auto b = breadth(trim(inner.substr(comma + 1)));
    if (!a || !b) return std::nullopt;
    return TrackSize::minmax(*a, *b);
  }
  auto b = breadth(s);
  if (!b) return std::nullopt;
  // A lone fr breadth becomes an fr track. Every other single breadth, including auto and the
  // content keywords, becomes a one-breadth track.
  if (b->kind == TrackBreadth::Kind::Fr) return TrackSize::fr(b->value);
  return TrackSize::one(*b);
}

inline std::optional<std::vector<TrackRepeat>> track_list(const std::string& s) {
  std::vector<TrackRepeat> out;
  for (const std::string& part : split_ws(s)) {
    // A repeat token arrives whole thanks to split_ws. Its count is parsed as a float and
    // truncated, so "2.5" repeats twice. Its track list is split again, so a minmax inside a
    // repeat still works.
    if (part.rfind("repeat(", 0) == 0 && part.back() == ')') {
      std::string inner = part.substr(7, part.size() - 8);
      auto comma = inner.find(',');
      if (comma == std::string::npos) return std::nullopt;
      auto count = number(trim(inner.substr(0, comma)));
      if (!count) return std::nullopt;
      TrackRepeat r{uint32_t(*count), {}};
      for (const std::string& t : split_ws(trim(inner.substr(comma + 1)))) {
        auto ts = track_size(t);
        if (!ts) return std::nullopt;
        r.tracks.push_back(*ts);
      }
      out.push_back(std::move(r));
    } else {
      auto ts = track_size(part);
      if (!ts) return std::nullopt;
      // A plain track is wrapped by track so that both forms share one TrackRepeat list.
      out.push_back(track(*ts));
    }
  }
  return out;
}

// Accepts "auto", "span N" (exactly two tokens) or a bare line number, which may be negative.
// Numbers are truncated to int32_t.
inline std::optional<GridPlacement> placement(const std::string& s) {
  if (s == "auto") return GridPlacement::automatic();
  auto parts = split_ws(s);
  if (parts.size() == 2 && parts[0] == "span") {
    if (auto n = number(parts[1])) return GridPlacement::span(int32_t(*n));
    return std::nullopt;
  }
  if (auto n = number(s)) return GridPlacement::line(int32_t(*n));
  return std::nullopt;
}

inline std::optional<GridLine> grid_line(const std::string& s) {
  auto slash = s.find('/');
  if (slash == std::string::npos) {
    auto a = placement(trim(s));
    if (!a) return std::nullopt;
    return GridLine{*a, GridPlacement::automatic()};
  }
  auto a = placement(trim(s.substr(0, slash)));
  auto b = placement(trim(s.substr(slash + 1)));
  if (!a || !b) return std::nullopt;
  return GridLine{*a, *b};
}

inline std::optional<AlignItems> align_items(const std::string& s) {
  // Built once on first call. The align and justify item properties share this keyword set.
  static const std::map<std::string, AlignItems> m{
      {"start", AlignItems::Start},          {"end", AlignItems::End},
      {"flex-start", AlignItems::FlexStart}, {"flex-end", AlignItems::FlexEnd},
      {"center", AlignItems::Center},        {"baseline", AlignItems::Baseline},
      {"stretch", AlignItems::Stretch}};
  auto it = m.find(s);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

inline std::optional<AlignContent> align_content(const std::string& s) {
  static const std::map<std::string, AlignContent> m{{"start", AlignContent::Start},
                                                     {"end", AlignContent::End},
                                                     {"flex-start", AlignContent::FlexStart},
                                                     {"flex-end", AlignContent::FlexEnd},
                                                     {"center", AlignContent::Center},
                                                     {"stretch", AlignContent::Stretch},
                                                     {"space-between", AlignContent::SpaceBetween},
                                                     {"space-around", AlignContent::SpaceAround},
                                                     {"space-evenly", AlignContent::SpaceEvenly}};
  auto it = m.find(s);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

inline std::optional<Overflow> overflow(const std::string& s) {
  if (s == "visible") return Overflow::Visible;
  if (s == "hidden") return Overflow::Hidden;
  if (s == "scroll") return Overflow::Scroll;
  return std::nullopt;
}

// Every token must parse as a length before e is written, so one bad token leaves e unchanged;
// zero or more than four tokens return false. The brace order below is left, right, top, bottom:
// with "5px 10px", top and bottom get 5 and left and right get 10.
inline bool edges(const std::string& v, Edges<Length>& e) {
  auto parts = split_ws(v);
  std::vector<Length> ls;
  for (auto& p : parts) {
    auto l = length(p);
    if (!l) return false;
    ls.push_back(*l);
  }
  // top right bottom left, with the usual omissions.
  switch (ls.size()) {
    case 1:
      e = {ls[0], ls[0], ls[0], ls[0]};
      return true;
    case 2:
      e = {ls[1], ls[1], ls[0], ls[0]};
      return true;
    case 3:
      e = {ls[1], ls[1], ls[0], ls[2]};
      return true;
    case 4:
      e = {ls[3], ls[1], ls[0], ls[2]};
      return true;
  }
  return false;
}

// Applies one property; false when the property or its value is not understood.
inline bool apply(Style& s, const std::string& key, const std::string& v) {
  // Both helpers assign only when parsing succeeded and return whether it did, so a rejected value
  // leaves the field at its previous setting.
  auto set_len = [&](Length& target) {
    auto l = length(v);
    if (l) target = *l;
    return l.has_value();
  };
  auto set_opt = [&](auto& target, auto parsed) {
    if (parsed) target = *parsed;
    return parsed.has_value();
  };
  if (key == "display") {
    if (v == "flex")
      s.display = Display::Flex;
    else if (v == "block")
      s.display = Display::Block;
    else if (v == "grid")
      s.display = Display::Grid;
    else if (v == "none")
      s.display = Display::None;
    else
      return false;
    return true;
  }
  if (key == "position") {
    if (v == "relative")
      s.position = Position::Relative;
    else if (v == "absolute")
      s.position = Position::Absolute;
    else
      return false;
    return true;
  }
  if (key == "left") return set_len(s.inset.left);
  if (key == "right") return set_len(s.inset.right);
  if (key == "top") return set_len(s.inset.top);
  if (key == "bottom") return set_len(s.inset.bottom);
  if (key == "width") return set_len(s.size.width);
  if (key == "height") return set_len(s.size.height);
  if (key == "min-width") return set_len(s.min_size.width);
  if (key == "min-height") return set_len(s.min_size.height);
  if (key == "max-width") return set_len(s.max_size.width);
  if (key == "max-height") return set_len(s.max_size.height);
  // Without a slash the divisor is 1, so "1.5" gives 1.5 and "16 / 9" gives 16/9. Both sides go
  // through number, so units are rejected.
  if (key == "aspect-ratio") {
    auto slash = v.find('/');
    auto a = number(trim(v.substr(0, slash)));
    auto b =
        slash == std::string::npos ? std::optional<float>(1.f) : number(trim(v.substr(slash + 1)));
    if (!a || !b) return false;
    s.aspect_ratio = *a / *b;
    return true;
  }
  // These shorthands are checked before the per-side loop. border accepts only widths, so a value
  // such as "1px solid" fails in length.
  if (key == "margin") return edges(v, s.margin);
  if (key == "padding") return edges(v, s.padding);
  if (key == "border" || key == "border-width") return edges(v, s.border);
  // Builds names such as "margin-left" and "border-left-width"; only border takes the -width
  // suffix.
  for (auto [name, field] : {std::pair{"margin", &s.margin}, std::pair{"padding", &s.padding},
                             std::pair{"border", &s.border}}) {
    std::string n = name;
    std::string suffix = n == "border" ? "-width" : "";
    if (key == n + "-left" + suffix) return set_len(field->left);
    if (key == n + "-right" + suffix) return set_len(field->right);
    if (key == n + "-top" + suffix) return set_len(field->top);
    if (key == n + "-bottom" + suffix) return set_len(field->bottom);
  }
  // The first token is the row gap and the second, if present, the column gap; a single token sets
  // both. Style.gap stores the column gap as width and the row gap as height, hence the swapped
  // order in the assignment.
  if (key == "gap") {
    auto parts = split_ws(v);
    auto row = length(parts[0]);
    auto col = length(parts.size() > 1 ? parts[1] : parts[0]);
    if (!row || !col) return false;
    s.gap = {*col, *row};
    return true;
  }
  if (key == "row-gap") return set_len(s.gap.height);
  if (key == "column-gap") return set_len(s.gap.width);
  if (key == "overflow") {
    auto o = overflow(v);
    if (!o) return false;
    // One keyword sets both axes; a two-value form such as "hidden scroll" is not recognised.
    s.overflow_x = s.overflow_y = *o;
    return true;
  }
  if (key == "overflow-x") return set_opt(s.overflow_x, overflow(v));
  if (key == "overflow-y") return set_opt(s.overflow_y, overflow(v));
  if (key == "flex-direction") {
    if (v == "row")
      s.flex_direction = FlexDirection::Row;
    else if (v == "row-reverse")
      s.flex_direction = FlexDirection::RowReverse;
    else if (v == "column")
      s.flex_direction = FlexDirection::Column;
    else if (v == "column-reverse")
      s.flex_direction = FlexDirection::ColumnReverse;
    else
      return false;
    return true;
  }
  if (key == "flex-wrap") {
    if (v == "nowrap")
      s.flex_wrap = FlexWrap::NoWrap;
    else if (v == "wrap")
      s.flex_wrap = FlexWrap::Wrap;
    else if (v == "wrap-reverse")
      s.flex_wrap = FlexWrap::WrapReverse;
    else
      return false;
    return true;
  }
  if (key == "flex-grow") return set_opt(s.flex_grow, number(v));
  if (key == "flex-shrink") return set_opt(s.flex_shrink, number(v));
  if (key == "flex-basis") return set_len(s.flex_basis);
  if (key == "align-items") return set_opt(s.align_items, align_items(v));
  if (key == "align-self") return set_opt(s.align_self, align_items(v));
  if (key == "justify-items") return set_opt(s.justify_items, align_items(v));
  if (key == "justify-self") return set_opt(s.justify_self, align_items(v));
  if (key == "align-content") return set_opt(s.align_content, align_content(v));
  if (key == "justify-content") return set_opt(s.justify_content, align_content(v));
  if (key == "grid-template-columns") return set_opt(s.grid_template_columns, track_list(v));
  if (key == "grid-template-rows") return set_opt(s.grid_template_rows, track_list(v));
  // Clearing first makes the value replace any earlier list rather than append to it. An empty
  // value leaves the list empty and returns true.
  auto auto_tracks = [&](std::vector<TrackSize>& target) {
    target.clear();
    for (auto& p : split_ws(v)) {
      auto t = track_size(p);
      if (!t) return false;
      target.push_back(*t);
    }
    return true;
  };
  if (key == "grid-auto-columns") return auto_tracks(s.grid_auto_columns);
  if (key == "grid-auto-rows") return auto_tracks(s.grid_auto_rows);
  if (key == "grid-column") return set_opt(s.grid_column, grid_line(v));
  if (key == "grid-row") return set_opt(s.grid_row, grid_line(v));
  // Each longhand writes one end of the existing GridLine, so "grid-column-start" after
  // "grid-column" keeps the end set by the shorthand.
  if (key == "grid-column-start") return set_opt(s.grid_column.start, placement(v));
  if (key == "grid-column-end") return set_opt(s.grid_column.end, placement(v));
  if (key == "grid-row-start") return set_opt(s.grid_row.start, placement(v));
  if (key == "grid-row-end") return set_opt(s.grid_row.end, placement(v));
  // Any property name not matched above is unsupported.
  return false;
}

}  // namespace layout::testing
