#ifndef REDKORA_CELL_H
#define REDKORA_CELL_H

// The game has a clear() of its own, not the library's alias of clear_bitmap().
#define ALLEGRO_NO_CLEAR_BITMAP_ALIAS
#include <allegro.h>

// One node of the board list: the head (index 0) and the cells 1 to 200.
struct cell {
  int status = 0;
  int cursor = 0;
  int locked = 0;
  cell *prev = nullptr;
  cell *next = nullptr;
};

// Creates a node; with make_head nonzero it becomes the head held in `cells`,
// otherwise it is appended behind the last node. Null when no memory is left.
cell *cell_init(int make_head);

// Appends the 200 board cells behind the head. 1 when all 200 were made,
// 0 when memory ran out (the list then holds fewer nodes and must not be used).
int add_cells();

// Releases every node, the last cell first and the head last.
void cells_destroy();

// Draws both boards from the list into `bitmap`; changes nothing in the list.
void cells_draw(BITMAP *bitmap);

#endif
