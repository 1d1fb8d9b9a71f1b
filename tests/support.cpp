/*
 * Runs the game with no display and no real keyboard: drawing goes to memory bitmaps and typed
 * keys come from a queue. start_headless() does the set-up once per process, and reset_game()
 * calls it before it resets the globals and builds the boards. Held keys take another path than
 * typed ones, through the key table and note_key(). The board helpers walk the linked list from
 * `cells`, so they belong between reset_game() and free_game().
 */
#include "support.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "keys.h"
#include "map.h"

namespace {

std::deque<int> key_queue;

int scripted_keypressed() { return key_queue.empty() ? 0 : 1; }

int scripted_readkey() {
  // An empty queue gives 0 at once, so a read with no key scripted cannot hang a test.
  if (key_queue.empty()) return 0;
  const int k = key_queue.front();
  key_queue.pop_front();
  return k;
}

void no_retrace() {}

GFX_DRIVER headless_driver;

}  // namespace

void start_headless() {
  static bool started = false;
  if (started) return;
  started = true;
  set_uformat(U_ASCII);  // as the game draws its text
  install_allegro(SYSTEM_NONE, &errno, atexit);
  install_keyboard_hooks(scripted_keypressed, scripted_readkey);
  headless_driver.name = headless_driver.desc = headless_driver.ascii_name = "headless";
  headless_driver.vsync = no_retrace;
  headless_driver.w = 320;
  headless_driver.h = 240;
  gfx_driver = &headless_driver;
  screen = create_bitmap_ex(8, 320, 240);
  // Set before the load, because the library decrypts a packed file with the password current when
  // it is opened.
  packfile_password(REDKORA_DATA_PASSWORD);
  data = load_datafile(DATA_FILE_PATH);
  if (!check_data(data)) {
    std::fprintf(stderr, "cannot load %s\n", DATA_FILE_PATH);
    std::abort();
  }
  init_double_buffer();
  hisc = makeTable();
}

void reset_game() {
  start_headless();
  end_game = 0;
  cheat_active = 0;
  intro_active = 1;
  slow_down_time = 0;
  game_cycles = 0;
  game_phase = PHASE_NAME;
  p1_ships = p1_isles = p2_ships = p2_isles = 0;
  player1 = {};
  player2 = {};
  std::strcpy(player1.name, "*");
  std::strcpy(player2.name, "RED KORA");
  kora = 0;
  resetTable(hisc, "RED KORA", 0, 0);
  build_boards();
  clear(dblbuffer);
  clear(screen);
  clear_keys();
  release_all();
}

void free_game() {
  cells_destroy();
  // Loops that run to the end of the list then find no cells instead of walking freed ones.
  cells = nullptr;
}

// Scancode above, character in the low byte: scancode 4 with 'a' (0x61) is queued as 0x461.
void push_key(int scancode, int ascii) { key_queue.push_back((scancode << 8) | (ascii & 0xff)); }
int keys_waiting() { return static_cast<int>(key_queue.size()); }
void clear_keys() { key_queue.clear(); }

// As the library does: the key table, then the low-level callback.
void press_key(int scancode) {
  // A key already down is not reported again, so one hold gives one press.
  if (key[scancode]) return;
  key[scancode] = 1;
  note_key(scancode);
}

void release_key(int scancode) {
  if (!key[scancode]) return;
  key[scancode] = 0;
  // The high bit marks a release: scancode 3 is reported as 0x83.
  note_key(scancode | 0x80);
}

void hold(std::initializer_list<int> scancodes) {
  release_all();
  for (int k : scancodes) press_key(k);
}

void release_all() {
  for (int k = 0; k < KEY_MAX; k++) release_key(k);
}

// Index 0 is the head itself, and the index must lie within the list.
cell *node(int index) {
  cell *c = cells;
  for (int i = 0; i < index; i++) c = c->next;
  return c;
}

void set_status(int index, int status) { node(index)->status = status; }
int status_at(int index) { return node(index)->status; }

std::set<int> locked_cells() {
  std::set<int> out;
  int i = 0;
  for (cell *c = cells; c != nullptr; c = c->next, i++)
    if (c->locked) out.insert(i);
  return out;
}

// Leaves out the head, cell 0, which locked_cells() does count.
std::set<int> cells_with_status(int status) {
  std::set<int> out;
  int i = 0;
  for (cell *c = cells; c != nullptr; c = c->next, i++)
    if (i > 0 && c->status == status) out.insert(i);
  return out;
}

int cursor_count() {
  int n = 0;
  for (cell *c = cells; c != nullptr; c = c->next) n += c->cursor;
  return n;
}

void place(int index, int side, int piece) {
  // The cursor is moved for the change and then put back where it was.
  const int back = get_position();
  mark_abs(index);
  change_status(-1, side, piece);
  mark_abs(back);
}

Rgb shown_colour(int index) {
  const RGB *pal = static_cast<const RGB *>(data[OBJ_PALETTE].dat);
  // As the library scales 0 to 63 for the display.
  auto scale = [](int v) { return (v << 2) | (v >> 4); };
  // The top bits fill the low ones, so 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
  return {scale(pal[index].r), scale(pal[index].g), scale(pal[index].b)};
}
