#ifndef REDKORA_TESTS_BOMBS_H
#define REDKORA_TESTS_BOMBS_H

// Data files that cost the library's loader far more than they weigh, whole
// enough to pass a check of their shape alone; packed under the game's
// password (which must be set).

#include <allegro.h>

#include <string>

// The eight objects of `real`, the first with `properties` empty properties
// before it: the loader's time grows with their square.
bool write_property_bomb(const std::string &path, long properties, const DATAFILE *real);
// `bitmaps` blank w x h pictures and nothing else.
bool write_bitmap_bomb(const std::string &path, int bitmaps, int w, int h);

#endif
