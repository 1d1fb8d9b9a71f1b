#ifndef REDKORA_DATAWRITER_H
#define REDKORA_DATAWRITER_H

// Writes objects in the library's datafile format into a packed file opened
// with pack_fopen(..., F_WRITE_PACKED). A file is the magic, the number of
// objects, then each object with its name.

#include <allegro.h>

#include <vector>

struct FontGlyph {
  int w, h;
  std::vector<std::vector<bool>> rows;  // h rows of w pixels
};

void write_header(PACKFILE *f, int objects);
void write_bitmap(PACKFILE *f, const char *name, BITMAP *bmp);
void write_palette(PACKFILE *f, const char *name, const PALETTE palette);
// One-bit glyphs for the characters from `first` on.
struct FontRange {
  int first;
  std::vector<FontGlyph> glyphs;
};
void write_font(PACKFILE *f, const char *name, const std::vector<FontRange> &ranges);

#endif
