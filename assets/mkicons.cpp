// The game's icon, from its own art: the ship icon of the data file, colour 0
// transparent, centred on a 32-pixel square; every larger size is that square
// enlarged, so that the ship stands the same way in all of them.
//   mkicons DATA_FILE PASSWORD OUT_DIR
// writes OUT_DIR/redkora-N.png for N of 32, 48, 64 and 128, and
// OUT_DIR/redkora_icon.cpp: the 64-pixel icon as XPM for the library's window
// and all four sizes as the window's _NET_WM_ICON.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "datafile.h"  // the data file's objects, by position

namespace {

constexpr int BASE = 32;
constexpr int SIZES[] = {32, 48, 64, 128};

struct Rgba {
  std::uint8_t r, g, b, a;
};
using Icon = std::vector<Rgba>;  // size x size, row by row

int shown(int v) { return (v << 2) | (v >> 4); }  // 0 to 63, as the library shows it

// The art, each pixel a whole block, centred on the base square.
Icon base_icon(BITMAP *art, const RGB *pal) {
  const int k_w = BASE / art->w, k_h = BASE / art->h;
  const int k = k_w < k_h ? (k_w < 1 ? 1 : k_w) : (k_h < 1 ? 1 : k_h);
  const int ox = (BASE - art->w * k) / 2, oy = (BASE - art->h * k) / 2;
  Icon px(BASE * BASE, Rgba{0, 0, 0, 0});
  for (int y = 0; y < BASE; y++)
    for (int x = 0; x < BASE; x++) {
      const int ax = (x - ox) / k, ay = (y - oy) / k;
      if (x < ox || y < oy || ax >= art->w || ay >= art->h) continue;
      const int c = getpixel(art, ax, ay);
      if (c != 0)
        px[y * BASE + x] =
            Rgba{static_cast<std::uint8_t>(shown(pal[c].r)), static_cast<std::uint8_t>(shown(pal[c].g)),
                 static_cast<std::uint8_t>(shown(pal[c].b)), 255};
    }
  return px;
}

// The base square at `size`: its pixels repeated `up` times, then averaged in
// blocks of `down` (48 pixels: three times, then halved), colours weighted by
// their cover so that the transparent edge adds no dark fringe.
Icon sized(const Icon &base, int size) {
  const int g = std::gcd(size, BASE), up = size / g, down = BASE / g;
  Icon px(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      long r = 0, gr = 0, b = 0, a = 0;
      for (int dy = 0; dy < down; dy++)
        for (int dx = 0; dx < down; dx++) {
          const Rgba &p = base[((y * down + dy) / up) * BASE + (x * down + dx) / up];
          r += p.r * p.a, gr += p.g * p.a, b += p.b * p.a, a += p.a;
        }
      const long n = static_cast<long>(down) * down;
      px[y * size + x] =
          a == 0
              ? Rgba{0, 0, 0, 0}
              : Rgba{static_cast<std::uint8_t>((r + a / 2) / a), static_cast<std::uint8_t>((gr + a / 2) / a),
                     static_cast<std::uint8_t>((b + a / 2) / a), static_cast<std::uint8_t>((a + n / 2) / n)};
    }
  return px;
}

bool write_png(const std::string &path, const Icon &px, int size) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr) != 0;
  if (!ok) std::fprintf(stderr, "mkicons: %s: %s\n", path.c_str(), image.message);
  png_image_free(&image);
  return ok;
}

// ---- the icons as C++ source: XPM for the library, ARGB for the window manager

std::string colour(const Rgba &p) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", p.r, p.g, p.b);
  return text;
}

bool write_icon_source(const std::string &path, const Icon &xpm, int xpm_size, const std::vector<Icon> &all) {
  std::vector<std::string> used;  // colours, "None" for the transparent ones
  auto name = [](const Rgba &p) { return p.a < 128 ? std::string("None") : colour(p); };
  for (const Rgba &p : xpm) {
    bool seen = false;
    for (const std::string &u : used) seen = seen || u == name(p);
    if (!seen) used.push_back(name(p));
  }
  auto code = [&](const Rgba &p) {
    std::size_t i = 0;
    while (used[i] != name(p)) i++;
    return std::string(1, static_cast<char>('a' + i / 26)) + static_cast<char>('a' + i % 26);
  };
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "// Drawn by mkicons from the data file's ship icon: the game window's icons.\n");
  std::fprintf(f, "#include \"icon.h\"\n\nnamespace {\n\nconst char *icon_xpm[] = {\n");
  std::fprintf(f, "    \"%d %d %zu 2\",\n", xpm_size, xpm_size, used.size());
  for (std::size_t i = 0; i < used.size(); i++)
    std::fprintf(f, "    \"%c%c c %s\",\n", static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26),
                 used[i].c_str());
  for (int y = 0; y < xpm_size; y++) {
    std::string row;
    for (int x = 0; x < xpm_size; x++) row += code(xpm[y * xpm_size + x]);
    std::fprintf(f, "    \"%s\",\n", row.c_str());
  }
  std::fprintf(f, "};\n\n}  // namespace\n\nvoid *const redkora_icon = const_cast<char **>(icon_xpm);\n\n");
  std::fprintf(f, "const unsigned long redkora_net_wm_icon[] = {\n");
  std::size_t length = 0;
  for (std::size_t s = 0; s < all.size(); s++) {
    std::fprintf(f, "    %d, %d,", SIZES[s], SIZES[s]);
    for (std::size_t i = 0; i < all[s].size(); i++) {
      const Rgba &p = all[s][i];
      const unsigned long argb = static_cast<unsigned long>(p.a) << 24 | p.r << 16 | p.g << 8 | p.b;
      std::fprintf(f, "%s0x%08lx,", i % 8 == 0 ? "\n    " : " ", argb);
    }
    std::fprintf(f, "\n");
    length += 2 + all[s].size();
  }
  std::fprintf(f, "};\nconst int redkora_net_wm_icon_length = %zu;\n", length);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkicons DATA_FILE PASSWORD OUT_DIR\n");
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  packfile_password(argv[2]);
  DATAFILE *file = load_datafile(argv[1]);
  if (file == nullptr) {
    std::fprintf(stderr, "mkicons: cannot load %s\n", argv[1]);
    return 1;
  }
  const Icon base = base_icon(static_cast<BITMAP *>(file[OBJ_SHIP_ICON].dat),
                              static_cast<const RGB *>(file[OBJ_PALETTE].dat));
  unload_datafile(file);
  const std::string out = argv[3];
  std::vector<Icon> all;
  bool ok = true;
  for (int size : SIZES) {
    all.push_back(sized(base, size));
    ok = ok && write_png(out + "/redkora-" + std::to_string(size) + ".png", all.back(), size);
  }
  ok = ok && write_icon_source(out + "/redkora_icon.cpp", sized(base, 64), 64, all);
  if (!ok) std::fprintf(stderr, "mkicons: cannot write into %s\n", out.c_str());
  return ok ? 0 : 1;
}
