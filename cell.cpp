/*
 * Builds, frees and paints the linked list that holds both boards. The head must be made first,
 * because appending, freeing and drawing all start from the shared `cells` pointer. Drawing skips
 * the head and counts the nodes behind it, so a node's place in the list alone decides its board
 * and square.
 */
#include "cell.h"

#include <new>

#include "game.h"

cell *cell_init(int make_head) {
  cell *node = new (std::nothrow) cell;
  if (node == nullptr) return nullptr;
  if (make_head) {
    cells = node;
    return node;
  }
  cell *last = cells;
  while (last->next != nullptr) last = last->next;
  // cells_destroy walks back along these links, so each node needs one.
  node->prev = last;
  last->next = node;
  return node;
}

int add_cells() {
  for (int i = 0; i < ALL_CELLS; i++)
    if (cell_init(0) == nullptr) return 0;
  return 1;
}

void cells_destroy() {
  cell *node = cells;
  while (node->next != nullptr) node = node->next;
  while (node->prev != nullptr) {
    cell *left = node;
    node->next = nullptr;
    node = node->prev;
    delete left;
  }
  node->next = nullptr;
  delete node;
}

namespace {

constexpr int BOX = 13;    // a cell's box is 13 x 13 pixels
constexpr int PITCH = 14;  // on a pitch of 14
constexpr int RIGHT_BOARD = 152;
constexpr int WAVE_COLOUR = 52;
constexpr int LOCK_COLOUR = 0;
constexpr int CURSOR_COLOUR = 243;

void draw_waves(BITMAP *bitmap, int x, int y, bool direct) {
  for (int n = 1; n <= 3; n++)
    for (int k = 1; k <= 12; k++) {
      // Odd columns sit one pixel higher: wave 1 alternates between y + 1 and y + 2, wave 3
      // between y + 9 and y + 10.
      const int wy = y + 4 * n - 2 - (k % 2);
      // The waves are most of a frame's pixels: written straight into a
      // bitmap that holds both boards, through the clipping call otherwise.
      if (direct)
        bitmap->line[wy][x + k] = WAVE_COLOUR;
      else
        putpixel(bitmap, x + k, wy, WAVE_COLOUR);
    }
}

void draw_cell(BITMAP *bitmap, const cell *c, int side, int x, int y, bool direct) {
  const bool hidden_piece = side == SIDE_COMPUTER && (c->status == ST_SHIP || c->status == ST_ISLE);
  // With the waves added below, a hidden piece looks exactly like untried water.
  const int fill = (hidden_piece && !cheat_active) ? STATUS_COLOUR[ST_WATER] : STATUS_COLOUR[c->status];
  rectfill(bitmap, x, y, x + BOX - 1, y + BOX - 1, fill);
  // The waves ignore cheat mode: shown pieces of the computer keep them.
  if (c->status == ST_WATER || c->status == ST_WATER_SHOT || hidden_piece) draw_waves(bitmap, x, y, direct);
  if (cheat_active == 1 && c->locked) rect(bitmap, x, y, x + BOX - 1, y + BOX - 1, LOCK_COLOUR);
  // Drawn last, so the cursor covers a lock outline on the same pixels.
  if (c->cursor) rect(bitmap, x, y, x + BOX - 1, y + BOX - 1, CURSOR_COLOUR);
}

}  // namespace

void cells_draw(BITMAP *bitmap) {
  // Direct writes are not clipped; cell 200, the furthest box, ends at (304, 152).
  const bool direct =
      is_memory_bitmap(bitmap) && bitmap_color_depth(bitmap) == 8 && bitmap->w >= 320 && bitmap->h >= 240;
  int column = 0;
  int row = 1;
  int offset = 0;
  int index = 1;
  for (const cell *c = cells->next; c != nullptr; c = c->next, index++) {
    if (index == BOARD_CELLS + 1) {
      column = 0;
      row = 1;
      offset = RIGHT_BOARD;
    }
    // Cell 11 finds column at 10 and starts row 2 at column 1.
    if (column > 9) {
      row++;
      column = 1;
    } else {
      column++;
    }
    const int side = index <= BOARD_CELLS ? SIDE_HUMAN : SIDE_COMPUTER;
    draw_cell(bitmap, c, side, PITCH * column + offset, PITCH * row, direct);
  }
}
