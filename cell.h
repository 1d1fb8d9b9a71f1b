#ifndef REDKORA_CELL_H
#define REDKORA_CELL_H

#include <allegro.h>

// The board's words: both boards are one list of 200 cells behind a head,
// the human's cells 1 to 100 and the computer's 101 to 200, row by row in
// rows of ten.

// Side codes: the board an operation concerns.
constexpr int SIDE_HUMAN = 1;     // cells 1 to 100
constexpr int SIDE_COMPUTER = 2;  // cells 101 to 200

constexpr int BOARD_CELLS = 100;
constexpr int ALL_CELLS = 2 * BOARD_CELLS;
constexpr int ROW_CELLS = 10;

// Cell status codes; a shot turns an untried status s (0 to 2) into s + 3.
constexpr int ST_WATER = 0;
constexpr int ST_SHIP = 1;
constexpr int ST_ISLE = 2;
constexpr int ST_WATER_SHOT = 3;
constexpr int ST_SHIP_HIT = 4;
constexpr int ST_ISLE_HIT = 5;
constexpr int ST_ISLE_SUNK = 6;

// Fill colour of a board cell by its status.
inline constexpr int STATUS_COLOUR[7] = {47, 243, 243, 32, 128, 137, 128};

// An isle's five cells as offsets from its centre: the centre, then the
// four corners in the order of the list.
constexpr int ISLE_CELLS = 5;
inline constexpr int ISLE_SHAPE[ISLE_CELLS] = {0, -11, -9, 9, 11};

// The first and last cell of a side's board.
constexpr int first_cell(int side) { return side == SIDE_COMPUTER ? BOARD_CELLS + 1 : 1; }
constexpr int last_cell(int side) { return first_cell(side) + BOARD_CELLS - 1; }
// A cell's row and column on its own board, each 1 to 10.
constexpr int cell_row(int index) { return (index - 1) % BOARD_CELLS / ROW_CELLS + 1; }
constexpr int cell_column(int index) { return (index - 1) % ROW_CELLS + 1; }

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
