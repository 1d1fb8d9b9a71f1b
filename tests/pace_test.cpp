// The scaled window's pace, on a 1920 x 1080 server at 4 x: a held key
// steps twenty times a second, a loop without a pause still waits for the
// monitor's refresh, and a key while the final table is drawn shows it whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "hisc.h"

namespace {

// The process's user and system time so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Pace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    ASSERT_TRUE(x.ok());
    x.pointer_to(640, 480);
    art();
  }
  void TearDown() override {
    if (run.pid > 0) wait_game(run, 0);
    if (!run.dir.empty()) std::system(("rm -rf " + run.dir).c_str());
  }
  // The game at 4 x, through the name entry to the placing.
  void start_placing(const std::vector<std::string> &args) {
    run = start_game(args, make_work_dir(), display.name);
    WindowBox w;
    for (int i = 0; i < 500 && w.w != 1280; i++) {
      w = x.window("RED KORA");
      if (w.w != 1280) sleep_ms(20);
    }
    ASSERT_EQ(w.w, 1280);
    x.view(w.x, w.y, 4);
    ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
    x.tap("Return");
    ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
  }
  PrivateDisplay display{1920, 1080};
  XScreen x{display.name};
  Player p{x};
  GameRun run;
};

// Held for 2 s at the default pause: the press, then a step in every 50 ms
// cycle from 250 ms on, about 36 steps.
TEST_F(Pace, AHeldArrowStepsTwentyTimesASecond) {
  start_placing({"-nointro"});
  x.key_down("Right");
  sleep_ms(2000);
  x.key_up("Right");
  sleep_ms(300);
  const int moved = cursor_on(p.look()) - 1;
  std::printf("a 2 s hold moved %d cells\n", moved);
  EXPECT_GE(moved, 35);
  EXPECT_LE(moved, 40);
}

// With no pause at all the loop still waits for the monitor's refresh
// between frames: it does not spin.
TEST_F(Pace, WithoutAPauseTheLoopUsesLittleOfACore) {
  start_placing({"-nointro", "-cycledelay", "0"});
  const double before = cpu_seconds(run.pid);
  sleep_ms(5000);
  const double used = cpu_seconds(run.pid) - before;
  EXPECT_LT(used / 5, 0.10) << used << " s of CPU in 5 s";
}

// ESC, then a key half a second later while the rows are still drawn: the
// whole table shows at once; the next key ends the run, and the table is saved.
TEST_F(Pace, AKeyWhileTheFinalTableIsDrawnShowsItWholeAndTheNextEndsTheRun) {
  start_placing({"-nointro"});
  x.tap("Escape", 50);
  sleep_ms(500);
  ASSERT_FALSE(highscores_complete(p.look())) << "the table was drawn within half a second";
  x.tap("space", 50);
  EXPECT_TRUE(p.wait_for(highscores_complete, 0.2)) << "the rest of the table did not show at once";
  sleep_ms(300);
  EXPECT_EQ(how_it_ended(run), "") << "after the key that showed the table";
  x.tap("space", 50);
  EXPECT_EQ(wait_game(run, 10), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
  score_entry saved[HISC_ROWS];
  EXPECT_EQ(loadTable(saved, (run.dir + "/hiscores.sav").c_str()), 1);
}

}  // namespace
