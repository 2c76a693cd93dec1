// Pictures of the range painter through the real rasteriser.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pintura.hpp"

namespace quorvel_compositor {
namespace {

using namespace prueba;

using Px = std::array<int, 4>;
constexpr Px BLANCO_PX{255, 255, 255, 255}, ROJO_PX{255, 0, 0, 255}, NEGRO_PX{0, 0, 0, 255};

struct Punto {
  uint32_t x, y;
  Px want;
};

void expect_pixels(const vec::Scene& s, std::initializer_list<Punto> puntos) {
  // Rasterises at 40×40 on white and lets each channel differ from the wanted value by up to 2.
  const Lienzo l(s, 40, 40);
  for (const Punto& p : puntos) {
    const Px got = l.at(p.x, p.y);
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(std::abs(got[k] - p.want[k]), 2)
          << "at (" << p.x << ", " << p.y << ") channel " << k << " got " << got[k];
  }
}

// An image whose pixels are given row by row as opaque (1) or clear (0) red.
vec::Image mascara(uint32_t w, uint32_t h, std::vector<int> bits, bool white = false) {
  std::vector<uint8_t> b;
  for (int v : bits) {
    // In white mode a set bit gives an opaque white pixel and a clear bit an opaque black one, for
    // luminance masks. Otherwise the colour stays black and only alpha carries the bit.
    const uint8_t c = white ? 255 : 0;
    if (white)
      b.insert(b.end(), {uint8_t(v ? c : 0), uint8_t(v ? c : 0), uint8_t(v ? c : 0), 255});
    else
      b.insert(b.end(), {0, 0, 0, uint8_t(v ? 255 : 0)});
  }
  vec::Image im = vec::Image::rgba8(vec::Blob::make(std::move(b)), w, h);
  im.quality = vec::ImageQuality::Low;
  return im;
}

TEST(PaintPixels, ImageFit) {
  vec::Image red = imagen(10, 4, {255, 0, 0, 255});
  red.quality = vec::ImageQuality::Low;
  struct Case {
    uint8_t fit;
    std::initializer_list<Punto> puntos;
  };
  // Worked for contain: the 10×4 image scales by 2 to 20×8, and (20−8)/2 = 6 puts it at y 16..24,
  // so y 12 and y 27 stay white. Natural keeps 10×4 centred at x 15..25 and y 18..22.
  const Case cases[] = {
      // contain: 20 × 8 centred vertically in the 20 × 20 box at (10, 10).
      {4, {{20, 20, ROJO_PX}, {20, 12, BLANCO_PX}, {20, 27, BLANCO_PX}}},
      // cover: the box full, nothing outside it (the image clip).
      {1, {{11, 11, ROJO_PX}, {28, 28, ROJO_PX}, {5, 20, BLANCO_PX}, {35, 20, BLANCO_PX}}},
      // stretch: the box full.
      {2, {{11, 11, ROJO_PX}, {28, 28, ROJO_PX}}},
      // natural: 10 × 4 in the centre.
      {3, {{20, 20, ROJO_PX}, {13, 20, BLANCO_PX}, {20, 16, BLANCO_PX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fit));
    // One 20×20 box at (10, 10), so the box covers 10..30 on both axes.
    Arbol a(caja(20, 20).image(red).image_fit(c.fit), {R{10, 10, 20, 20}});
    expect_pixels(a.pintar(), c.puntos);
  }
}

TEST(PaintPixels, BorderLiesInsideTheBox) {
  Arbol a(caja(20, 20).border(4, NEGRO), {R{10, 10, 20, 20}});
  // The 4-pixel border covers x 10..14 inside the box edge at 10. So 11 and 13 are black, 15 is
  // white, 8 lies outside, and (28, 28) sits in the corner band 26..30.
  expect_pixels(a.pintar(), {{11, 20, NEGRO_PX},
                             {13, 20, NEGRO_PX},
                             {15, 20, BLANCO_PX},
                             {8, 20, BLANCO_PX},
                             {28, 28, NEGRO_PX}});
}

TEST(PaintPixels, ClipShapes) {
  struct Case {
    const char* name;
    std::function<void(ViewRare<Msg>&)> set;
    std::initializer_list<Punto> puntos;
  };
  const Case cases[] = {
      {"box", [](ViewRare<Msg>&) {}, {{1, 1, ROJO_PX}, {38, 38, ROJO_PX}}},
      {"inset rectangle",
       [](ViewRare<Msg>& r) {
         // Insets of 10 on every side keep only the centre, 10..30.
         r.clip_rect_insets = std::array<float, 4>{10, 10, 10, 10};
       },
       {{20, 20, ROJO_PX}, {5, 5, BLANCO_PX}, {35, 20, BLANCO_PX}}},
      {"clip box insets",
       [](ViewRare<Msg>& r) {
         // Insets of 5 leave 5..35, so 7 is red and 2 and 37 are white.
         r.clip_box_insets = std::array<float, 4>{5, 5, 5, 5};
       },
       {{7, 7, ROJO_PX}, {2, 2, BLANCO_PX}, {37, 37, BLANCO_PX}}},
      {"ellipse, closest side",
       [](ViewRare<Msg>& r) {
         r.clip_ellipse = ClipEllipse{{0, 50, 0, 50}, {}, 1, {}, 1};
       },
       {{20, 20, ROJO_PX}, {20, 2, ROJO_PX}, {2, 2, BLANCO_PX}, {37, 37, BLANCO_PX}}},
      {"ellipse, lengths",
       [](ViewRare<Msg>& r) {
         r.clip_ellipse = ClipEllipse{{0, 50, 0, 50}, {10, 0, 0, 0}, 0, {0, 0, 25, 0}, 0};
       },
       {{20, 20, ROJO_PX}, {12, 20, ROJO_PX}, {8, 20, BLANCO_PX}, {20, 5, BLANCO_PX}}},
      {"polygon",
       [](ViewRare<Msg>& r) {
         r.clip_polygon = ClipPolygon{{{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 100}}, 0};
       },
       {{5, 5, ROJO_PX}, {35, 35, BLANCO_PX}}},
      {"empty polygon clips everything",
       [](ViewRare<Msg>& r) { r.clip_polygon = ClipPolygon{}; },
       {{20, 20, BLANCO_PX}}},
      {"path",
       [](ViewRare<Msg>& r) {
         // The path covers x 0..20 over the full height, so the right half is white.
         r.clip_path = ClipPath{"M 0 0 H 20 V 40 H 0 Z", 0};
       },
       {{10, 20, ROJO_PX}, {30, 20, BLANCO_PX}}},
      {"path, even-odd",
       [](ViewRare<Msg>& r) {
         // Even-odd turns the inner 10..30 square into a hole, so its centre is white while the
         // ring stays red.
         r.clip_path = ClipPath{"M0 0 H40 V40 H0 Z M10 10 H30 V30 H10 Z", 1};
       },
       {{5, 5, ROJO_PX}, {20, 20, BLANCO_PX}}},
      {"unparseable path: unclipped",
       [](ViewRare<Msg>& r) {
         // The truncated path does not parse, and the case expects no clip at all, so points near
         // the corners stay red.
         r.clip_path = ClipPath{"M 0 0 L", 0};
       },
       {{1, 1, ROJO_PX}, {45 - 10, 38, ROJO_PX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clipping node's own fill is not clipped: it is drawn in white.
    V v = caja(40, 40).clip_children(true).with_rare(c.set).child(caja(60, 60).background(ROJO));
    // The red child overhangs the 40×40 clipping box by 10 on every side, so it covers the whole
    // canvas and only the clip decides what is red.
    Arbol a(std::move(v), {R{0, 0, 40, 40}, R{-10, -10, 60, 60}});
    expect_pixels(a.pintar(), c.puntos);
  }
}

TEST(PaintPixels, Masks) {
  // Quadrant centres: top-left, top-right, bottom-left, bottom-right.
  auto quads = [](Px tl, Px tr, Px bl, Px br) {
    return std::vector<Punto>{{10, 10, tl}, {30, 10, tr}, {10, 30, bl}, {30, 30, br}};
  };
  const Px R_ = ROJO_PX, B_ = BLANCO_PX;
  MaskPlacement whole;
  // Sizes the mask at 100% of the box both ways and reads its alpha channel.
  whole.width_kind = whole.height_kind = MaskPlacement::SizeKind::Percent;
  whole.width = whole.height = 100;
  whole.alpha = true;
  // The left mask is opaque in its left column and the top mask in its top row. Stretched over the
  // 40×40 box, each column or row covers one 20-pixel half.
  const vec::Image left = mascara(2, 2, {1, 0, 1, 0}), top = mascara(2, 2, {1, 1, 0, 0});
  struct Case {
    const char* name;
    vec::Image mask;
    std::vector<ExtraMask> extra;
    std::optional<MaskPlacement> placement;
    std::vector<Punto> puntos;
  };
  // Add is the union (all but bottom-right), subtract keeps left minus top (bottom-left),
  // intersect keeps top-left only, and exclude keeps the two quadrants where exactly one mask is
  // set.
  const Case cases[] = {
      {"luminance, stretched", mascara(2, 1, {1, 0}, true), {}, {}, quads(R_, B_, R_, B_)},
      {"alpha", left, {}, whole, quads(R_, B_, R_, B_)},
      {"add", left, {{top, MaskCompose::Add}}, whole, quads(R_, R_, R_, B_)},
      {"subtract", left, {{top, MaskCompose::Subtract}}, whole, quads(B_, B_, R_, B_)},
      {"intersect", left, {{top, MaskCompose::Intersect}}, whole, quads(R_, B_, B_, B_)},
      {"exclude", left, {{top, MaskCompose::Exclude}}, whole, quads(B_, R_, R_, B_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V v = caja(40, 40).background(ROJO).with_rare([&](ViewRare<Msg>& r) {
      r.mask_image = c.mask;
      r.masks = c.extra;
      r.mask_placement = c.placement;
    });
    Arbol a(std::move(v), {R{0, 0, 40, 40}});
    const Lienzo l(a.pintar(), 40, 40);
    for (const Punto& p : c.puntos) {
      const Px got = l.at(p.x, p.y);
      // Exact comparison with no tolerance, unlike expect_pixels.
      EXPECT_EQ(got, p.want) << "at (" << p.x << ", " << p.y << ")";
    }
  }
}

TEST(PaintPixels, RepeatingMaskTiles) {
  // 10 × 10 tiles, opaque in their left half, repeated from x = 25: the
  // first column starts at −5, so columns are opaque over [5, 10), [15, 20)…
  MaskPlacement p;
  p.width_kind = p.height_kind = MaskPlacement::SizeKind::Px;
  p.width = p.height = 10;
  p.x_kind = MaskPlacement::PositionKind::Px;
  p.x = 25;
  p.repeat_x = p.repeat_y = true;
  p.alpha = true;
  V v = caja(40, 40).background(ROJO).with_rare([&](ViewRare<Msg>& r) {
    r.mask_image = mascara(2, 1, {1, 0});
    r.mask_placement = p;
  });
  Arbol a(std::move(v), {R{0, 0, 40, 40}});
  const vec::Scene s = a.pintar();
  // Five columns of four rows.
  size_t images = 0;
  // Tiles start at x −5, 5, 15, 25 and 35 (five columns) and at y 0, 10, 20 and 30 (four rows), so
  // 5×4 = 20 image draws.
  for (const Orden& o : leer(s)) images += o.tipo == Tipo::Imagen;
  EXPECT_EQ(images, 20u);
  // Each tile is opaque over its first 5 pixels. So x 2 falls in the clear half of the tile at −5,
  // 7 and 17 in opaque halves, 12 in a clear one, and 37 in the opaque half of the tile at 35.
  expect_pixels(s, {{2, 20, BLANCO_PX},
                    {7, 20, ROJO_PX},
                    {12, 33, BLANCO_PX},
                    {17, 3, ROJO_PX},
                    {37, 37, ROJO_PX}});
  // A tiny tile over a huge box, and a position past any float: bounded work.
  p.width = p.height = 0.6f;
  p.x = 1e30f;
  V w = caja(40, 40).background(ROJO).with_rare([&](ViewRare<Msg>& r) {
    r.mask_image = mascara(1, 1, {1});
    r.mask_placement = p;
  });
  // At 0.6-pixel tiles a 100000-pixel box would need about 166667 tiles per side. The count must
  // still stay within MAX_TESELAS_MASCARA.
  Arbol b(std::move(w), {R{0, 0, 100000, 100000}});
  images = 0;
  for (const Orden& o : leer(b.pintar())) images += o.tipo == Tipo::Imagen;
  EXPECT_LE(images, MAX_TESELAS_MASCARA);
  p.x = INFINITY;
  V z = caja(40, 40).background(ROJO).with_rare([&](ViewRare<Msg>& r) {
    r.mask_image = mascara(1, 1, {1});
    r.mask_placement = p;
  });
  Arbol c(std::move(z), {R{0, 0, 40, 40}});
  images = 0;
  for (const Orden& o : leer(c.pintar())) images += o.tipo == Tipo::Imagen;
  // An infinite position yields no tile at all.
  EXPECT_EQ(images, 0u);
}

TEST(PaintPixels, OpacityAndBlendLayers) {
  Arbol a(caja(40, 40).opacity(0.5f).child(caja(40, 40).background(ROJO)),
          {R{0, 0, 40, 40}, R{0, 0, 40, 40}});
  // Half-opaque red over white: green and blue go 255 → 128 while red stays at 255.
  expect_pixels(a.pintar(), {{20, 20, {255, 128, 128, 255}}});
  // A multiply layer over grey: red × grey.
  Arbol b(caja(40, 40)
              .background(Color{0.5f, 0.5f, 0.5f, 1})
              .child(caja(20, 40).blend(vec::BlendMode(vec::Mix::Multiply)).background(ROJO)),
          {R{0, 0, 40, 40}, R{0, 0, 20, 40}});
  // Multiply of red by grey 0.5 gives (128, 0, 0) on the left half. The right half, outside the
  // blended child, shows the plain grey.
  expect_pixels(b.pintar(), {{10, 20, {128, 0, 0, 255}}, {30, 20, {128, 128, 128, 255}}});
}

}  // namespace
}  // namespace quorvel_compositor
