/*
 * Builds costly data files by writing a header with the object count and then the objects one by
 * one, where a failed open or close gives false.
 */
#include "bombs.h"

#include "datawriter.h"

bool write_property_bomb(const std::string &path, long properties, const DATAFILE *real) {
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
  if (f == nullptr) return false;
  write_header(f, 8);
  for (long i = 0; i < properties; i++) {
    // Each empty property is three 32-bit values: marker, type and a length of 0. They precede the
    // font and so belong to it; the font and objects 1 to 7 make the eight announced.
    pack_mputl(DAT_PROPERTY, f);
    pack_mputl(DAT_ID('N', 'O', 'T', 'E'), f);
    pack_mputl(0, f);
  }
  // A font of one glyph stands in for the real one; the rest are the real objects.
  write_font(f, "FONT", {{32, {{4, 4, std::vector<std::vector<bool>>(4, std::vector<bool>(4, true))}}}});
  for (int i = 1; i < 8; i++) {
    if (real[i].type == DAT_PALETTE)
      write_palette(f, "PALETTE", static_cast<RGB *>(real[i].dat));
    else
      write_bitmap(f, "PICTURE", static_cast<BITMAP *>(real[i].dat));
  }
  return pack_fclose(f) == 0;
}

bool write_bitmap_bomb(const std::string &path, int bitmaps, int w, int h) {
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
  if (f == nullptr) return false;
  write_header(f, bitmaps);
  BITMAP *big = create_bitmap_ex(8, w, h);
  clear_to_color(big, 0);
  for (int i = 0; i < bitmaps; i++) write_bitmap(f, "BIG", big);
  destroy_bitmap(big);
  return pack_fclose(f) == 0;
}
