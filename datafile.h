#ifndef REDKORA_DATAFILE_H
#define REDKORA_DATAFILE_H

// Reading and checking a packed data file of the library before its loader
// sees it: the loader crashes or exhausts memory on a cut or hostile file.
// The packed-file password must be set first. It knows nothing of the game.

#define ALLEGRO_NO_CLEAR_BITMAP_ALIAS
#include <allegro.h>

int data_file_intact(const char *path);      // 1 when every object is whole and of a known kind
DATAFILE *load_data_file(const char *path);  // the loaded file, or nullptr when it is not intact

#endif
