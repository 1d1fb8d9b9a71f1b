#ifndef REDKORA_GAME_H
#define REDKORA_GAME_H

#include <allegro.h>

#include "cell.h"
#include "datafile.h"
#include "hisc.h"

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

// Entry: options, start-up, intro, main loop, end. _mangled_main() is the
// whole run; main.cpp hands over to it.
int _mangled_main(int argc, char *argv[]);
void read_options(int argc, char *argv[]);  // -version and -help print and exit here
void init();      // the library's parts, the data file, the screen, the table, the boards
void shutdown();  // the highscores, the wait for a key, the save, and the release

// Start-up steps that can fail; each ends the process with its message.
void build_boards();
void make_highscores();

// One cycle of the main loop; the pause ends it.
void input();
void process();
void output();
void pause_cycle();  // slow_down_time ms, cut short by a new press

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
