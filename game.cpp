#include "game.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "datafile.h"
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

void forget_presses();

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

// Presses of the close button that the end of the game took: the first, when
// it ended the game; any press after it ends the run.
int closes_spent = 0;

// Waits for a key pressed from now on, or a press of the close button that
// did not end the game, however soon it came. A key held since before the
// wait (ESC, that ended the game) auto-repeats into the buffer; its repeats
// do not count until it has been let go.
void wait_for_new_key() {
  bool held[KEY_MAX];
  for (int k = 0; k < KEY_MAX; k++) held[k] = key[k] != 0;
  clear_keybuf();
  for (;;) {
    present();  // an F11 switch waits for it
    // The buffer is read before the releases are: a repeat queued just
    // before its key was let go still finds the key held.
    while (keypressed()) {
      const int scancode = readkey() >> 8;
      if (scancode <= 0 || scancode >= KEY_MAX || !held[scancode]) return;
    }
    for (int k = 0; k < KEY_MAX; k++)
      if (key[k] == 0) held[k] = false;
    if (close_presses > closes_spent) return;
    // A short pause between polls keeps the wait from spinning a core.
    rest(10);
  }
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
  const int row = (i - 1) / 10 + 1;
  const int column = (i - 1) % 10 + 1;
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
  do {
    vsync();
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
    present();
  } while ((last_key >> 8) != KEY_ENTER && close_presses == 0);
  name[position] = '\0';
  forget_presses();
  // The close button leaves the name entry as ESC leaves a game.
  if ((last_key >> 8) != KEY_ENTER) {
    end_game = 1;
    closes_spent = 1;
    return;
  }
  game_phase++;
}

void computer_places(int piece) {
  show_phase_message();
  const int target = std::rand() % BOARD_CELLS + BOARD_CELLS + 1;
  const int back = get_position();
  mark_abs(target);
  if (piece == ST_SHIP) {
    if (is_locked(0) == 0 && change_status(-1, SIDE_COMPUTER, ST_SHIP)) p2_ships++;
    if (p2_ships == SHIPS_PER_SIDE) game_phase++;
  } else {
    const int offsets[5] = {0, -11, -9, 11, 9};
    bool free = true;
    for (int offset : offsets)
      if (free && is_locked(offset) != 0) free = false;
    if (free && change_status(-1, SIDE_COMPUTER, ST_ISLE)) p2_isles++;
    if (p2_isles == ISLES_PER_SIDE) game_phase++;
  }
  mark_abs(back);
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
    mark_abs(std::rand() % BOARD_CELLS + 1);
    allowed = may_fire_here();
  }
  if (allowed) {
    change_status(-1, SIDE_HUMAN, get_status(0) + 3);
    if (get_status(0) == ST_SHIP_HIT) p1_ships--;
    if (get_status(0) == ST_ISLE_HIT && atlantis(SIDE_HUMAN) == 1) p1_isles--;
    if (p1_ships == 0 && p1_isles == 0) game_phase = PHASE_P2_WON;
    if (get_status(0) == ST_WATER_SHOT) game_phase--;
  }
  mark_abs(back);
}

// The rows this run entered into the table: the save enters them into the
// table as it is on disk by then, which another game may have changed.
score_entry scored_rows[HISC_ROWS];
int scored_count = 0;

// Enters the row where it qualifies and keeps the table in order.
bool offer_row(score_entry *table, const score_entry &row) {
  if (!qualifyTable(table, row)) return false;
  enterTable(table, row);
  sortTable(table);
  return true;
}

void score_winner(score_entry &winner, int loser_side, int ships, int isles) {
  show_phase_message();
  winner.score = static_cast<std::uint32_t>(100 - get_tried_cells(loser_side) + ships + 5 * isles);
  if (offer_row(hisc, winner) && scored_count < HISC_ROWS) scored_rows[scored_count++] = winner;
}

// The table from its file, or the start-up table where there is none.
void read_highscores(score_entry *table) {
  if (loadTable(table, HISCORE_FILE) == 0) resetTable(table, "RED KORA", 0, 0);
}

// Under the table's lock: the file as it is now, this run's rows entered
// again, written back. A table that cannot be saved says so on standard error.
void save_highscores() {
  const int lock = lockTable(HISCORE_FILE);
  read_highscores(hisc);
  for (int i = 0; i < scored_count; i++) offer_row(hisc, scored_rows[i]);
  const int saved = writeTable(hisc, HISCORE_FILE);
  const int error = errno;
  unlockTable(lock);
  if (!saved)
    std::fprintf(stderr, "redkora: the highscores could not be saved to %s: %s\n", HISCORE_FILE,
                 std::strerror(error));
}

void human_places_ship() {
  if (is_locked(0) == 0 && change_status(-1, SIDE_HUMAN, ST_SHIP)) p1_ships++;
  if (p1_ships == SHIPS_PER_SIDE) game_phase++;
}

void human_places_isle() {
  const int offsets[5] = {0, -11, -9, 11, 9};
  for (int offset : offsets)
    if (is_locked(offset) != 0) return;
  if (change_status(-1, SIDE_HUMAN, ST_ISLE)) p1_isles++;
  if (p1_isles == ISLES_PER_SIDE) game_phase++;
}

void human_fires() {
  const int s = get_status(0);
  if (s > ST_ISLE) return;
  change_status(-1, SIDE_COMPUTER, s + 3);
  if (get_status(0) == ST_SHIP_HIT) p2_ships--;
  if (get_status(0) == ST_ISLE_HIT && atlantis(SIDE_COMPUTER) == 1) p2_isles--;
  if (p2_ships == 0 && p2_isles == 0) game_phase = PHASE_P1_WON;
  if (get_status(0) == ST_WATER_SHOT) game_phase++;
}

}  // namespace

// ---- keys: every press counts once, a held key repeats

namespace {

// The callback runs on the library's input thread and the main loop reads:
// a ring of events, one writer and one reader. When it fills up (a key held
// through the name entry, which takes no events), the key table stands in.
constexpr unsigned KEY_QUEUE = 256;
key_event key_queue[KEY_QUEUE];
std::atomic<unsigned> queue_written{0}, queue_read{0};
std::atomic<bool> queue_overflowed{false};
bool callback_held[KEY_MAX];  // the callback's own view, to tell a repeat from a press
int press_signal = -1;        // an eventfd: a new press ends the cycle's pause

key_hold holds[KEY_MAX];

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Takes the queued events into `holds` and says which keys act now.
void take_keys(int acts[KEY_MAX]) {
  if (press_signal >= 0) {
    std::uint64_t count = 0;
    while (read(press_signal, &count, sizeof count) > 0) {
    }
  }
  key_event events[KEY_QUEUE];
  int n = 0;
  const unsigned written = queue_written.load(std::memory_order_acquire);
  for (unsigned at = queue_read.load(std::memory_order_relaxed); at != written; at++)
    events[n++] = key_queue[at % KEY_QUEUE];
  queue_read.store(written, std::memory_order_release);
  const long now = now_ms();
  if (queue_overflowed.exchange(false)) {
    for (int k = 0; k < KEY_MAX; k++) holds[k] = {key[k] != 0, now, 0};
  }
  keys_acting(holds, events, n, now, acts);
  // A release the queue never saw (the window lost the focus and the library
  // let its keys go) must not leave a key repeating for ever.
  bool seen[KEY_MAX] = {};
  for (int i = 0; i < n; i++) seen[events[i].scancode] = true;
  for (int k = 0; k < KEY_MAX; k++)
    if (holds[k].down && key[k] == 0 && !seen[k]) holds[k].down = 0;
}

// Presses made while the keys were taken elsewhere (the intro, the name
// entry) do not act in the game; a key still held acts once, then repeats.
void forget_presses() {
  int acts[KEY_MAX];
  take_keys(acts);
  for (key_hold &h : holds) h.presses = h.down ? 1 : 0;
}

// F11 switches the screen, wherever the game is: it is no key of the name,
// of the intro or of the final wait, so it never reaches the key buffer.
int buffered_key(int character, int *scancode) { return *scancode == KEY_F11 ? 0 : character; }

void install_key_events() {
  press_signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  keyboard_lowlevel_callback = note_key;
  keyboard_ucallback = buffered_key;
}

}  // namespace

void note_key(int code) {
  const int scancode = code & 0x7f;
  const int pressed = (code & 0x80) == 0;
  if (scancode <= 0 || scancode >= KEY_MAX) return;
  const bool repeat = pressed && callback_held[scancode];
  callback_held[scancode] = pressed;
  if (repeat) return;
  if (scancode == KEY_F11 && pressed) switch_full_screen();
  const unsigned written = queue_written.load(std::memory_order_relaxed);
  if (written - queue_read.load(std::memory_order_acquire) >= KEY_QUEUE) {
    queue_overflowed = true;
  } else {
    key_queue[written % KEY_QUEUE] = {scancode, pressed, now_ms()};
    queue_written.store(written + 1, std::memory_order_release);
  }
  if (pressed && press_signal >= 0) {
    const std::uint64_t one = 1;
    if (write(press_signal, &one, sizeof one) < 0) {
      // Already signalled past its limit: the pause ends all the same.
    }
  }
}

void keys_acting(key_hold holds_now[KEY_MAX], const key_event *events, int count, long now,
                 int acts[KEY_MAX]) {
  for (int i = 0; i < count; i++) {
    key_hold &h = holds_now[events[i].scancode];
    if (!events[i].pressed) {
      h.down = 0;
    } else if (!h.down) {
      h = {1, events[i].ms, h.presses + 1};
    }
  }
  for (int k = 0; k < KEY_MAX; k++) {
    key_hold &h = holds_now[k];
    acts[k] = h.presses > 0 || (h.down && now - h.since >= KEY_REPEAT_DELAY);
    if (h.presses > 0) h.presses--;
  }
}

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

int check_data(const DATAFILE *file) {
  const int kinds[OBJ_COUNT] = {DAT_FONT,   DAT_BITMAP, DAT_BITMAP,  DAT_BITMAP,
                                DAT_BITMAP, DAT_BITMAP, DAT_PALETTE, DAT_BITMAP};
  if (file == nullptr) return 0;
  for (int i = 0; i < OBJ_COUNT; i++) {
    if (file[i].type == DAT_END || file[i].type != kinds[i] || file[i].dat == nullptr) return 0;
  }
  return 1;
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
  read_highscores(hisc);
  scored_count = 0;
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
  show_highscore();
  wait_for_new_key();
  save_highscores();
  unload_datafile(data);
  destroy_bitmap(dblbuffer);
  own_buffer = nullptr;
  cells_destroy();
  close_screen();
}

void input() {
  int acts[KEY_MAX];
  take_keys(acts);
  if (close_presses > 0) closes_spent = 1;
  if (acts[KEY_ESC] || close_presses > 0) end_game++;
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

void pause_cycle() {
  if (press_signal < 0) {
    rest(slow_down_time);
    return;
  }
  // Up to slow_down_time ms; a new press ends it, so that the next cycle
  // takes and draws it at once.
  const long end = now_ms() + slow_down_time;
  for (long left = slow_down_time; left > 0; left = end - now_ms()) {
    pollfd wait = {press_signal, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX)) > 0) return;
  }
}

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
  vsync();
  blit(dblbuffer, stage(), 0, 0, 0, 0, PICTURE_W, PICTURE_H);
  present();
}

void message(const char *text) {
  textprintf_ex(dblbuffer, font, 0, 216, MESSAGE_LINE, BACKGROUND, "%s", text);
}

void right_typer(const char *text, int line) {
  const int length = static_cast<int>(std::strlen(text));
  for (int n = length - 1; n >= 0 && close_presses == 0; n--) {
    const int x = 280 - 12 * (length - n);
    const int y = 12 * line + 68;
    textprintf_ex(stage(), font, x + 3, y + 3, SHADOW, BACKGROUND, "%c", text[n]);
    textprintf_ex(stage(), font, x, y, TEXT, BACKGROUND, "%c", text[n]);
    vsync();
    present();
    rest(100);
  }
}

void intro() {
  while (intro_active) {
    bool cut_short = false;
    set_palette(black_palette);
    dblbuffer = picture(OBJ_TITLE);
    show_double_buffer();
    fade_in(game_palette(), 1);
    for (int wait = 1; wait <= 10 && !cut_short; wait++) {
      rest(200);
      cut_short = keypressed() || close_presses > 0;
    }
    fade_out(1);
    set_palette(game_palette());
    if (cut_short) break;
    clear_to_color(stage(), BACKGROUND);
    textout_ex(stage(), game_font(), "Tarnik presents", 40, 40, TEXT, BACKGROUND);
    present();
    right_typer("the game RED KORA", 1);
    right_typer("three ships, two isles", 3);
    right_typer("and one sea to hold", 4);
    right_typer("sharpen your aim,", 9);
    right_typer("admiral!", 10);
    if (close_presses == 0) rest(1000);
    if (close_presses == 0) show_highscore();
    if (close_presses == 0) rest(1000);
    if (keypressed() || close_presses > 0) break;
  }
  // The close button ends the run as ESC does in the main loop.
  if (close_presses > 0) {
    end_game = 1;
    closes_spent = 1;
  }
  // The key that ended the intro stays in the buffer; the main loop empties
  // it. Its press does not act in the game either.
  forget_presses();
  set_palette(game_palette());
  init_double_buffer();
}

void show_highscore() {
  clear(stage());
  textout_ex(stage(), game_font(), "Highscores", 40, 40, TEXT, BACKGROUND);
  for (int i = 0; i < HISC_ROWS; i++) {
    const int y = 80 + 12 * i;
    textout_ex(stage(), font, hisc[i].name, 43, y + 3, SHADOW, BACKGROUND);
    textout_ex(stage(), font, hisc[i].name, 40, y, TEXT, BACKGROUND);
    textprintf_right_ex(stage(), font, 283, y + 3, SHADOW, BACKGROUND, "%5u", hisc[i].score);
    textprintf_right_ex(stage(), font, 280, y, TEXT, BACKGROUND, "%5u", hisc[i].score);
    vsync();
    present();
    rest(100);
  }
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
END_OF_MAIN()

#ifdef REDKORA_MAIN
// Debian builds the library without a main() of its own, so the program
// hands over to its entry itself.
int main(int argc, char *argv[]) { return _mangled_main(argc, argv); }
#endif
