// The game's icon, from its own art: the ship icon of the data file, each
// pixel a whole square block, colour 0 transparent, centred on the size.
//   mkicons DATA_FILE PASSWORD OUT_DIR
// writes OUT_DIR/redkora-N.png for N of 32, 48, 64 and 128, and
// OUT_DIR/redkora_icon.cpp, the 64-pixel icon as XPM for the game's window.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game.h"  // the data file's objects, by position

namespace {

// Palette index per pixel of an icon of `size`, or -1 where it is transparent.
std::vector<int> icon_pixels(BITMAP *art, int size) {
  const int k = size / art->w < size / art->h ? size / art->w : size / art->h;
  const int ox = (size - art->w * k) / 2, oy = (size - art->h * k) / 2;
  std::vector<int> px(static_cast<std::size_t>(size) * size, -1);
  for (int y = 0; y < art->h * k; y++)
    for (int x = 0; x < art->w * k; x++) {
      const int c = getpixel(art, x / k, y / k);
      if (c != 0) px[(oy + y) * size + ox + x] = c;
    }
  return px;
}

int scaled(int v) { return (v << 2) | (v >> 4); }  // 0 to 63, as the library shows it

// ---- a PNG, with stored (uncompressed) deflate blocks

std::uint32_t crc32(const std::vector<unsigned char> &bytes, std::size_t from) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = from; i < bytes.size(); i++) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

void put32(std::vector<unsigned char> &out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char> &out, const char *type, const std::vector<unsigned char> &data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out, start));
}

bool write_png(const std::string &path, const std::vector<int> &px, int size, const RGB *pal) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < size; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < size; x++) {
      const int c = px[y * size + x];
      raw.push_back(c < 0 ? 0 : static_cast<unsigned char>(scaled(pal[c].r)));
      raw.push_back(c < 0 ? 0 : static_cast<unsigned char>(scaled(pal[c].g)));
      raw.push_back(c < 0 ? 0 : static_cast<unsigned char>(scaled(pal[c].b)));
      raw.push_back(c < 0 ? 0 : 255);
    }
  }
  std::vector<unsigned char> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<unsigned char>(n));
    z.push_back(static_cast<unsigned char>(n >> 8));
    z.push_back(static_cast<unsigned char>(~n));
    z.push_back(static_cast<unsigned char>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
    if (at == raw.size()) break;
  }
  put32(z, b << 16 | a);
  std::vector<unsigned char> header;
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

// ---- the XPM, as C++ source that sets the library's window icon

bool write_xpm_source(const std::string &path, const std::vector<int> &px, int size, const RGB *pal) {
  std::vector<int> used;
  for (int c : px) {
    bool seen = false;
    for (int u : used) seen = seen || u == c;
    if (!seen) used.push_back(c);
  }
  auto code = [&](int c) {
    std::size_t i = 0;
    while (used[i] != c) i++;
    return std::string(1, static_cast<char>('a' + i / 26)) + static_cast<char>('a' + i % 26);
  };
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "// Drawn by mkicons from the data file's ship icon: the game window's icon.\n");
  std::fprintf(f, "#include \"icon.h\"\n\nnamespace {\n\nconst char *icon_xpm[] = {\n");
  std::fprintf(f, "    \"%d %d %zu 2\",\n", size, size, used.size());
  for (int c : used) {
    if (c < 0)
      std::fprintf(f, "    \"%s c None\",\n", code(c).c_str());
    else
      std::fprintf(f, "    \"%s c #%02X%02X%02X\",\n", code(c).c_str(), scaled(pal[c].r), scaled(pal[c].g),
                   scaled(pal[c].b));
  }
  for (int y = 0; y < size; y++) {
    std::string row;
    for (int x = 0; x < size; x++) row += code(px[y * size + x]);
    std::fprintf(f, "    \"%s\",\n", row.c_str());
  }
  std::fprintf(f, "};\n\n}  // namespace\n\nvoid *const redkora_icon = const_cast<char **>(icon_xpm);\n");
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
  BITMAP *ship = static_cast<BITMAP *>(file[OBJ_SHIP_ICON].dat);
  const RGB *pal = static_cast<const RGB *>(file[OBJ_PALETTE].dat);
  const std::string out = argv[3];
  bool ok = true;
  for (int size : {32, 48, 64, 128})
    ok = ok &&
         write_png(out + "/redkora-" + std::to_string(size) + ".png", icon_pixels(ship, size), size, pal);
  ok = ok && write_xpm_source(out + "/redkora_icon.cpp", icon_pixels(ship, 64), 64, pal);
  unload_datafile(file);
  if (!ok) std::fprintf(stderr, "mkicons: cannot write into %s\n", out.c_str());
  return ok ? 0 : 1;
}
