// Key presses as a player makes them, through XTest on a real X server:
// every tap is one step however short, a held key repeats after its delay,
// and the server's own auto-repeat adds nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "game.h"
#include "keys.h"

namespace {

struct Repeat {
  const char *name;
  int delay_ms, interval_ms;  // the X server's auto-repeat
};

class Taps : public ::testing::TestWithParam<Repeat> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    ASSERT_TRUE(x.ok()) << "cannot open " << display.name;
    x.pointer_to(160, 120);
    x.auto_repeat(GetParam().delay_ms, GetParam().interval_ms);
    art();
    run = start_game({"-nointro"}, make_work_dir(), display.name);
    ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
    x.tap("Return");
    ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
  }
  void TearDown() override {
    if (run.pid > 0) wait_game(run, 0);
    if (!run.dir.empty()) std::system(("rm -rf " + run.dir).c_str());
  }
  // The cursor's cell once it has left `from` and then stood still for
  // 200 ms; `from` again when it does not move within a second.
  int cursor_after(int from) {
    p.wait_for([&](const Frame &f) { return cursor_on(f) != from && cursor_on(f) != 0; }, 1);
    for (;;) {
      const int seen = cursor_on(p.look());
      sleep_ms(200);
      if (cursor_on(p.look()) == seen) return seen;
    }
  }
  PrivateDisplay display;
  XScreen x{display.name};
  Player p{x};
  GameRun run;
};

TEST_P(Taps, EveryTapMovesOneCellWhateverItsLength) {
  int at = 1;
  for (int ms : {10, 20, 35, 50, 70, 90, 120, 200}) {
    x.tap("Right", ms);
    const int now = cursor_after(at);
    EXPECT_EQ(now - at, 1) << "a tap of " << ms << " ms";
    at = now;
  }
  // Two short taps close together, both inside one cycle or across two.
  x.key_down("Right");
  sleep_ms(30);
  x.key_up("Right");
  sleep_ms(40);
  x.tap("Right", 30);
  sleep_ms(200);
  EXPECT_EQ(cursor_after(at) - at, 2) << "two taps of 30 ms, 40 ms apart";
}

TEST_P(Taps, AHeldKeyStepsOnceThenOnceACycleAfterTheDelay) {
  x.tap("Right", 200);
  EXPECT_EQ(cursor_after(1), 2) << "held for 200 ms";
  // A second: the press, then a step in every cycle shown from 250 ms on.
  sleep_ms(300);
  x.key_down("Right");
  sleep_ms(static_cast<int>(KEY_REPEAT_DELAY));
  const int frames = p.frames_during(1000 - static_cast<int>(KEY_REPEAT_DELAY));
  x.key_up("Right");
  const int moved = cursor_after(2) - 2;
  EXPECT_NEAR(moved, 1 + frames, 1) << frames << " frames after the delay";
  EXPECT_GE(moved, 8) << "about twenty steps a second";
}

TEST_P(Taps, AQuickSpacePlacesAShipAndAQuickEscapeEndsTheGame) {
  x.tap("space", 15);
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return fill_of(f, 1) == 243; }, 2)) << "a 15 ms SPACE";
  x.tap("Escape", 15);
  ASSERT_TRUE(p.wait_for(highscores_complete)) << "a 15 ms ESC";
  sleep_ms(300);
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
}

INSTANTIATE_TEST_SUITE_P(AutoRepeat, Taps,
                         ::testing::Values(Repeat{"ServerDefault", 660, 40}, Repeat{"Fast", 200, 20}),
                         [](const ::testing::TestParamInfo<Repeat> &param) { return param.param.name; });

}  // namespace
