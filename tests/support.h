#ifndef REDKORA_TESTS_SUPPORT_H
#define REDKORA_TESTS_SUPPORT_H

// Headless set-up for tests: the library without a system driver, a memory
// bitmap as the screen, a retrace wait that returns at once, a scripted key
// buffer, and the built data file loaded.

#include <initializer_list>
#include <set>
#include <vector>

#include "game.h"

// Once per process; later calls do nothing.
void start_headless();

// The globals as init() leaves them, fresh boards with the cursor on cell 1
// and a reset highscore table; free_game() releases the boards.
void reset_game();
void free_game();

// The key buffer that keypressed() and readkey() see.
void push_key(int scancode, int ascii = 0);
int keys_waiting();
void clear_keys();

// Keys pressed and let go as the library reports them (the key table and
// the low-level callback): hold() lets every other key go first, so that a
// key named again is pressed anew.
void press_key(int scancode);
void release_key(int scancode);
void hold(std::initializer_list<int> scancodes);
void release_all();

// The board, reached by walking from the head.
cell *node(int index);
void set_status(int index, int status);
int status_at(int index);
std::set<int> locked_cells();
std::set<int> cells_with_status(int status);
int cursor_count();

// Places a piece the way the game does, through change_status() on cell `index`.
void place(int index, int side, int piece);

// The palette as the display shows it: 0 to 63 scaled to 0 to 255 as the library does.
struct Rgb {
  int r, g, b;
};
Rgb shown_colour(int index);

#endif
