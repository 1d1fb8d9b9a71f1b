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

  const int first = side == SIDE_HUMAN ? 1 : BOARD_CELLS + 1;
  const int last = first + BOARD_CELLS - 1;
  if (i < first || i > last) return 0;
  if (new_status == ST_ISLE) {
    // The centre lies in rows and columns 2 to 9, so the X stays on its board.
    if (i < first + 11 || i > last - 11 || i % 10 == 0 || i % 10 == 1) return 0;
  }
  if (node == nullptr) node = node_at(i);  // only once the index is known to be on the board

  node->status = new_status;
  lock(node);
  if (new_status == ST_SHIP || new_status == ST_ISLE) lock_neighbours(i, side);
  if (new_status == ST_ISLE) {
    const int corners[4] = {-11, -9, 9, 11};
    cell *at = node;
    int offset = 0;
    for (int corner : corners) {
      at = step(at, corner - offset);
      offset = corner;
      at->status = ST_ISLE;
      lock(at);
      lock_neighbours(i + corner, side);
    }
  }
  return 1;
}

void lock_neighbours(int index, int side) {
  const int i = index;
  const int floor = side == SIDE_HUMAN ? 0 : BOARD_CELLS;
  const int ceiling = floor + BOARD_CELLS;
  cell *node = node_at(i);
  if (i - 1 > floor && i % 10 != 1) lock(node->prev);
  if (i + 1 <= ceiling && i % 10 != 0) lock(node->next);
  if (i - 10 > floor) lock(step(node, -10));
  if (i + 10 <= ceiling) lock(step(node, 10));
}

int atlantis(int side) {
  const int first = side == SIDE_COMPUTER ? BOARD_CELLS + 1 : 1;
  const int last = first + BOARD_CELLS - 1;
  const int shape[5] = {0, 2, 11, 20, 22};  // an isle's cells from its top-left cell
  cell *t = node_at(first);
  for (int i = first; i <= last; i++, t = t->next) {
    if (t->status != ST_ISLE_HIT || i + 22 > last) continue;
    bool complete = true;
    for (int k = 1; k < 5 && complete; k++) complete = step(t, shape[k])->status == ST_ISLE_HIT;
    if (!complete) continue;
    for (int offset : shape) step(t, offset)->status = ST_ISLE_SUNK;
    return 1;
  }
  return 0;
}

int get_tried_cells(int side) {
  const int first = side == SIDE_COMPUTER ? BOARD_CELLS + 1 : 1;
  int tried = 0;
  const cell *c = node_at(first);
  for (int i = 0; i < BOARD_CELLS; i++, c = c->next)
    if (c->status > ST_ISLE) tried++;
  return tried;
}

int victim() {
  // The positions are plain index arithmetic: from column 1 or 10 they wrap
  // to the other end of a row, as the isle hunt has always done.
  const int positions[4] = {-11, -9, 9, 11};
  cell *c = cells->next;
  for (int i = 1; i <= BOARD_CELLS; i++, c = c->next) {
    if (c->status != ST_ISLE_HIT) continue;
    int target = -1;
    for (int p : positions) {
      const int at = i + p;
      if (at < 1 || at > BOARD_CELLS) continue;
      if (step(c, p)->status <= ST_ISLE) target = at;
    }
    if (target != -1) return target;
  }
  return -1;
}
