#ifndef REDKORA_DATAFILE_H
#define REDKORA_DATAFILE_H

// "data/data2.dat": what it holds, and its reading and checking before the
// library's loader sees it (the loader crashes or exhausts memory on a cut or
// hostile file). The packed-file password must be set first.

#include <allegro.h>

// The objects, by position: the game, the generator, the icons and the tests
// all take the file's layout from this table.
constexpr int OBJ_FONT = 0;
constexpr int OBJ_FACE0 = 1;
constexpr int OBJ_FACE1 = 2;
constexpr int OBJ_FACE2 = 3;
constexpr int OBJ_TITLE = 4;
constexpr int OBJ_ISLE_ICON = 5;
constexpr int OBJ_PALETTE = 6;
constexpr int OBJ_SHIP_ICON = 7;
constexpr int OBJ_COUNT = 8;

struct data_object {
  int number;
  int kind;  // DAT_FONT, DAT_BITMAP or DAT_PALETTE
  int w, h;  // a bitmap's size as the game draws it; 0 for the others
  const char *name;
};
inline constexpr data_object DATA_OBJECTS[OBJ_COUNT] = {
    {OBJ_FONT, DAT_FONT, 0, 0, "FONT"},          {OBJ_FACE0, DAT_BITMAP, 28, 28, "FACE0"},
    {OBJ_FACE1, DAT_BITMAP, 28, 28, "FACE1"},    {OBJ_FACE2, DAT_BITMAP, 28, 28, "FACE2"},
    {OBJ_TITLE, DAT_BITMAP, 320, 240, "TITLE"},  {OBJ_ISLE_ICON, DAT_BITMAP, 25, 13, "ISLE_ICON"},
    {OBJ_PALETTE, DAT_PALETTE, 0, 0, "PALETTE"}, {OBJ_SHIP_ICON, DAT_BITMAP, 21, 21, "SHIP_ICON"},
};

int data_file_intact(const char *path);      // 1 when every object is whole and of a known kind
DATAFILE *load_data_file(const char *path);  // the loaded file, or nullptr when it is not intact
int check_data(const DATAFILE *file);        // 1 when the loaded file has the eight objects' kinds

#endif
