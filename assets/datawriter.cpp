/*
 * Serialises bitmaps, palettes and fonts into an already open packfile. The header goes first, and
 * its count must equal the number of objects written after it. Each object is a name property, a
 * type code and a chunk with the body. Closing the chunk records its size in the parent, which
 * must not be written to until then.
 */
#include "datawriter.h"

#include <cstring>

namespace {

void write_name(PACKFILE *f, const char *name) {
  const long length = static_cast<long>(std::strlen(name));
  pack_mputl(DAT_PROPERTY, f);
  pack_mputl(DAT_NAME, f);
  // The length stands in for the terminating zero, which is not written.
  pack_mputl(length, f);
  pack_fwrite(name, length, f);
}

void write_range(PACKFILE *chunk, const FontRange &range) {
  pack_putc(1, chunk);  // one-bit glyphs
  pack_mputl(range.first, chunk);
  // The last code is inclusive: 95 glyphs from 32 give 126.
  pack_mputl(range.first + static_cast<int>(range.glyphs.size()) - 1, chunk);
  for (const FontGlyph &g : range.glyphs) {
    pack_mputw(g.w, chunk);
    pack_mputw(g.h, chunk);
    const int stride = (g.w + 7) / 8;
    for (int y = 0; y < g.h; y++)
      for (int b = 0; b < stride; b++) {
        int byte = 0;
        for (int bit = 0; bit < 8; bit++) {
          const int x = b * 8 + bit;
          // The leftmost pixel is the top bit. At width 9 the stride is 2 and x = 8 sets 0x80 in
          // the second byte; the width test stops padding bits from indexing past the row.
          if (x < g.w && g.rows[y][x]) byte |= 0x80 >> bit;
        }
        pack_putc(byte, chunk);
      }
  }
}

}  // namespace

void write_header(PACKFILE *f, int objects) {
  pack_mputl(DAT_MAGIC, f);
  pack_mputl(objects, f);
}

void write_bitmap(PACKFILE *f, const char *name, BITMAP *bmp) {
  write_name(f, name);
  pack_mputl(DAT_BITMAP, f);
  PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
  pack_mputw(8, chunk);
  pack_mputw(bmp->w, chunk);
  pack_mputw(bmp->h, chunk);
  // One byte a pixel, so the bitmap must be 8 bits deep.
  for (int y = 0; y < bmp->h; y++) pack_fwrite(bmp->line[y], bmp->w, chunk);
  pack_fclose_chunk(chunk);
}

void write_palette(PACKFILE *f, const char *name, const PALETTE palette) {
  write_name(f, name);
  pack_mputl(DAT_PALETTE, f);
  PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
  for (int i = 0; i < PAL_SIZE; i++) {
    pack_putc(palette[i].r, chunk);
    pack_putc(palette[i].g, chunk);
    pack_putc(palette[i].b, chunk);
    pack_putc(0, chunk);
  }
  pack_fclose_chunk(chunk);
}

void write_font(PACKFILE *f, const char *name, const std::vector<FontRange> &ranges) {
  write_name(f, name);
  pack_mputl(DAT_FONT, f);
  PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
  pack_mputw(0, chunk);  // the format with character ranges
  pack_mputw(static_cast<int>(ranges.size()), chunk);
  for (const FontRange &range : ranges) write_range(chunk, range);
  pack_fclose_chunk(chunk);
}
