#include "datafile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr long OBJECT_MOST = 16L * 1024 * 1024;  // bytes; no object of ours comes near
constexpr long BITMAP_SIDE_MOST = 4096;
constexpr long GLYPH_SIDE_MOST = 64;
constexpr long FONT_RANGES_MOST = 64;
constexpr long FONT_GLYPHS_MOST = 4096;
constexpr long OLD_FONT_GLYPHS = 224;  // the older layouts hold the characters 32 to 255
constexpr long LAST_CODE_POINT = 0x10FFFF;

// An object's payload, read as the library reads it: big-endian numbers.
// Reading past the end turns `ok` false.
struct Payload {
  std::vector<unsigned char> bytes;
  std::size_t at = 0;
  bool ok = true;

  unsigned long take(std::size_t n) {
    if (bytes.size() - at < n) {
      ok = false;
      return 0;
    }
    unsigned long value = 0;
    for (std::size_t i = 0; i < n; i++) value = value << 8 | bytes[at++];
    return value;
  }
  long word() { return static_cast<long>(take(2)); }
  long signed_word() { return static_cast<std::int16_t>(take(2)); }
  long dword() { return static_cast<std::int32_t>(take(4)); }
  bool skip(long n) {
    if (n < 0 || bytes.size() - at < static_cast<std::size_t>(n)) ok = false;
    if (ok) at += static_cast<std::size_t>(n);
    return ok;
  }
  bool done() const { return ok && at == bytes.size(); }
};

// A glyph's size, then its pixels: one-bit rows padded to bytes, or a byte a pixel.
bool glyph_intact(Payload &p, bool one_bit) {
  const long w = p.word(), h = p.word();
  if (!p.ok || w < 1 || h < 1 || w > GLYPH_SIDE_MOST || h > GLYPH_SIDE_MOST) return false;
  return p.skip(one_bit ? (w + 7) / 8 * h : w * h);
}

// The library takes a font in three layouts, told apart by the first word:
// a positive height (224 fixed 8-pixel-wide glyphs), a negative one (up to
// 224 8-bit glyphs, to the payload's end) or 0 (character ranges). Every
// glyph must be bounded and lie within the payload, with nothing left over.
bool font_intact(Payload &p) {
  const long height = p.signed_word();
  if (height > 0) return height <= GLYPH_SIDE_MOST && p.skip(OLD_FONT_GLYPHS * height) && p.done();
  if (height < 0) {
    long glyphs = 0;
    for (; glyphs < OLD_FONT_GLYPHS && p.ok && p.at < p.bytes.size(); glyphs++)
      if (!glyph_intact(p, false)) return false;
    return glyphs > 0 && p.done();
  }
  const long ranges = p.word();
  if (!p.ok || ranges < 1 || ranges > FONT_RANGES_MOST) return false;
  long glyphs = 0;
  int kind = -1;
  for (long r = 0; r < ranges; r++) {
    const long depth = static_cast<long>(p.take(1));
    const bool one_bit = depth == 1 || depth == 255;
    if (!one_bit && depth != 0 && depth != 8) return false;
    // The library draws all of a font's ranges the way of its last one.
    if (kind != -1 && kind != one_bit) return false;
    kind = one_bit;
    const long first = p.dword(), last = p.dword();
    if (!p.ok || first < 0 || first > last || last > LAST_CODE_POINT) return false;
    glyphs += last - first + 1;
    if (glyphs > FONT_GLYPHS_MOST) return false;
    for (long c = first; c <= last; c++)
      if (!glyph_intact(p, one_bit)) return false;
  }
  return p.done();
}

// 8 bits per pixel: the depth, the size, then w x h bytes.
bool bitmap_intact(Payload &p) {
  const long bits = p.signed_word(), w = p.word(), h = p.word();
  if (!p.ok || bits != 8 || w < 1 || h < 1 || w > BITMAP_SIDE_MOST || h > BITMAP_SIDE_MOST) return false;
  return p.skip(w * h) && p.done();
}

// 256 entries of red, green, blue and a filler; the colours run from 0 to 63.
bool palette_intact(const Payload &p) {
  if (p.bytes.size() != 4 * PAL_SIZE) return false;
  for (std::size_t i = 0; i < p.bytes.size(); i++)
    if (i % 4 != 3 && p.bytes[i] > 63) return false;
  return true;
}

// One object: its properties, its kind and its payload, read through the
// library's own chunk reader so that the bytes checked are the bytes it loads.
bool object_intact(PACKFILE *file) {
  long type = pack_mgetl(file);
  while (type == DAT_PROPERTY) {
    pack_mgetl(file);
    const long size = pack_mgetl(file);
    if (size < 0 || size > OBJECT_MOST) return false;
    std::vector<unsigned char> skipped(static_cast<std::size_t>(size));
    if (size > 0 && pack_fread(skipped.data(), size, file) != size) return false;
    type = pack_mgetl(file);
  }
  if (type != DAT_FONT && type != DAT_BITMAP && type != DAT_PALETTE) return false;
  PACKFILE *chunk = pack_fopen_chunk(file, FALSE);
  if (chunk == nullptr) return false;
  Payload p;
  const long size = chunk->normal.todo;
  bool ok = size >= 0 && size <= OBJECT_MOST;
  if (ok) {
    p.bytes.resize(static_cast<std::size_t>(size));
    ok = size == 0 || pack_fread(p.bytes.data(), size, chunk) == size;
  }
  pack_fclose_chunk(chunk);
  if (!ok || pack_ferror(file)) return false;
  if (type == DAT_FONT) return font_intact(p);
  if (type == DAT_BITMAP) return bitmap_intact(p);
  return palette_intact(p);
}

}  // namespace

int data_file_intact(const char *path) {
  PACKFILE *file = pack_fopen(path, F_READ_PACKED);
  if (file == nullptr) return 0;
  bool ok = pack_mgetl(file) == DAT_MAGIC;
  const long count = ok ? pack_mgetl(file) : 0;
  ok = ok && count > 0 && count <= 64;
  for (long i = 0; ok && i < count; i++) ok = object_intact(file);
  pack_fclose(file);
  return ok ? 1 : 0;
}

DATAFILE *load_data_file(const char *path) {
  // The library's loader can crash on a damaged file, so it only gets a whole one.
  return data_file_intact(path) ? load_datafile(path) : nullptr;
}
