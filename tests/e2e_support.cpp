#include "e2e_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

// ---- what the screen shows, as palette indices

const Art &art() {
  static Art a;
  if (a.file == nullptr) {
    set_uformat(U_ASCII);  // as the game draws its text
    install_allegro(SYSTEM_NONE, &errno, atexit);
    packfile_password(REDKORA_DATA_PASSWORD);
    a.file = load_datafile(DATA_FILE_PATH);
    const RGB *pal = static_cast<const RGB *>(a.file[6].dat);
    auto scale = [](unsigned v) { return (v << 2) | (v >> 4); };
    for (int i = 0; i < 256; i++) a.rgb[i] = scale(pal[i].r) << 16 | scale(pal[i].g) << 8 | scale(pal[i].b);
  }
  return a;
}

namespace {

// The index that shows as `rgb` among the colours the game draws with; -1 for none.
int role_of(unsigned rgb) {
  for (int i : {0, 7, 19, 32, 47, 52, 128, 137, 243})
    if (art().rgb[i] == rgb) return i;
  return -1;
}

}  // namespace

int Frame::at(int x, int y) const { return role_of(px[y * 320 + x]); }

int box_x(int i) { return 14 * ((i - 1) % 10 + 1) + (i > 100 ? 152 : 0); }
int box_y(int i) { return 14 * (((i - 1) % 100) / 10 + 1); }

// The fill of cell i, read where no wave and no outline is drawn.
int fill_of(const Frame &f, int i) { return f.at(box_x(i) + 6, box_y(i) + 4); }

bool outlined(const Frame &f, int i, int colour) {
  const int x = box_x(i), y = box_y(i);
  for (int k = 0; k <= 12; k++)
    if (f.at(x + k, y) != colour || f.at(x + k, y + 12) != colour || f.at(x, y + k) != colour ||
        f.at(x + 12, y + k) != colour)
      return false;
  return true;
}

// Does the frame show `text` at (x, y) in `colour` over 0, as the library draws it?
bool shows_text(const Frame &f, const char *text, FONT *fnt, int x, int y, int colour) {
  BITMAP *b = create_bitmap_ex(8, 320, 240);
  clear_to_color(b, 0);
  textout_ex(b, fnt, text, x, y, colour, 0);
  const int w = text_length(fnt, text), h = text_height(fnt);
  bool same = true;
  for (int j = y; j < y + h && same; j++)
    for (int i = std::max(x, 0); i < std::min(x + w, 320) && same; i++)
      same = f.raw(i, j) == art().rgb[getpixel(b, i, j)];
  destroy_bitmap(b);
  return same;
}

bool message_is(const Frame &f, const char *text) { return shows_text(f, text, font, 0, 216, 243); }

bool highscores_complete(const Frame &f) {
  return shows_text(f, "Highscores", art().big_font(), 40, 40, 47) &&
         shows_text(f, "RED KORA", font, 40, 188, 47);
}

// ---- the player

// Waits for `test` to hold on a frame; false after `seconds`.
bool Player::wait_for(const std::function<bool(const Frame &)> &test, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (test(look())) return true;
    sleep_ms(5);
  }
  return false;
}

// A new frame: the cycle counter on the bottom line has changed.
void Player::next_frame() {
  const std::vector<unsigned> before = counter();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (counter() == before && std::chrono::steady_clock::now() < end) sleep_ms(2);
}

int Player::frames_during(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<unsigned> last = counter();
  int frames = 0;
  while (std::chrono::steady_clock::now() < end) {
    sleep_ms(2);
    std::vector<unsigned> now = counter();
    if (now != last) frames++;
    last = std::move(now);
  }
  return frames;
}

// Presses `keys` together `times` times, each press let go after the frame
// of the cycle that took it: every press acts once.
void Player::press(const std::vector<const char *> &keys, int times) {
  for (int i = 0; i < times; i++) {
    next_frame();
    for (const char *k : keys) x_.key_down(k);
    next_frame();
    for (const char *k : keys) x_.key_up(k);
  }
}

// Where the screen shows the cursor: the one box outlined in 243 all round,
// or 0 when it stands on one of the human's shown pieces (243 all over).
int cursor_on(const Frame &f) {
  for (int i = 1; i <= 200; i++)
    if (outlined(f, i, 243) && !(i <= 100 && fill_of(f, i) == 243)) return i;
  return 0;
}

// Walks the cursor from `cursor` to `target` along the list's rows, a press
// a step; each leg starts from where the screen shows the cursor.
void Player::walk_to(int target) {
  for (int legs = 0; legs < 40; legs++) {
    next_frame();
    const int seen = cursor_on(look());
    if (seen != 0) cursor = seen;
    if (cursor == target) return;
    const int dr = (target - 1) / 10 - (cursor - 1) / 10, dc = (target - 1) % 10 - (cursor - 1) % 10;
    std::vector<const char *> keys;
    int steps = 0;
    if (dr != 0 && dc != 0) {
      keys = {dr > 0 ? "Down" : "Up", dc > 0 ? "Right" : "Left"};
      steps = std::min(std::abs(dr), std::abs(dc));
    } else if (dr != 0) {
      keys = {dr > 0 ? "Down" : "Up"};
      steps = std::abs(dr);
    } else {
      keys = {dc > 0 ? "Right" : "Left"};
      steps = std::abs(dc);
    }
    press(keys, steps);
    cursor += steps * ((dr > 0 ? 10 : dr < 0 ? -10 : 0) + (dc > 0 ? 1 : dc < 0 ? -1 : 0));
  }
}

void Player::space_at(int target) {
  walk_to(target);
  press({"space"});
}

int finish(XScreen &x, GameRun &run) {
  Player p(x);
  x.tap("Return");
  if (!p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); })) return -2;
  p.press({"Escape"});
  if (!p.wait_for(highscores_complete)) return -3;
  sleep_ms(300);
  x.tap("space", 100);
  return wait_game(run, 10);
}

// The cycle counter's corner of the bottom line: a small grab, so that the
// player sees each new frame soon even when the window is scaled.
std::vector<unsigned> Player::counter() { return x_.grab(240, 232, 80, 8); }
