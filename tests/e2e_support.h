#ifndef REDKORA_TESTS_E2E_SUPPORT_H
#define REDKORA_TESTS_E2E_SUPPORT_H

// Reading the real game's screen and playing it: the screen as palette
// indices, texts compared with the library's own drawing of them, and a
// player that presses keys, each press one step.

#include <allegro.h>

#include <functional>
#include <string>
#include <vector>

#include "xdriver.h"

// The built data file, loaded in this process to know the game's colours and font.
struct Art {
  DATAFILE *file = nullptr;
  unsigned rgb[256];
  FONT *big_font() const { return static_cast<FONT *>(file[0].dat); }
};
const Art &art();

struct Frame {
  std::vector<unsigned> px;
  int at(int x, int y) const;  // the drawing colour shown there, or -1
  unsigned raw(int x, int y) const { return px[y * 320 + x]; }
};

int box_x(int i);
int box_y(int i);
int fill_of(const Frame &f, int i);  // the fill of cell i, where no wave or outline is
bool outlined(const Frame &f, int i, int colour);
bool shows_text(const Frame &f, const char *text, FONT *fnt, int x, int y, int colour);
bool message_is(const Frame &f, const char *text);

inline constexpr const char *NAME_MESSAGE = "PLAYER: Please enter your name.  ->ENTER";
inline constexpr const char *SHIPS_MESSAGE = "PLAYER: Please set your ships.   ->SPACE";
// The highscore screen with all ten rows drawn.
bool highscores_complete(const Frame &f);
int cursor_on(const Frame &f);  // the cell under the cursor, or 0 when it cannot be told

class Player {
 public:
  explicit Player(XScreen &x) : x_(x) {}
  Frame look() { return {x_.grab()}; }
  bool wait_for(const std::function<bool(const Frame &)> &test, double seconds = 10);
  void next_frame();
  void press(const std::vector<const char *> &keys, int times = 1);
  int frames_during(int ms);  // how many new frames the game shows in the next ms
  void walk_to(int target);
  void space_at(int target);
  int cursor = 1;

 private:
  std::vector<unsigned> counter();
  XScreen &x_;
};

// From the name entry to the end: ENTER, ESC, the whole highscore screen, a
// key. The game's status, or -2 and -3 when the placing or the highscores
// did not show.
int finish(XScreen &x, GameRun &run);

#endif
