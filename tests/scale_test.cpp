// The game on today's screens: on a 1920 x 1080 desktop its picture fills a
// window four times its size, each pixel a sharp 4 x 4 block, and shows
// exactly what the game shows at 1 x on a 320 x 240 server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const char *const ISLES_MESSAGE = "PLAYER: Please set your isles.   ->SPACE";
const char *const FIRE_MESSAGE = "PLAYER: Fire free!               ->SPACE";

bool name_entry(const Frame &f) { return message_is(f, NAME_MESSAGE); }

// The cycle counter differs from run to run; the rest of a frame does not.
bool same_picture(const Frame &a, const Frame &b, bool but_counter) {
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++)
      if (!(but_counter && x >= 240 && y >= 232) && a.raw(x, y) != b.raw(x, y)) return false;
  return true;
}

double brightness(const Frame &f) {
  double sum = 0;
  for (unsigned p : f.px) sum += (p >> 16) + ((p >> 8) & 0xff) + (p & 0xff);
  return sum / static_cast<double>(f.px.size());
}

// A run of the game on a server of the given size, REDKORA_SCALE set or not.
class Scaled : public ::testing::Test {
 protected:
  void SetUp() override { art(); }
  void TearDown() override {
    unsetenv("REDKORA_SCALE");
    unsetenv("LD_PRELOAD");
    for (GameRun &r : runs)
      if (r.pid > 0) wait_game(r, 0);
    for (GameRun &r : runs)
      if (!HasFailure()) std::system(("rm -rf " + r.dir).c_str());
  }
  GameRun &start(const PrivateDisplay &d, const std::vector<std::string> &args, const char *scale = nullptr,
                 bool fixed_time = false) {
    if (scale != nullptr) setenv("REDKORA_SCALE", scale, 1);
    if (fixed_time) {
      setenv("LD_PRELOAD", FIXED_TIME_LIBRARY, 1);
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    }
    runs.push_back(start_game(args, make_work_dir(), d.name));
    unsetenv("REDKORA_SCALE");
    unsetenv("LD_PRELOAD");
    return runs.back();
  }
  // The game's window, once it has its final size.
  WindowBox window_of(XScreen &x, int w, int h) {
    for (int i = 0; i < 500; i++) {
      const WindowBox b = x.window("RED KORA");
      if (b.w == w && b.h == h) return b;
      sleep_ms(20);
    }
    return x.window("RED KORA");
  }
  // Name entry, highscores after ESC, and (with `play`) a frame of the fire
  // phase after placing, read from the picture on `x`; `uniform` says whether
  // each of them was made of whole blocks.
  struct Scenes {
    Frame name, highscores, playing;
    bool uniform = true;
  };
  // A frame that two grabs in a row agree on (but for the counter): a grab
  // can meet the window half updated.
  static Frame settled(Player &p) {
    Frame last = p.look();
    for (int i = 0; i < 50; i++) {
      Frame next = p.look();
      if (same_picture(last, next, true)) return next;
      last = next;
    }
    return last;
  }
  Scenes scenes(XScreen &x, GameRun &run, bool play) {
    Scenes s;
    Player p(x);
    EXPECT_TRUE(p.wait_for(name_entry, 20));
    sleep_ms(200);
    s.name = settled(p);
    s.uniform = x.blocks_uniform();
    x.tap("Return");
    EXPECT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
    if (play) {
      for (int c : {1, 23, 45}) p.space_at(c);
      EXPECT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, ISLES_MESSAGE); }));
      for (int c : {67, 83}) p.space_at(c);
      EXPECT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, FIRE_MESSAGE); }));
      p.next_frame();
      s.playing = settled(p);
      s.uniform = s.uniform && x.blocks_uniform();
    }
    p.press({"Escape"});
    EXPECT_TRUE(p.wait_for(highscores_complete));
    sleep_ms(200);
    s.highscores = settled(p);
    s.uniform = s.uniform && x.blocks_uniform();
    sleep_ms(300);
    x.tap("space", 100);
    EXPECT_EQ(wait_game(run, 10), 0);
    EXPECT_EQ(read_file(run.output), "bye...\n\n");
    return s;
  }
  std::vector<GameRun> runs;
};

TEST_F(Scaled, AFullHdDesktopGetsAWindowFourTimesThePictureShowingTheSameScenes) {
  PrivateDisplay small, big(1920, 1080);
  ASSERT_TRUE(small.ok() && big.ok());
  XScreen at1(small.name), at4(big.name);
  at1.pointer_to(160, 120);
  at4.pointer_to(640, 480);

  const Scenes one = scenes(at1, start(small, {"-nointro", "-cheat"}, nullptr, true), true);
  GameRun &run = start(big, {"-nointro", "-cheat"}, nullptr, true);
  const WindowBox w = window_of(at4, 1280, 960);
  ASSERT_EQ(w.w, 1280);
  ASSERT_EQ(w.h, 960);
  at4.view(w.x, w.y, 4);
  const Scenes four = scenes(at4, run, true);

  EXPECT_TRUE(four.uniform);
  EXPECT_TRUE(same_picture(four.name, one.name, false));
  EXPECT_TRUE(same_picture(four.highscores, one.highscores, false));
  EXPECT_TRUE(same_picture(four.playing, one.playing, true));
  if (const char *dir = std::getenv("REDKORA_SHOTS")) {
    save_ppm(one.playing.px, std::string(dir) + "/play1.ppm");
    save_ppm(four.playing.px, std::string(dir) + "/play4.ppm");
  }
  // The frame is a real one: the computer's 13 cells show in cheat mode.
  int theirs = 0;
  for (int i = 101; i <= 200; i++) theirs += fill_of(four.playing, i) == 243;
  EXPECT_EQ(theirs, 13);
}

TEST_F(Scaled, TheTitleFadesInWithinTheWindow) {
  PrivateDisplay big(1920, 1080);
  ASSERT_TRUE(big.ok());
  XScreen x(big.name);
  GameRun &run = start(big, {});
  const WindowBox w = window_of(x, 1280, 960);
  ASSERT_EQ(w.w, 1280);
  x.view(w.x, w.y, 4);
  // Every frame's brightness over the fade-in and the title's first second at full colour.
  std::vector<double> seen;
  Frame full{std::vector<unsigned>(320 * 240, 0)};
  bool uniform = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (std::chrono::steady_clock::now() < end) {
    const Frame f{x.grab()};
    seen.push_back(brightness(f));
    if (seen.back() > brightness(full)) {
      full = f;
      uniform = x.blocks_uniform();
    }
  }
  const double top = brightness(full);
  ASSERT_GT(top, 50);
  EXPECT_TRUE(uniform);
  bool darker = false;
  for (double b : seen) darker = darker || (b > 0.05 * top && b < 0.9 * top);
  EXPECT_TRUE(darker) << "no frame of the fade-in";
  x.tap("a");
  Player p(x);
  EXPECT_TRUE(p.wait_for(name_entry, 20));
  EXPECT_EQ(finish(x, run), 0);
}

TEST_F(Scaled, TheSettingChoosesTheSize) {
  PrivateDisplay big(1920, 1080);
  ASSERT_TRUE(big.ok());
  XScreen x(big.name);
  x.pointer_to(100, 100);
  struct Case {
    const char *setting;
    int x, y, k;  // where the picture stands
    bool window;  // in a window of the picture's size, or over the whole screen
  };
  for (const Case &c : {Case{"2", 0, 0, 2, true}, Case{"1", 0, 0, 1, true}, Case{"full", 320, 60, 4, false},
                        Case{"auto", 0, 0, 4, true}}) {
    GameRun &run = start(big, {"-nointro"}, c.setting);
    if (c.window) {
      const WindowBox w = window_of(x, 320 * c.k, 240 * c.k);
      EXPECT_EQ(w.w, 320 * c.k) << c.setting;
      EXPECT_EQ(w.h, 240 * c.k) << c.setting;
    } else {
      bool whole = false;
      for (int i = 0; i < 200 && !whole; i++, sleep_ms(20))
        for (const WindowBox &b : x.windows())
          whole = whole || (b.x == 0 && b.y == 0 && b.w == 1920 && b.h == 1080);
      EXPECT_TRUE(whole) << c.setting;
    }
    x.view(c.x, c.y, c.k);
    Player p(x);
    EXPECT_TRUE(p.wait_for(name_entry, 20)) << c.setting;
    EXPECT_TRUE(x.blocks_uniform()) << c.setting;
    EXPECT_TRUE(p.wait_for([](const Frame &f) { return shows_text(f, "*", art().big_font(), 14, 154, 47); }))
        << c.setting;
    EXPECT_EQ(finish(x, run), 0) << c.setting;
    EXPECT_EQ(read_file(run.output + ".err"), "") << c.setting;
  }
  // A factor that does not fit: the largest that does, and one line that says which.
  {
    GameRun &run = start(big, {"-nointro"}, "5");
    EXPECT_EQ(window_of(x, 1280, 960).w, 1280);
    x.view(0, 0, 4);
    Player p(x);
    EXPECT_TRUE(p.wait_for(name_entry, 20));
    EXPECT_EQ(finish(x, run), 0);
    EXPECT_EQ(
        read_file(run.output + ".err"),
        "REDKORA_SCALE=5 does not fit the monitor (1920 x 1080): the picture is shown 4 times instead\n");
  }
  // Anything else: the automatic size, and one line that says so.
  GameRun &run = start(big, {"-nointro"}, "huge");
  EXPECT_EQ(window_of(x, 1280, 960).w, 1280);
  x.view(0, 0, 4);
  Player p(x);
  EXPECT_TRUE(p.wait_for(name_entry, 20));
  wait_game(run, 0);
  const std::string err = read_file(run.output + ".err");
  EXPECT_NE(err.find("REDKORA_SCALE=huge"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The close button saves the table and ends the run at once, from every
// screen: the window's first frame, the intro's title, the name entry, the
// game, the final table as it is drawn and once it is whole.
TEST_F(Scaled, TheCloseButtonSavesAndEndsTheRunAtOnceFromEveryScreen) {
  PrivateDisplay big(1920, 1080);
  ASSERT_TRUE(big.ok());
  XScreen x(big.name);
  x.view(0, 0, 4);
  struct Case {
    const char *where;
    std::vector<std::string> args;
    std::function<bool(const Frame &)> screen;
    int settle_ms;  // a wait before the screen is looked for
    bool enter;     // ENTER at the name entry first
    int escape_ms;  // ESC first, then the close this long after; -1: no ESC
  };
  auto ships = [](const Frame &f) { return message_is(f, SHIPS_MESSAGE); };
  const Case cases[] = {
      {"first frame", {}, [](const Frame &) { return true; }, 0, false, -1},
      {"title", {}, [](const Frame &f) { return brightness(f) > 30; }, 500, false, -1},
      {"name entry", {"-nointro"}, name_entry, 0, false, -1},
      {"playing", {"-nointro"}, ships, 0, true, -1},
      {"the final table as it is drawn", {"-nointro"}, ships, 0, true, 400},
      {"the final table", {"-nointro"}, ships, 0, true, 1800},
  };
  for (const Case &c : cases) {
    GameRun &run = start(big, c.args);
    const WindowBox w = window_of(x, 1280, 960);
    ASSERT_NE(w.id, 0u) << c.where;
    Player p(x);
    sleep_ms(c.settle_ms);
    ASSERT_TRUE(p.wait_for(c.enter ? name_entry : c.screen, 20)) << c.where;
    if (c.enter) {
      x.tap("Return");
      ASSERT_TRUE(p.wait_for(c.screen)) << c.where;
    }
    if (c.escape_ms >= 0) {
      x.tap("Escape", 50);
      sleep_ms(c.escape_ms);
    }
    const auto closed = std::chrono::steady_clock::now();
    x.press_close_button(w.id);
    EXPECT_EQ(wait_game(run, 10), 0) << c.where;
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(700)) << c.where;
    EXPECT_EQ(read_file(run.output), "bye...\n\n") << c.where;
    EXPECT_TRUE(std::ifstream(run.dir + "/hiscores.sav").good()) << c.where << ": no table saved";
  }
}

// A double click on the close button ends the run as one press does.
TEST_F(Scaled, TwoClosesInQuickSuccessionEndTheRun) {
  PrivateDisplay big(1920, 1080);
  ASSERT_TRUE(big.ok());
  XScreen x(big.name);
  x.view(0, 0, 4);
  GameRun &run = start(big, {"-nointro"});
  const WindowBox w = window_of(x, 1280, 960);
  ASSERT_NE(w.id, 0u);
  Player p(x);
  ASSERT_TRUE(p.wait_for(name_entry, 20));
  x.tap("Return");
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
  x.press_close_button(w.id);
  x.press_close_button(w.id);
  EXPECT_EQ(wait_game(run, 10), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
}

}  // namespace
