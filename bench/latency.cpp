// Press to pixel: how soon the real game shows a key press, and how many
// cells taps of a given length move the cursor. On Xvfb at 1 x (320 x 240),
// at 4 x (a 1280 x 960 window on 1920 x 1080) without a window manager and
// under openbox, and full screen under openbox (the picture 4 x at the
// centre), keys through XTest.
//   build/bench/latency [PRESSES] [GAME_BINARY]
// Each press comes at a random moment against the game's cycle; the time
// runs from the press reaching the server to the first grab that shows the
// cursor on its new cell. A press that shows nothing within half a second
// is lost.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Which of cells 1 to 10 the cursor outlines: the top edge drawn in 243. 0 for none.
int cursor_in_first_row(XScreen &x) {
  const std::vector<unsigned> strip = x.grab(0, box_y(1), 160, 1);
  const unsigned cursor = art().rgb[243];
  for (int i = 1; i <= 10; i++) {
    bool all = true;
    for (int k = 0; k <= 12 && all; k++) all = strip[box_x(i) + k] == cursor;
    if (all) return i;
  }
  return 0;
}

int settled(XScreen &x) {
  for (;;) {
    const int seen = cursor_in_first_row(x);
    sleep_ms(250);
    if (cursor_in_first_row(x) == seen) return seen;
  }
}

struct Latency {
  std::vector<double> ms;
  int lost = 0;
};

// `presses` taps of `tap_ms`, Right and Left by turns between cells 1 and 2.
Latency press_to_pixel(XScreen &x, int presses, int tap_ms, std::mt19937 &random) {
  Latency out;
  std::uniform_int_distribution<int> phase(0, 70);
  for (int i = 0; i < presses; i++) {
    const int from = cursor_in_first_row(x);
    const int to = from == 1 ? 2 : 1;
    sleep_ms(phase(random));
    x.key_down(to == 2 ? "Right" : "Left");
    x.sync();
    const Clock::time_point pressed = Clock::now();
    bool shown = false, released = false;
    while (Clock::now() - pressed < std::chrono::milliseconds(500)) {
      if (!released && Clock::now() - pressed >= std::chrono::milliseconds(tap_ms)) {
        x.key_up(to == 2 ? "Right" : "Left");
        released = true;
      }
      if (!shown && cursor_in_first_row(x) == to) {
        out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        shown = true;
      }
      if (shown && released) break;
    }
    if (!released) x.key_up(to == 2 ? "Right" : "Left");
    if (!shown) out.lost++;
    // Back on one of the two cells before the next press.
    const int now = settled(x);
    if (now != 1 && now != 2) {
      for (int k = now; k > 1; k--) x.tap("Left", 30), sleep_ms(100);
      settled(x);
    }
  }
  std::sort(out.ms.begin(), out.ms.end());
  return out;
}

// Ten taps of `tap_ms` to the right from cell 1: the cells moved.
int cells_moved(XScreen &x, int tap_ms) {
  // Back to cell 1 with single slow taps that any game takes.
  for (int at = settled(x); at > 1; at = settled(x)) x.tap("Left", 60);
  for (int i = 0; i < 10; i++) {
    x.tap("Right", tap_ms);
    sleep_ms(70);
  }
  const int at = settled(x);
  return at == 0 ? 10 : at - 1;  // 0: gone past cell 10
}

void report(const char *scale, int tap_ms, const Latency &l) {
  if (l.ms.empty()) {
    std::printf("| %s | %d ms | - | - | - | %d |\n", scale, tap_ms, l.lost);
    return;
  }
  std::printf("| %s | %d ms | %.0f | %.0f | %.0f | %d |\n", scale, tap_ms, l.ms[l.ms.size() / 2],
              l.ms[l.ms.size() * 9 / 10], l.ms.back(), l.lost);
}

}  // namespace

int main(int argc, char *argv[]) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 50;
  if (argc > 2) game_binary = argv[2];
  std::mt19937 random(2026);
  std::printf("| scale | tap | median ms | 90th ms | worst ms | lost |\n|---|---|---|---|---|---|\n");
  std::vector<std::pair<const char *, std::vector<int>>> moved;
  // 1 x, a 4 x window without and with a window manager, and full screen
  // under it (4 x at the centre of 1920 x 1080).
  const char *const scenes[] = {"1x", "4x", "4x openbox", "full openbox"};
  for (int scene = 0; scene < 4; scene++) {
    const int k = scene == 0 ? 1 : 4;
    PrivateDisplay display(k == 1 ? 320 : 1920, k == 1 ? 240 : 1080);
    XScreen x(display.name);
    if (!display.ok() || !x.ok()) {
      std::fprintf(stderr, "latency: Xvfb did not start\n");
      return 1;
    }
    std::unique_ptr<WindowManager> manager;
    if (scene >= 2) manager = std::make_unique<WindowManager>(display.name, x);
    x.pointer_to(100, 100);
    art();
    if (scene == 3) setenv("REDKORA_SCALE", "full", 1);
    GameRun run = start_game({"-nointro"}, make_work_dir(), display.name);
    unsetenv("REDKORA_SCALE");
    // Where the picture stands: the window's top left, or the screen's centre.
    WindowBox w;
    for (int i = 0; i < 250 && (w.w < 1280 || (scene == 3 && w.w < 1920)); i++, sleep_ms(20))
      w = x.window("RED KORA");
    sleep_ms(300);  // the window manager's last move
    w = x.window("RED KORA");
    if (scene == 3)
      x.view(320, 60, 4);
    else
      x.view(w.x, w.y, k);
    Player p(x);
    p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); });
    x.tap("Return");
    p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); });
    const char *scale = scenes[scene];
    for (int tap_ms : {100, 30}) report(scale, tap_ms, press_to_pixel(x, presses, tap_ms, random));
    std::vector<int> row;
    for (int tap_ms : {15, 25, 35, 50, 70, 90}) row.push_back(cells_moved(x, tap_ms));
    moved.push_back({scale, row});
    x.tap("Escape", 60);
    p.wait_for(highscores_complete);
    sleep_ms(300);
    x.tap("space", 100);
    wait_game(run, 5);
    std::system(("rm -rf " + run.dir).c_str());
  }
  std::printf(
      "\ncells moved by 10 taps\n\n| scale | 15 ms | 25 ms | 35 ms | 50 ms | 70 ms | 90 ms |\n"
      "|---|---|---|---|---|---|---|\n");
  for (auto &[scale, row] : moved) {
    std::printf("| %s |", scale);
    for (int n : row) std::printf(" %d |", n);
    std::printf("\n");
  }
  return 0;
}
