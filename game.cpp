#include "game.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "keys.h"
#include "map.h"
#include "screen.h"

#ifndef REDKORA_DATA_PASSWORD
#error "the build sets REDKORA_DATA_PASSWORD, the data file's packed-file password"
#endif

int end_game = 0;
int cheat_active = 0;
int intro_active = 1;
int slow_down_time = 50;
int game_phase = 0;
int game_cycles = 0;
int p1_ships = 0, p1_isles = 0;
int p2_ships = 0, p2_isles = 0;
score_entry player1 = {};
score_entry player2 = {};
int kora = 0;
DATAFILE *data = nullptr;
BITMAP *dblbuffer = nullptr;
score_entry *hisc = nullptr;
cell *cells = nullptr;

namespace {

constexpr int DEFAULT_DELAY = 50;

// Palette indices.
constexpr int BACKGROUND = 0;
constexpr int BOTTOM_LINE = 7;
constexpr int SHADOW = 19;
constexpr int TEXT = 47;
constexpr int MESSAGE_LINE = 243;

const char *const PHASE_MESSAGE[] = {
    "PLAYER: Please enter your name.  ->ENTER",  // -1
    "PLAYER: Please set your ships.   ->SPACE",  // 0
    "PLAYER: Please set your isles.   ->SPACE",  // 1
    "RED KOR: Please set your ships.",           // 2
    "RED KOR: Please set your isles.",           // 3
    "PLAYER: Fire free!               ->SPACE",  // 4
    "RED KOR: Fire free!",                       // 5
    "And the winner is: THE PLAYER      ->ESC",  // 6
    "And the Winner is: RED KOR         ->ESC",  // 7
};

// The highest input position: up to 18 characters, then the star and the terminator.
constexpr int NAME_LAST = 18;

// The buffer init_double_buffer() made; dblbuffer points at the title for a while.
BITMAP *own_buffer = nullptr;

FONT *game_font() { return static_cast<FONT *>(data[OBJ_FONT].dat); }
BITMAP *picture(int object) { return static_cast<BITMAP *>(data[object].dat); }
RGB *game_palette() { return static_cast<RGB *>(data[OBJ_PALETTE].dat); }

void show_phase_message() { message(PHASE_MESSAGE[game_phase + 1]); }

// The sound library complains on standard error for each device it probes and
// does not find (every machine without a sound card); the game plays no sound,
// so the probe runs with standard error on /dev/null. Its result still counts.
int quiet_install_sound() {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  const int result = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  return result;
}

// The final table: a key pressed while its rows are drawn shows the rest at
// once (a player takes a key that does nothing for a lost one), and the
// key after it ends the run.
bool final_table = false;
bool rows_at_once = false;

// The pause after a row of the table: 100 ms, cut short on the final table
// by a new key, after which no row waits.
void pause_after_row() {
  if (!final_table) {
    rest(100);
    return;
  }
  for (int waited = 0; waited < 100 && !rows_at_once && !close_pressed(); waited += 10) {
    rest(10);
    rows_at_once = new_key_pressed() != 0;
  }
}

// The intro's waits and fades go on frame by frame, so that F11 and the
// close button act at once there too. Frames for `ms` milliseconds, or until
// the close button.
void show_frames_for(int ms) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long spent = 0; spent < ms && !close_pressed();) {
    frame();
    clock_gettime(CLOCK_MONOTONIC, &now);
    spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
  }
}

// The library's fade from one palette to another in 64 steps, a frame a
// step; the close button ends it.
void fade(const RGB *from, const RGB *to) {
  PALETTE step;
  for (int c = 0; c < 64 && !close_pressed(); c++) {
    fade_interpolate(from, to, step, c, 0, PAL_SIZE - 1);
    set_palette_range(step, 0, PAL_SIZE - 1, FALSE);
    frame();
  }
  set_palette(to);
}

// Waits for a key pressed from now on, or the window's close button.
void wait_for_new_key() {
  watch_new_key();
  while (!new_key_pressed() && !close_pressed()) frame();
}

[[noreturn]] void out_of_memory() {
  allegro_exit();
  std::printf("Sorry, not enough memory");
  std::exit(2);
}

void print_banner() { std::printf("RED KORA %s by the RED KORA crew\n\n", VERSION_TEXT); }

void print_help() {
  print_banner();
  std::printf(
      "available shell options:\n-nointro\n-cheat\n"
      "-cycledelay x (default value for x is 50 - please take care!)\n-version\n-help\n\n");
  std::printf("in case of emergency you can terminate the program execution with ctrl+alt+del\n\n");
}

// atoi() for the delay, without its undefined overflow: out-of-range values clamp.
int delay_value(const char *text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The computer may fire at the cursor cell when it is untried and none of its
// neighbours on the human's board is a hit ship, a hit isle cell or a sunk isle.
// Neighbours stop at the row ends and the board's edges.
bool may_fire_here() {
  if (get_status(0) > ST_ISLE) return false;
  const int i = get_position();
  const int row = cell_row(i);
  const int column = cell_column(i);
  if (row > 1 && get_status(-10) > ST_WATER_SHOT) return false;
  if (row < 10 && get_status(10) > ST_WATER_SHOT) return false;
  if (column < 10 && get_status(1) > ST_WATER_SHOT) return false;
  if (column > 1 && get_status(-1) > ST_WATER_SHOT) return false;
  return true;
}

void enter_name() {
  show_phase_message();
  output();
  int position = 0;
  int last_key = 0;
  char *name = player1.name;
  bool closed = false;
  do {
    textprintf_ex(stage(), game_font(), 14, 154, BACKGROUND, BACKGROUND, "%s", name);
    int scancode = 0;
    const int character = keypressed() ? ureadkey(&scancode) : -1;
    // Only ENTER, BACKSPACE and printable Latin-1 characters count: a key
    // with no character (an arrow, F5), a control character (ESC, TAB) or a
    // character beyond Latin-1 adds nothing.
    const bool printable = character >= 0x20 && character <= 0xff && (character < 0x7f || character >= 0xa0);
    if (scancode == KEY_ENTER || scancode == KEY_BACKSPACE || printable) {
      last_key = scancode << 8 | character;
      const int typed_at = position;
      name[position] = static_cast<char>(last_key & 0xff);
      if (scancode == KEY_BACKSPACE) {
        name[position] = '\0';
        position--;
      } else {
        position++;
      }
      if (position < 0) position = 0;
      if (position > NAME_LAST) position = NAME_LAST;
      name[position] = '*';
      name[position + 1] = '\0';
      // ENTER's own character goes; with 17 characters typed that is the
      // place before the star, not the star's.
      if (scancode == KEY_ENTER) name[typed_at] = '\0';
    }
    textprintf_ex(stage(), game_font(), 14, 154, TEXT, BACKGROUND, "%s", name);
    closed = frame();
  } while ((last_key >> 8) != KEY_ENTER && !closed);
  name[position] = '\0';
  forget_presses();
  // The close button ends the run.
  if ((last_key >> 8) != KEY_ENTER) {
    end_game = 1;
    return;
  }
  game_phase++;
}

// Whether an isle centred on the cursor finds all five of its cells free.
bool isle_fits_here() {
  for (int offset : ISLE_SHAPE)
    if (is_locked(offset) != 0) return false;
  return true;
}

void computer_places(int piece) {
  show_phase_message();
  const int target = std::rand() % BOARD_CELLS + first_cell(SIDE_COMPUTER);
  const int back = get_position();
  mark_abs(target);
  if (piece == ST_SHIP) {
    if (is_locked(0) == 0 && change_status(-1, SIDE_COMPUTER, ST_SHIP)) p2_ships++;
    if (p2_ships == SHIPS_PER_SIDE) game_phase++;
  } else {
    if (isle_fits_here() && change_status(-1, SIDE_COMPUTER, ST_ISLE)) p2_isles++;
    if (p2_isles == ISLES_PER_SIDE) game_phase++;
  }
  mark_abs(back);
}

// A shot at the cursor's cell of `side`'s board, by the other side: a hit
// ship or a sunk isle costs that side a piece, the last piece decides the
// game, and a miss passes the turn. A cell that is not on that board is left
// as it is.
void fire_at(int side) {
  const bool at_computer = side == SIDE_COMPUTER;
  int &ships = at_computer ? p2_ships : p1_ships;
  int &isles = at_computer ? p2_isles : p1_isles;
  change_status(-1, side, get_status(0) + 3);
  if (get_status(0) == ST_SHIP_HIT) ships--;
  if (get_status(0) == ST_ISLE_HIT && atlantis(side) == 1) isles--;
  if (ships == 0 && isles == 0) game_phase = at_computer ? PHASE_P1_WON : PHASE_P2_WON;
  if (get_status(0) == ST_WATER_SHOT) game_phase = at_computer ? PHASE_P2_FIRE : PHASE_P1_FIRE;
}

void computer_fires() {
  show_phase_message();
  const int back = get_position();
  // A follow-up target that may not be fired at gives way to a random one,
  // so that the computer's turn always comes to a shot in the end.
  bool allowed = false;
  const int wanted = victim();
  if (wanted != -1) {
    mark_abs(wanted);
    allowed = may_fire_here();
  }
  if (!allowed) {
    mark_abs(std::rand() % BOARD_CELLS + first_cell(SIDE_HUMAN));
    allowed = may_fire_here();
  }
  if (allowed) fire_at(SIDE_HUMAN);
  mark_abs(back);
}

// The row this run's winner entered into the table, if any: the save enters
// it again into the table as it is on disk by then, which another game may
// have changed.
score_entry scored_row = {};
bool scored = false;

void score_winner(score_entry &winner, int loser_side, int ships, int isles) {
  show_phase_message();
  winner.score = static_cast<std::uint32_t>(100 - get_tried_cells(loser_side) + ships + 5 * isles);
  if (qualifyTable(hisc, winner)) {
    enterTable(hisc, winner);
    sortTable(hisc);
    scored_row = winner;
    scored = true;
  }
}

void human_places_ship() {
  if (is_locked(0) == 0 && change_status(-1, SIDE_HUMAN, ST_SHIP)) p1_ships++;
  if (p1_ships == SHIPS_PER_SIDE) game_phase++;
}

void human_places_isle() {
  if (!isle_fits_here()) return;
  if (change_status(-1, SIDE_HUMAN, ST_ISLE)) p1_isles++;
  if (p1_isles == ISLES_PER_SIDE) game_phase++;
}

void human_fires() {
  if (get_status(0) > ST_ISLE) return;
  fire_at(SIDE_COMPUTER);
}

}  // namespace

void read_options(int argc, char *argv[]) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-nointro") == 0) intro_active = 0;
    if (std::strcmp(argv[i], "-cheat") == 0) cheat_active = 1;
    // The value is examined as an option in its own right in the next round.
    if (std::strcmp(argv[i], "-cycledelay") == 0 && i + 1 < argc) {
      const int value = delay_value(argv[i + 1]);
      slow_down_time = value < 0 ? DEFAULT_DELAY : value;
    }
    if (std::strcmp(argv[i], "-version") == 0) {
      print_banner();
      std::exit(0);
    }
    if (std::strcmp(argv[i], "-help") == 0) {
      print_help();
      std::exit(0);
    }
  }
}

void build_boards() {
  cells = nullptr;
  cells = cell_init(1);
  if (cells == nullptr) out_of_memory();
  if (!add_cells()) {
    cells_destroy();
    out_of_memory();
  }
  mark_abs(1);
}

void make_highscores() {
  hisc = makeTable();
  if (hisc == nullptr) out_of_memory();
  // Every row is set: what the file holds that reads right, the default
  // rows in the others (all of them without a usable file).
  loadTable(hisc, HISCORE_FILE);
  scored = false;
}

void init() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  install_keyboard();
  install_key_events();
  install_timer();
  if (quiet_install_sound() != 0) {
    std::printf("Sorry, problems initializing sound...\n%s", allegro_error);
    std::exit(1);
  }
  packfile_password(REDKORA_DATA_PASSWORD);
  data = load_data_file(DATA_FILE);
  if (!check_data(data)) {
    if (data != nullptr) unload_datafile(data);
    std::printf("Sorry, can't load data...\n");
    std::exit(1);
  }
  open_screen();
  init_double_buffer();
  make_highscores();
  build_boards();
  show_double_buffer();
  game_cycles = 0;
  game_phase = PHASE_NAME;
  p1_ships = p2_ships = p1_isles = p2_isles = 0;
  std::strcpy(player1.name, "*");
  std::strcpy(player2.name, "RED KORA");
  kora = std::rand() % 2;
}

void shutdown() {
  // The close button saves and ends the run at once: a desktop user who
  // closes a window expects it to go. ESC shows the table and waits for a key.
  if (!close_pressed()) {
    watch_new_key();
    final_table = true;
    show_highscore();
    final_table = false;
    wait_for_new_key();
  }
  storeTable(hisc, HISCORE_FILE, scored ? &scored_row : nullptr);
  unload_datafile(data);
  destroy_bitmap(dblbuffer);
  own_buffer = nullptr;
  cells_destroy();
  close_screen();
}

void input() {
  int acts[KEY_MAX];
  take_keys(acts);
  if (acts[KEY_ESC] || close_pressed()) end_game++;
  if (acts[KEY_RIGHT]) mark_rel(1);
  if (acts[KEY_LEFT]) mark_rel(-1);
  if (acts[KEY_UP]) mark_rel(-10);
  if (acts[KEY_DOWN]) mark_rel(10);
  if (acts[KEY_SPACE]) {
    if (game_phase == PHASE_P1_SHIPS)
      human_places_ship();
    else if (game_phase == PHASE_P1_ISLES)
      human_places_isle();
    else if (game_phase == PHASE_P1_FIRE)
      human_fires();
  }
}

// Up to slow_down_time ms; a new press ends it, so that the next cycle
// takes and draws it at once.
void pause_cycle() { pause_for_keys(slow_down_time); }

void process() {
  // Each block runs when the phase equals its code on arrival, so a step
  // forward lets a later block act in the same call.
  if (game_phase == PHASE_NAME) enter_name();
  if (game_phase == PHASE_P1_SHIPS) show_phase_message();
  if (game_phase == PHASE_P1_ISLES) show_phase_message();
  if (game_phase == PHASE_P2_SHIPS) computer_places(ST_SHIP);
  if (game_phase == PHASE_P2_ISLES) computer_places(ST_ISLE);
  if (game_phase == PHASE_P1_FIRE) show_phase_message();
  if (game_phase == PHASE_P2_FIRE) computer_fires();
  if (game_phase == PHASE_P1_WON) {
    score_winner(player1, SIDE_COMPUTER, p1_ships, p1_isles);
    game_phase += 2;
  }
  if (game_phase == PHASE_P2_WON) {
    score_winner(player2, SIDE_HUMAN, p2_ships, p2_isles);
    game_phase += 1;
  }
  game_cycles++;
}

void output() {
  cells_draw(dblbuffer);
  show_double_buffer();
}

void clear(BITMAP *bitmap) { clear_bitmap(bitmap); }

void init_double_buffer() {
  if (own_buffer != nullptr) destroy_bitmap(own_buffer);
  own_buffer = create_bitmap(PICTURE_W, PICTURE_H);
  dblbuffer = own_buffer;
  if (dblbuffer == nullptr) out_of_memory();
  clear(dblbuffer);
}

void show_double_buffer() {
  if (game_cycles > 0) {
    textprintf_ex(dblbuffer, font, 240, 232, BOTTOM_LINE, BACKGROUND, "%10d", game_cycles);
    textout_ex(dblbuffer, font, VERSION_TEXT, 0, 232, BOTTOM_LINE, BACKGROUND);
    textprintf_ex(dblbuffer, game_font(), 14, 154, TEXT, BACKGROUND, "%s", player1.name);
    textprintf_right_ex(dblbuffer, game_font(), 276, 154, TEXT, BACKGROUND, "%s", player2.name);
    if (kora == 0) blit(picture(OBJ_FACE0), dblbuffer, 0, 0, 278, 154, 28, 28);
    if (kora == 1) blit(picture(OBJ_FACE1), dblbuffer, 0, 0, 278, 154, 28, 28);
    if (kora == 2) blit(picture(OBJ_FACE2), dblbuffer, 0, 0, 278, 154, 28, 28);
    rectfill(dblbuffer, 0, 189, 320, 210, BACKGROUND);
    BITMAP *ship = picture(OBJ_SHIP_ICON);
    BITMAP *isle = picture(OBJ_ISLE_ICON);
    for (int i = 1; i <= p1_ships; i++) blit(ship, dblbuffer, 0, 0, 21 * i - 7, 189, 21, 21);
    for (int i = 1; i <= p2_ships; i++) blit(ship, dblbuffer, 0, 0, 306 - 21 * i, 189, 21, 21);
    // The isle icons are wider than their pitch: each one covers 4 pixels of the one before.
    for (int i = 4; i <= p1_isles + 3; i++) blit(isle, dblbuffer, 0, 0, 21 * i - 7, 197, 25, 13);
    for (int i = 4; i <= p2_isles + 3; i++) blit(isle, dblbuffer, 0, 0, 306 - 21 * i, 197, 25, 13);
  }
  blit(dblbuffer, stage(), 0, 0, 0, 0, PICTURE_W, PICTURE_H);
  frame();
}

void message(const char *text) {
  textprintf_ex(dblbuffer, font, 0, 216, MESSAGE_LINE, BACKGROUND, "%s", text);
}

void right_typer(const char *text, int line) {
  const int length = static_cast<int>(std::strlen(text));
  for (int n = length - 1; n >= 0 && !close_pressed(); n--) {
    const int x = 280 - 12 * (length - n);
    const int y = 12 * line + 68;
    textprintf_ex(stage(), font, x + 3, y + 3, SHADOW, BACKGROUND, "%c", text[n]);
    textprintf_ex(stage(), font, x, y, TEXT, BACKGROUND, "%c", text[n]);
    frame();
    rest(100);
  }
}

void intro() {
  while (intro_active) {
    bool cut_short = false;
    set_palette(black_palette);
    dblbuffer = picture(OBJ_TITLE);
    show_double_buffer();
    fade(black_palette, game_palette());
    for (int wait = 1; wait <= 10 && !cut_short; wait++) {
      show_frames_for(200);
      cut_short = keypressed() || close_pressed();
    }
    fade(game_palette(), black_palette);
    set_palette(game_palette());
    if (cut_short) break;
    clear_to_color(stage(), BACKGROUND);
    textout_ex(stage(), game_font(), "Tarnik presents", 40, 40, TEXT, BACKGROUND);
    frame();
    right_typer("the game RED KORA", 1);
    right_typer("three ships, two isles", 3);
    right_typer("and one sea to hold", 4);
    right_typer("sharpen your aim,", 9);
    right_typer("admiral!", 10);
    show_frames_for(1000);
    if (!close_pressed()) show_highscore();
    show_frames_for(1000);
    if (keypressed() || close_pressed()) break;
  }
  // The close button ends the run.
  if (close_pressed()) end_game = 1;
  // The key that ended the intro stays in the buffer; the main loop empties
  // it. Its press does not act in the game either.
  forget_presses();
  set_palette(game_palette());
  init_double_buffer();
}

void show_highscore() {
  clear(stage());
  textout_ex(stage(), game_font(), "Highscores", 40, 40, TEXT, BACKGROUND);
  for (int i = 0; i < HISC_ROWS && !close_pressed(); i++) {
    const int y = 80 + 12 * i;
    textout_ex(stage(), font, hisc[i].name, 43, y + 3, SHADOW, BACKGROUND);
    textout_ex(stage(), font, hisc[i].name, 40, y, TEXT, BACKGROUND);
    textprintf_right_ex(stage(), font, 283, y + 3, SHADOW, BACKGROUND, "%5u", hisc[i].score);
    textprintf_right_ex(stage(), font, 280, y, TEXT, BACKGROUND, "%5u", hisc[i].score);
    if (!rows_at_once) frame();
    if (!rows_at_once) pause_after_row();
  }
  if (rows_at_once) frame();  // the rows drawn at once
}

int _mangled_main(int argc, char *argv[]) {
  read_options(argc, argv);
  // Without a system driver (no X display, no console) every later call of
  // the library would crash, so this failure ends the start-up here.
  // One byte a character for all the text the game draws: a name typed on a
  // Latin-1 keyboard is stored and shown byte for byte, never taken as UTF-8.
  set_uformat(U_ASCII);
  prepare_window();
  if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
    std::printf("%s\n", allegro_error[0] ? allegro_error : "Sorry, no display found (is DISPLAY set?)");
    return 1;
  }
  watch_display();
  init();
  intro();
  do {
    input();
    clear_keybuf();
    process();
    output();
    pause_cycle();
  } while (!end_game);
  shutdown();
  allegro_exit();
  std::printf("bye...\n\n");
  return 0;
}
