#include "map.h"

#include "game.h"

namespace {

// The node `index` steps along `next` from the head.
cell *node_at(int index) {
  cell *node = cells;
  for (int i = 0; i < index; i++) node = node->next;
  return node;
}

// The node `offset` steps from `node`: along `next` when positive, `prev` when negative.
cell *step(cell *node, int offset) {
  for (; offset > 0; offset--) node = node->next;
  for (; offset < 0; offset++) node = node->prev;
  return node;
}

// The cursor's node; its index goes to `index`.
cell *find_cursor(int &index) {
  cell *node = cells;
  index = 0;
  while (!node->cursor) {
    node = node->next;
    index++;
  }
  return node;
}

bool inside(int index) { return index > 0 && index <= ALL_CELLS; }

// The cell `offset` places from the cursor, or null outside cells 1 to 200.
const cell *relative(int offset) {
  int index;
  cell *node = find_cursor(index);
  if (!inside(index + offset)) return nullptr;
  return step(node, offset);
}

void lock(cell *node) { node->locked = 1; }

}  // namespace

int get_position() {
  int index;
  find_cursor(index);
  return index;
}

int get_status(int offset) {
  const cell *c = relative(offset);
  return c ? c->status : -1;
}

int is_locked(int offset) {
  const cell *c = relative(offset);
  return c ? c->locked : -1;
}

void mark_rel(int delta) {
  int index;
  cell *node = find_cursor(index);
  if (!inside(index + delta)) return;
  node->cursor = 0;
  step(node, delta)->cursor = 1;
}

void mark_abs(int index) {
  cell *node = cells;
  while (!node->cursor && node->next != nullptr) node = node->next;
  node->cursor = 0;
  node_at(index)->cursor = 1;
}

int change_status(int index, int side, int new_status) {
  int i = index;
  cell *node = index == -1 ? find_cursor(i) : nullptr;

  const int first = first_cell(side);
  const int last = last_cell(side);
  if (i < first || i > last) return 0;
  if (new_status == ST_ISLE) {
    // The centre lies in rows and columns 2 to 9, so the X stays on its board.
    const int row = cell_row(i), column = cell_column(i);
    if (row == 1 || row == ROW_CELLS || column == 1 || column == ROW_CELLS) return 0;
  }
  if (node == nullptr) node = node_at(i);  // only once the index is known to be on the board

  node->status = new_status;
  lock(node);
  if (new_status == ST_SHIP || new_status == ST_ISLE) lock_neighbours(i, side);
  if (new_status == ST_ISLE) {
    for (int k = 1; k < ISLE_CELLS; k++) {
      const int corner = ISLE_SHAPE[k];
      cell *at = step(node, corner);
      at->status = ST_ISLE;
      lock(at);
      lock_neighbours(i + corner, side);
    }
  }
  return 1;
}

void lock_neighbours(int index, int side) {
  const int i = index;
  const int first = first_cell(side);
  const int last = last_cell(side);
  cell *node = node_at(i);
  // Left and right stop at the row's ends; up and down at the board's edges.
  if (i - 1 >= first && cell_column(i) != 1) lock(node->prev);
  if (i + 1 <= last && cell_column(i) != ROW_CELLS) lock(node->next);
  if (i - ROW_CELLS >= first) lock(step(node, -ROW_CELLS));
  if (i + ROW_CELLS <= last) lock(step(node, ROW_CELLS));
}

int atlantis(int side) {
  const int first = first_cell(side);
  const int last = last_cell(side);
  // Centres from the board's twelfth cell to its eighty-ninth, the lowest
  // first: every one whose X lies within the board's cells, row ends
  // included, as the isles have always been counted.
  cell *c = node_at(first + 11);
  for (int centre = first + 11; centre + 11 <= last; centre++, c = c->next) {
    bool complete = true;
    for (int k = 0; k < ISLE_CELLS && complete; k++) complete = step(c, ISLE_SHAPE[k])->status == ST_ISLE_HIT;
    if (!complete) continue;
    for (int offset : ISLE_SHAPE) step(c, offset)->status = ST_ISLE_SUNK;
    return 1;
  }
  return 0;
}

int get_tried_cells(int side) {
  int tried = 0;
  const cell *c = node_at(first_cell(side));
  for (int i = 0; i < BOARD_CELLS; i++, c = c->next)
    if (c->status > ST_ISLE) tried++;
  return tried;
}

int victim() {
  // The positions are plain index arithmetic: from column 1 or 10 they wrap
  // to the other end of a row, as the isle hunt has always done.
  // The last untried corner of the first hit isle cell that has one.
  const int first = first_cell(SIDE_HUMAN);
  const int last = last_cell(SIDE_HUMAN);
  cell *c = node_at(first);
  for (int i = first; i <= last; i++, c = c->next) {
    if (c->status != ST_ISLE_HIT) continue;
    int target = -1;
    for (int k = 1; k < ISLE_CELLS; k++) {
      const int at = i + ISLE_SHAPE[k];
      if (at < first || at > last) continue;
      if (step(c, ISLE_SHAPE[k])->status <= ST_ISLE) target = at;
    }
    if (target != -1) return target;
  }
  return -1;
}
