#ifndef REDKORA_GAME_H
#define REDKORA_GAME_H

// The game has a clear() of its own, not the library's alias of clear_bitmap().
#define ALLEGRO_NO_CLEAR_BITMAP_ALIAS
#include <allegro.h>

#include "cell.h"
#include "hisc.h"

// Side codes: the board an operation concerns.
constexpr int SIDE_HUMAN = 1;     // cells 1 to 100
constexpr int SIDE_COMPUTER = 2;  // cells 101 to 200

constexpr int BOARD_CELLS = 100;
constexpr int ALL_CELLS = 2 * BOARD_CELLS;

// Cell status codes; a shot turns an untried status s (0 to 2) into s + 3.
constexpr int ST_WATER = 0;
constexpr int ST_SHIP = 1;
constexpr int ST_ISLE = 2;
constexpr int ST_WATER_SHOT = 3;
constexpr int ST_SHIP_HIT = 4;
constexpr int ST_ISLE_HIT = 5;
constexpr int ST_ISLE_SUNK = 6;

// Game phases, in the order a game passes through them.
constexpr int PHASE_NAME = -1;
constexpr int PHASE_P1_SHIPS = 0;
constexpr int PHASE_P1_ISLES = 1;
constexpr int PHASE_P2_SHIPS = 2;
constexpr int PHASE_P2_ISLES = 3;
constexpr int PHASE_P1_FIRE = 4;
constexpr int PHASE_P2_FIRE = 5;
constexpr int PHASE_P1_WON = 6;
constexpr int PHASE_P2_WON = 7;
constexpr int PHASE_OVER = 8;

constexpr int SHIPS_PER_SIDE = 3;
constexpr int ISLES_PER_SIDE = 2;

// Objects of "data/data2.dat", by position.
constexpr int OBJ_FONT = 0;
constexpr int OBJ_FACE0 = 1;
constexpr int OBJ_FACE1 = 2;
constexpr int OBJ_FACE2 = 3;
constexpr int OBJ_TITLE = 4;
constexpr int OBJ_ISLE_ICON = 5;
constexpr int OBJ_PALETTE = 6;
constexpr int OBJ_SHIP_ICON = 7;
constexpr int OBJ_COUNT = 8;

// Fill colour of a board cell by its status.
inline constexpr int STATUS_COLOUR[7] = {47, 243, 243, 32, 128, 137, 128};

inline constexpr const char *VERSION_TEXT = "v2.0-250302";
inline constexpr const char *DATA_FILE = "data/data2.dat";
inline constexpr const char *HISCORE_FILE = "hiscores.sav";

// The game state, defined in game.cpp.
extern int end_game;
extern int cheat_active;
extern int intro_active;
extern int slow_down_time;
extern int game_phase;
extern int game_cycles;
extern int p1_ships, p1_isles;
extern int p2_ships, p2_isles;
extern score_entry player1, player2;
extern int kora;
extern DATAFILE *data;
extern BITMAP *dblbuffer;
extern score_entry *hisc;
extern cell *cells;

// Entry: options, start-up, intro, main loop, end.
int _mangled_main(int argc, char *argv[]);
void read_options(int argc, char *argv[]);
void init();
void shutdown();

// Start-up steps that can fail; each ends the process with its message.
int check_data(const DATAFILE *file);  // 1 when the loaded file has our eight objects
void build_boards();
void make_highscores();

// One cycle of the main loop; the pause ends it.
void input();
void process();
void output();
void pause_cycle();  // slow_down_time ms, cut short by a new press

// Keys as the main loop takes them: every press acts once, even when it was
// let go again before the cycle looked; a key held for KEY_REPEAT_DELAY ms
// acts in every cycle from then on. A press of a key still held (the X
// server's auto-repeat) adds nothing.
constexpr long KEY_REPEAT_DELAY = 250;
struct key_event {
  int scancode;
  int pressed;  // 1 down, 0 let go
  long ms;      // when, on a clock of its own
};
struct key_hold {
  int down;     // held after the last event
  long since;   // when it went down
  int presses;  // presses not yet acted on
};
// Takes the events since the last cycle into `holds` and sets acts[k] for
// every key that acts in the cycle at `now`.
void keys_acting(key_hold holds[KEY_MAX], const key_event *events, int count, long now, int acts[KEY_MAX]);
// The library's low-level keyboard callback: a scancode, with 0x80 when let go.
void note_key(int code);

// Working buffer, status strip and message line.
void init_double_buffer();
void show_double_buffer();
void message(const char *text);
void clear(BITMAP *bitmap);

// Intro and highscore screen.
void intro();
void right_typer(const char *text, int line);
void show_highscore();

#endif
