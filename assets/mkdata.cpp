// Draws every picture, the font and the palette of the game and writes them
// as "data/data2.dat" in the library's datafile format, packed under the
// password given on the command line.
//
//   mkdata OUTPUT PASSWORD [PREVIEW_DIR]
//
// With PREVIEW_DIR each object is also saved there as a BMP on the game's
// palette, for looking at. Everything is drawn from code with a fixed
// random seed, so two runs write the same objects.

#include <allegro.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datafile.h"
#include "datawriter.h"

namespace {

// ---------------------------------------------------------------- colours

struct Colour {
  double r, g, b;  // 0 to 255
};

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The indices the game draws with, in the palette's 0 to 63 a channel.
struct Fixed {
  int index;
  int r, g, b;
};
constexpr Fixed FIXED[] = {
    {0, 0, 0, 0},       // background
    {7, 44, 44, 48},    // bottom line
    {19, 8, 10, 16},    // shadows
    {32, 4, 10, 22},    // shot water
    {47, 10, 32, 58},   // water and text
    {52, 40, 54, 63},   // waves
    {128, 46, 6, 6},    // hit ship, sunk isle
    {137, 63, 42, 0},   // hit isle cell
    {243, 52, 52, 50},  // ships, isles, cursor, message line
};

struct Ramp {
  Colour from, to;
  int steps;
};
const Ramp RAMPS[] = {
    {{0, 0, 0}, {255, 255, 255}, 24},       // greys
    {{10, 12, 40}, {70, 45, 110}, 16},      // night sky
    {{70, 45, 110}, {235, 115, 90}, 16},    // dusk
    {{235, 115, 90}, {255, 225, 150}, 12},  // glow
    {{4, 16, 42}, {25, 95, 150}, 16},       // deep sea
    {{25, 95, 150}, {140, 210, 235}, 12},   // shallow sea
    {{110, 80, 35}, {250, 228, 165}, 14},   // sand
    {{8, 45, 18}, {120, 200, 80}, 14},      // leaves
    {{105, 55, 35}, {255, 215, 180}, 16},   // skin
    {{60, 0, 0}, {255, 85, 60}, 14},        // reds
    {{38, 24, 10}, {150, 100, 50}, 10},     // wood
    {{28, 32, 44}, {175, 185, 200}, 16},    // steel
    {{120, 80, 0}, {255, 235, 95}, 10},     // gold
    {{90, 20, 10}, {235, 115, 40}, 8},      // red hair
};

PALETTE palette;
std::array<Colour, 256> shown;  // the palette as the display shows it, 0 to 255

void build_palette() {
  std::array<bool, 256> taken{};
  for (const Fixed &f : FIXED) {
    palette[f.index] = {static_cast<unsigned char>(f.r), static_cast<unsigned char>(f.g),
                        static_cast<unsigned char>(f.b), 0};
    taken[f.index] = true;
  }
  std::vector<Colour> wanted;
  for (const Ramp &ramp : RAMPS)
    for (int i = 0; i < ramp.steps; i++)
      wanted.push_back(mix(ramp.from, ramp.to, i / double(ramp.steps - 1)));
  for (int r = 0; r < 4; r++)
    for (int g = 0; g < 4; g++)
      for (int b = 0; b < 4; b++) wanted.push_back({r * 85.0, g * 85.0, b * 85.0});
  std::size_t next = 0;
  for (int i = 0; i < 256; i++) {
    if (taken[i]) continue;
    const Colour c = next < wanted.size() ? wanted[next++] : Colour{0, 0, 0};
    palette[i] = {static_cast<unsigned char>(std::lround(c.r * 63 / 255)),
                  static_cast<unsigned char>(std::lround(c.g * 63 / 255)),
                  static_cast<unsigned char>(std::lround(c.b * 63 / 255)), 0};
  }
  for (int i = 0; i < 256; i++)
    shown[i] = {palette[i].r * 255.0 / 63, palette[i].g * 255.0 / 63, palette[i].b * 255.0 / 63};
}

int nearest(Colour c) {
  int best = 0;
  double best_distance = 1e30;
  for (int i = 0; i < 256; i++) {
    // Weighted by the eye's sensitivity, roughly.
    const double dr = c.r - shown[i].r, dg = c.g - shown[i].g, db = c.b - shown[i].b;
    const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

// ---------------------------------------------------------------- canvas

// A true-colour picture that is reduced to the palette at the end.
struct Canvas {
  int w, h;
  std::vector<Colour> px;
  Canvas(int width, int height, Colour fill) : w(width), h(height), px(width * height, fill) {}

  void plot(int x, int y, Colour c, double alpha = 1) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    Colour &p = px[y * w + x];
    p = mix(p, c, alpha);
  }
  void rect(int x0, int y0, int x1, int y1, Colour c, double alpha = 1) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) plot(x, y, c, alpha);
  }
  void vgradient(int y0, int y1, Colour top, Colour bottom) {
    for (int y = y0; y <= y1; y++) {
      const double t = y1 == y0 ? 0 : (y - y0) / double(y1 - y0);
      for (int x = 0; x < w; x++) plot(x, y, mix(top, bottom, t));
    }
  }
  // Filled ellipse with a soft edge.
  void ellipse(double cx, double cy, double rx, double ry, Colour c, double alpha = 1) {
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
      for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double edge = std::clamp((1 - d) * std::min(rx, ry) + 0.5, 0.0, 1.0);
        if (edge > 0) plot(x, y, c, alpha * edge);
      }
  }
  void polygon(const std::vector<std::pair<double, double>> &pts, Colour c, double alpha = 1) {
    double top = 1e9, bottom = -1e9;
    for (auto &p : pts) top = std::min(top, p.second), bottom = std::max(bottom, p.second);
    for (int y = int(std::floor(top)); y <= int(std::ceil(bottom)); y++) {
      const double sy = y + 0.5;
      std::vector<double> xs;
      for (std::size_t i = 0; i < pts.size(); i++) {
        auto a = pts[i], b = pts[(i + 1) % pts.size()];
        if ((a.second <= sy && b.second > sy) || (b.second <= sy && a.second > sy))
          xs.push_back(a.first + (sy - a.second) * (b.first - a.first) / (b.second - a.second));
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = int(std::lround(xs[i])); x < int(std::lround(xs[i + 1])); x++) plot(x, y, c, alpha);
    }
  }
  void line(double x0, double y0, double x1, double y1, Colour c, double alpha = 1) {
    const int n = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= n; i++) {
      const double t = i / double(n);
      plot(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), c, alpha);
    }
  }
};

// Reduces a canvas to the palette with a 4 x 4 ordered dither.
BITMAP *to_bitmap(const Canvas &canvas, double dither = 10) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  BITMAP *bmp = create_bitmap_ex(8, canvas.w, canvas.h);
  for (int y = 0; y < canvas.h; y++)
    for (int x = 0; x < canvas.w; x++) {
      const double d = (bayer[y % 4][x % 4] / 16.0 - 0.5) * dither;
      Colour c = canvas.px[y * canvas.w + x];
      c = {c.r + d, c.g + d, c.b + d};
      putpixel(bmp, x, y, nearest(c));
    }
  return bmp;
}

// A fixed pseudo-random stream, so that every build draws the same pictures.
unsigned seed = 20250302;
double random01() {
  seed = seed * 1103515245u + 12345u;
  return ((seed >> 8) & 0xffff) / 65535.0;
}

// ---------------------------------------------------------------- lettering

using Mask = std::vector<std::vector<bool>>;

// The library's 8 x 8 font rendered to a mask.
Mask text_mask(const char *text) {
  const int w = text_length(font, text), h = text_height(font);
  BITMAP *bmp = create_bitmap_ex(8, w, h);
  clear_to_color(bmp, 0);
  textout_ex(bmp, font, text, 0, 0, 1, 0);
  Mask m(h, std::vector<bool>(w));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) m[y][x] = getpixel(bmp, x, y) != 0;
  destroy_bitmap(bmp);
  return m;
}

// Doubles a mask, rounding off its diagonal steps (the EPX rule).
Mask scale2x(const Mask &m) {
  const int h = int(m.size()), w = int(m[0].size());
  auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && m[y][x]; };
  Mask out(2 * h, std::vector<bool>(2 * w));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const bool p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y), d = at(x, y + 1);
      out[2 * y][2 * x] = (c && a && !d && !b) ? true : p;
      out[2 * y][2 * x + 1] = (a && b && !c && !d) ? true : p;
      out[2 * y + 1][2 * x] = (d && c && !b && !a) ? true : p;
      out[2 * y + 1][2 * x + 1] = (b && d && !a && !c) ? true : p;
    }
  return out;
}

bool mask_at(const Mask &m, int x, int y) {
  return y >= 0 && y < int(m.size()) && x >= 0 && x < int(m[0].size()) && m[y][x];
}

// Big title lettering: a gradient fill, a dark outline and a drop shadow.
void letter(Canvas &c, const Mask &m, int ox, int oy, Colour top, Colour bottom, Colour edge) {
  const int h = int(m.size()), w = int(m[0].size());
  for (int y = -3; y < h + 4; y++)
    for (int x = -3; x < w + 4; x++)
      if (mask_at(m, x - 3, y - 3)) c.plot(ox + x, oy + y, {0, 0, 0}, 0.6);
  for (int y = -2; y < h + 2; y++)
    for (int x = -2; x < w + 2; x++) {
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; dy++)
        for (int dx = -2; dx <= 2 && !near; dx++)
          if (dx * dx + dy * dy <= 5) near = mask_at(m, x + dx, y + dy);
      if (near) c.plot(ox + x, oy + y, edge);
    }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (m[y][x]) c.plot(ox + x, oy + y, mix(top, bottom, y / double(h - 1)));
}

// ---------------------------------------------------------------- pictures

BITMAP *draw_title() {
  Canvas c(320, 240, {0, 0, 0});
  const int horizon = 146;
  // Sky from night to a low sunset.
  c.vgradient(0, 70, {10, 12, 42}, {62, 42, 108});
  c.vgradient(70, horizon, {62, 42, 108}, {240, 130, 92});
  for (int i = 0; i < 70; i++) {
    const int x = int(random01() * 320), y = int(random01() * 60);
    c.plot(x, y, {255, 255, 235}, 0.4 + 0.6 * random01());
  }
  // The sun, cut by the horizon, with its glow.
  c.ellipse(236, horizon, 70, 40, {255, 170, 110}, 0.25);
  c.ellipse(236, horizon, 24, 24, {255, 215, 140});
  // Sea, darker towards the viewer, with the sun's path on it.
  c.vgradient(horizon, 239, {40, 80, 130}, {4, 14, 40});
  for (int y = horizon + 1; y < 240; y += 2) {
    const double t = (y - horizon) / double(240 - horizon);
    const int half = int(10 + 60 * t);
    for (int x = 236 - half; x <= 236 + half; x++) {
      if (random01() < 0.45 - 0.3 * t) c.plot(x, y, {255, 190, 120}, 0.7 * (1 - t));
    }
  }
  for (int i = 0; i < 90; i++) {
    const double y = horizon + 4 + random01() * 90;
    const double x = random01() * 320, len = 3 + random01() * 10;
    c.line(x, y, x + len, y, {120, 170, 210}, 0.35);
  }
  // An isle with a palm on the right, dark against the sun.
  c.ellipse(286, horizon + 2, 40, 12, {30, 26, 34});
  c.rect(240, horizon + 2, 319, horizon + 6, {40, 80, 130});
  for (int i = 0; i < 34; i++) {
    const double t = i / 33.0;
    c.ellipse(292 - 10 * t * t, horizon - 6 - 40 * t, 2.2, 2.2, {26, 20, 26});
  }
  const double px = 282, py = horizon - 46;
  const double fronds[][2] = {{-26, 6}, {-18, 14}, {-8, 18},  {10, 16},
                              {22, 10}, {26, 2},   {-22, -4}, {16, -6}};
  for (auto &f : fronds) {
    for (int k = 0; k < 3; k++) c.line(px, py + k * 0.7, px + f[0], py + f[1] + k, {22, 26, 22});
  }
  // The warship, a silhouette with the sunset on its right edges.
  const Colour steel{28, 30, 44}, rim{200, 120, 90};
  const double wl = horizon + 16;
  c.polygon({{30, wl - 12}, {206, wl - 14}, {196, wl}, {44, wl}}, steel);
  c.rect(70, int(wl - 20), 170, int(wl - 13), steel);
  c.rect(96, int(wl - 30), 150, int(wl - 20), steel);
  c.rect(112, int(wl - 40), 136, int(wl - 30), steel);
  c.polygon({{118, wl - 40}, {130, wl - 40}, {128, wl - 52}, {120, wl - 52}}, steel);
  c.rect(150, int(wl - 36), 158, int(wl - 20), steel);
  c.line(124, wl - 52, 124, wl - 66, steel);
  c.line(116, wl - 60, 132, wl - 60, steel);
  for (int g = 0; g < 2; g++) {
    const double gx = g == 0 ? 56 : 182;
    c.ellipse(gx, wl - 14, 9, 5, steel);
    c.line(gx, wl - 16, gx + (g == 0 ? -22 : 20), wl - 19, steel);
    c.line(gx, wl - 15, gx + (g == 0 ? -22 : 20), wl - 18, steel);
  }
  c.line(196, wl, 206, wl - 14, rim, 0.6);
  c.line(170, wl - 20, 170, wl - 13, rim, 0.5);
  c.line(150, wl - 30, 150, wl - 20, rim, 0.5);
  c.line(136, wl - 40, 136, wl - 30, rim, 0.5);
  c.line(158, wl - 36, 158, wl - 20, rim, 0.5);
  // Its reflection and bow wave.
  for (int y = int(wl) + 1; y < wl + 14; y++)
    for (int x = 44; x < 196; x++)
      if ((x + y) % 3 == 0) c.plot(x, y, steel, 0.5 * (1 - (y - wl) / 14));
  c.line(24, wl, 50, wl, {220, 230, 240}, 0.7);
  c.line(196, wl + 1, 214, wl + 1, {220, 230, 240}, 0.6);
  // The name, large.
  const Mask name = scale2x(scale2x(text_mask("RED KORA")));
  letter(c, name, (320 - int(name[0].size())) / 2, 20, {255, 120, 80}, {170, 0, 0}, {20, 6, 10});
  const Mask sub = scale2x(text_mask("A NAVAL BATTLE"));
  letter(c, sub, (320 - int(sub[0].size())) / 2, 64, {255, 235, 190}, {230, 180, 120}, {30, 14, 30});
  return to_bitmap(c);
}

// The old captain: navy cap, white beard.
BITMAP *draw_captain() {
  Canvas c(28, 28, {22, 34, 70});
  c.rect(0, 0, 27, 27, {22, 34, 70});
  c.ellipse(14, 30, 14, 7, {20, 26, 60});  // shoulders
  c.rect(2, 25, 6, 26, {240, 200, 60});    // epaulettes
  c.rect(21, 25, 25, 26, {240, 200, 60});
  c.ellipse(14, 15, 8, 9.5, {236, 186, 148});     // face
  c.ellipse(5.5, 15, 1.6, 2.5, {210, 150, 115});  // ears
  c.ellipse(22.5, 15, 1.6, 2.5, {210, 150, 115});
  c.ellipse(14, 21, 8.5, 5.5, {235, 235, 235});  // beard
  c.rect(11, 19, 16, 19, {150, 60, 50});         // mouth
  c.rect(10, 17, 17, 17, {215, 215, 215});       // moustache
  c.rect(10, 13, 11, 14, {20, 20, 30});          // eyes
  c.rect(16, 13, 17, 14, {20, 20, 30});
  c.rect(9, 11, 12, 11, {200, 200, 200});  // brows
  c.rect(15, 11, 18, 11, {200, 200, 200});
  c.polygon({{4, 9}, {24, 9}, {22, 2}, {6, 2}}, {18, 22, 52});  // cap
  c.rect(3, 8, 24, 9, {8, 10, 22});                             // peak
  c.ellipse(14, 5.5, 2.2, 2, {250, 210, 70});                   // badge
  return to_bitmap(c, 4);
}

// The young commander: long red hair, green eyes.
BITMAP *draw_commander() {
  Canvas c(28, 28, {70, 20, 40});
  c.ellipse(14, 14, 12, 13, {200, 80, 30});  // hair behind
  c.rect(3, 14, 24, 27, {190, 70, 28});
  c.ellipse(14, 30, 12, 6, {30, 40, 60});                          // collar
  c.ellipse(14, 15, 7, 9, {250, 205, 170});                        // face
  c.polygon({{6, 10}, {22, 10}, {20, 4}, {8, 4}}, {215, 95, 35});  // fringe
  c.rect(7, 9, 9, 12, {215, 95, 35});
  c.rect(10, 13, 11, 14, {30, 120, 60});  // eyes
  c.rect(16, 13, 17, 14, {30, 120, 60});
  c.rect(9, 12, 12, 12, {90, 40, 20});  // brows
  c.rect(15, 12, 18, 12, {90, 40, 20});
  c.rect(13, 16, 14, 17, {225, 170, 140});  // nose
  c.rect(11, 20, 16, 20, {200, 40, 50});    // lips
  c.rect(6, 18, 6, 19, {250, 220, 80});     // earrings
  c.rect(21, 18, 21, 19, {250, 220, 80});
  return to_bitmap(c, 4);
}

// The machine: a steel head with red eyes (never shown in a game).
BITMAP *draw_machine() {
  Canvas c(28, 28, {20, 20, 28});
  c.rect(6, 6, 21, 23, {150, 160, 175});
  c.rect(6, 6, 21, 7, {190, 200, 215});
  c.rect(9, 11, 12, 13, {255, 40, 30});
  c.rect(15, 11, 18, 13, {255, 40, 30});
  c.rect(10, 18, 17, 19, {40, 44, 56});
  c.line(14, 1, 14, 5, {150, 160, 175});
  c.ellipse(14, 1.5, 1.5, 1.5, {255, 80, 60});
  return to_bitmap(c, 4);
}

// A warship from the side, on the black of the icon band.
BITMAP *draw_ship_icon() {
  Canvas c(21, 21, {0, 0, 0});
  const Colour hull{175, 185, 200}, dark{80, 88, 105};
  c.polygon({{0, 11}, {21, 11}, {18, 16}, {3, 16}}, hull);
  c.rect(3, 15, 18, 15, dark);
  c.rect(6, 8, 15, 10, hull);
  c.rect(8, 5, 13, 7, hull);
  c.rect(10, 2, 11, 4, dark);  // funnel
  c.rect(3, 9, 4, 10, dark);   // guns
  c.line(0, 8, 3, 9, dark);
  c.rect(16, 9, 17, 10, dark);
  c.line(18, 9, 20, 8, dark);
  c.rect(7, 9, 7, 9, {30, 30, 40});  // portholes
  c.rect(10, 9, 10, 9, {30, 30, 40});
  c.rect(13, 9, 13, 9, {30, 30, 40});
  for (int x = 0; x < 21; x++) {
    c.plot(x, 17 + (x / 2) % 2, {40, 120, 230});
    c.plot(x, 19 + ((x + 1) / 2) % 2, {25, 80, 170});
  }
  return to_bitmap(c, 0);
}

// An isle with a palm; its left and right four columns stay plain because the
// icons overlap there.
BITMAP *draw_isle_icon() {
  Canvas c(25, 13, {0, 0, 0});
  c.ellipse(12.5, 11, 9, 4.5, {232, 205, 130});
  c.rect(0, 11, 24, 12, {0, 0, 0});
  c.ellipse(10.5, 10.5, 4, 1.5, {110, 170, 70});
  for (int x = 4; x < 21; x++) c.plot(x, 11 + (x % 2), {40, 120, 230});
  c.line(14, 10, 13, 4, {130, 85, 40});
  c.line(13, 4, 8, 5, {60, 150, 60});
  c.line(13, 4, 18, 5, {60, 150, 60});
  c.line(13, 3, 9, 2, {80, 175, 70});
  c.line(13, 3, 17, 2, {80, 175, 70});
  c.line(13, 4, 11, 7, {60, 150, 60});
  c.line(13, 4, 16, 7, {60, 150, 60});
  return to_bitmap(c, 0);
}

// ---------------------------------------------------------------- font

// Printable ASCII and the Latin-1 letters and signs, drawn from the library's font.
constexpr int FIRST_CHAR = 32, LAST_CHAR = 126;
constexpr int FIRST_LATIN1 = 160, LAST_LATIN1 = 255;
constexpr int GLYPH_HEIGHT = 16;

struct Glyph {
  int w = 0;
  Mask rows;  // GLYPH_HEIGHT rows of w pixels
};

// The library's 8 x 8 letters, smoothed to twice the height: about 8 x 16
// pixels, proportionally spaced.
std::vector<Glyph> make_glyphs(int first, int last) {
  std::vector<Glyph> glyphs;
  for (int ch = first; ch <= last; ch++) {
    const char text[2] = {static_cast<char>(ch), 0};
    const Mask big = scale2x(text_mask(text));  // 16 x 16
    Mask narrow(GLYPH_HEIGHT, std::vector<bool>(9));
    for (int y = 0; y < GLYPH_HEIGHT; y++)
      for (int x = 0; x < 8; x++) narrow[y][x] = big[y][2 * x] || big[y][2 * x + 1];
    int left = 9, right = -1;
    for (int y = 0; y < GLYPH_HEIGHT; y++)
      for (int x = 0; x < 9; x++)
        if (narrow[y][x]) left = std::min(left, x), right = std::max(right, x);
    Glyph g;
    if (right < 0) {  // the space
      g.w = 6;
      g.rows.assign(GLYPH_HEIGHT, std::vector<bool>(g.w));
    } else {
      g.w = right - left + 2;  // one column of spacing
      g.rows.assign(GLYPH_HEIGHT, std::vector<bool>(g.w));
      for (int y = 0; y < GLYPH_HEIGHT; y++)
        for (int x = left; x <= right; x++) g.rows[y][x - left] = narrow[y][x];
    }
    glyphs.push_back(g);
  }
  return glyphs;
}

void preview(const std::string &dir, const char *name, BITMAP *bmp) {
  const std::string path = dir + "/" + name + ".bmp";
  save_bitmap(path.c_str(), bmp, palette);
}

// The font as a sheet of all its glyphs, for the preview.
BITMAP *font_sheet(const std::vector<Glyph> &glyphs) {
  BITMAP *bmp = create_bitmap_ex(8, 320, 6 * (GLYPH_HEIGHT + 4));
  clear_to_color(bmp, 0);
  int x = 2, y = 2;
  for (const Glyph &g : glyphs) {
    if (x + g.w > 318) x = 2, y += GLYPH_HEIGHT + 4;
    for (int gy = 0; gy < GLYPH_HEIGHT; gy++)
      for (int gx = 0; gx < g.w; gx++)
        if (g.rows[gy][gx]) putpixel(bmp, x + gx, y + gy, 47);
    x += g.w + 1;
  }
  return bmp;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkdata OUTPUT PASSWORD [PREVIEW_DIR]\n");
    return 2;
  }
  // One byte a character, as in the game, so that 160 to 255 are Latin-1.
  set_uformat(U_ASCII);
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    std::fprintf(stderr, "mkdata: cannot start the library\n");
    return 1;
  }
  build_palette();
  const std::vector<Glyph> glyphs = make_glyphs(FIRST_CHAR, LAST_CHAR);
  const std::vector<Glyph> latin1 = make_glyphs(FIRST_LATIN1, LAST_LATIN1);
  // The pictures in the file's order; the font and the palette are no bitmaps.
  BITMAP *const bitmaps[OBJ_COUNT] = {nullptr,      draw_captain(),   draw_commander(), draw_machine(),
                                      draw_title(), draw_isle_icon(), nullptr,          draw_ship_icon()};

  // Write beside the target and move it into place when complete.
  const std::string temporary = std::string(argv[1]) + ".new";
  packfile_password(argv[2]);
  PACKFILE *f = pack_fopen(temporary.c_str(), F_WRITE_PACKED);
  if (f == nullptr) {
    std::fprintf(stderr, "mkdata: cannot write %s\n", temporary.c_str());
    return 1;
  }
  // The game finds the objects by position, in the order of DATA_OBJECTS.
  write_header(f, OBJ_COUNT);
  for (const data_object &object : DATA_OBJECTS) {
    if (object.kind == DAT_FONT) {
      std::vector<FontRange> ranges = {{FIRST_CHAR, {}}, {FIRST_LATIN1, {}}};
      for (const Glyph &g : glyphs) ranges[0].glyphs.push_back({g.w, GLYPH_HEIGHT, g.rows});
      for (const Glyph &g : latin1) ranges[1].glyphs.push_back({g.w, GLYPH_HEIGHT, g.rows});
      write_font(f, object.name, ranges);
    } else if (object.kind == DAT_PALETTE) {
      write_palette(f, object.name, palette);
    } else {
      BITMAP *b = bitmaps[object.number];
      if (b->w != object.w || b->h != object.h) {
        std::fprintf(stderr, "mkdata: %s is %d x %d, not %d x %d\n", object.name, b->w, b->h, object.w,
                     object.h);
        pack_fclose(f);
        std::remove(temporary.c_str());
        return 1;
      }
      write_bitmap(f, object.name, b);
    }
  }
  const bool ok = !pack_ferror(f);
  if (pack_fclose(f) != 0 || !ok || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "mkdata: writing %s failed\n", argv[1]);
    std::remove(temporary.c_str());
    return 1;
  }
  packfile_password(nullptr);

  if (argc > 3) {
    for (const data_object &object : DATA_OBJECTS)
      if (bitmaps[object.number] != nullptr) preview(argv[3], object.name, bitmaps[object.number]);
    std::vector<Glyph> all = glyphs;
    all.insert(all.end(), latin1.begin(), latin1.end());
    BITMAP *sheet = font_sheet(all);
    preview(argv[3], "FONT", sheet);
    destroy_bitmap(sheet);
  }
  for (BITMAP *b : bitmaps)
    if (b != nullptr) destroy_bitmap(b);
  return 0;
}
