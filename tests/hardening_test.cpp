// The real game against hostile arguments, key storms, a display that goes
// away and kills at random moments around the end of a game.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "hisc.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

// The saved table loads with ten terminated rows.
bool table_loads(const std::string &path) {
  score_entry t[HISC_ROWS];
  if (loadTable(t, path.c_str()) != 1) return false;
  for (const score_entry &row : t)
    if (std::memchr(row.name, 0, NAME_SIZE) == nullptr) return false;
  return true;
}

// A test with an Xvfb display of its own and the keyboard on it.
class OnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ok());
    x.pointer_to(160, 120);
    art();
  }
  PrivateDisplay display;
  XScreen x{display.name};
};

TEST(Hostile, ArgumentsNeverCrashTheOptionReader) {
  std::mt19937 random(2026);
  const std::vector<std::string> pieces = {"",
                                           "-cycledelay",
                                           "-nointro",
                                           "-cheat",
                                           "-",
                                           "--help",
                                           "-5",
                                           "abc",
                                           "99999999999999999999999",
                                           "-2147483649",
                                           std::string(5000, 'x'),
                                           "-cycledelay=5",
                                           "\x01\x02"};
  for (int n = 0; n < 60; n++) {
    std::vector<std::string> args;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; i++) args.push_back(pieces[random() % pieces.size()]);
    args.push_back("-version");  // ends the run once all before it were read
    std::string out;
    ASSERT_EQ(run_to_end(args, out, nullptr), 0) << n;
    ASSERT_EQ(out.rfind("RED KORA v2.0-250302", 0), 0u) << n;
  }
}

TEST_F(OnDisplay, OddDelaysStartAndEndAGameCleanly) {
  const std::vector<std::vector<std::string>> cases = {{"-nointro", "-cycledelay"},
                                                       {"-nointro", "-cycledelay", ""},
                                                       {"-nointro", "-cycledelay", "-99999999999999999999"},
                                                       {"-nointro", "-cycledelay", "abc"},
                                                       {std::string(10000, 'y'), "-nointro", "", "-cheat"}};
  for (const auto &args : cases) {
    GameRun run = start_game(args, make_work_dir(), display.name);
    Player p(x);
    ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); })) << args.back();
    EXPECT_EQ(finish(x, run), 0) << args.back();
    EXPECT_EQ(read_file(run.output), "bye...\n\n");
    std::system(("rm -rf " + run.dir).c_str());
  }
}

TEST_F(OnDisplay, AKeyStormEndsInAnOrdinaryExitAndASavedTable) {
  GameRun run = start_game({"-nointro", "-cheat"}, make_work_dir(), display.name);
  Player p(x);
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
  // Every key the game reads but ESC, and some it does not.
  const char *keys[] = {"Left",      "Right",     "Up",   "Down", "space",  "Return",
                        "BackSpace", "a",         "Z",    "1",    "F1",     "Tab",
                        "Shift_L",   "Control_L", "Home", "KP_5", "period", "Delete"};
  std::mt19937 random(7);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(REDKORA_STORM_SECONDS);
  int presses = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<const char *> held;
    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; i++) held.push_back(keys[random() % 18]);
    for (const char *k : held) x.key_down(k);
    sleep_ms(5 + static_cast<int>(random() % 90));
    for (const char *k : held) x.key_up(k);
    sleep_ms(static_cast<int>(random() % 20));
    presses++;
    ASSERT_EQ(how_it_ended(run), "") << "during the storm";
  }
  // Out of the name entry if still in it, then ESC and a key.
  x.tap("Return");
  sleep_ms(300);
  p.press({"Escape"});
  ASSERT_TRUE(
      p.wait_for([](const Frame &f) { return shows_text(f, "Highscores", art().big_font(), 40, 40, 47); }));
  sleep_ms(1500);
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10), 0);
  const std::string out = read_file(run.output);
  EXPECT_EQ(out, "bye...\n\n");
  EXPECT_TRUE(table_loads(run.dir + "/hiscores.sav"));
  std::printf("%d key presses in %d s\n", presses, REDKORA_STORM_SECONDS);
  std::system(("rm -rf " + run.dir).c_str());
}

// Several times over: the library's own way out used to hang now and then.
// ESC held far past its auto-repeat delay ends the game, and the final
// highscores wait for a key pressed after the table is complete.
TEST_F(OnDisplay, AHeldEscapeDoesNotSkipTheFinalHighscores) {
  GameRun run = start_game({"-nointro"}, make_work_dir(), display.name);
  Player p(x);
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
  x.tap("Return");
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
  x.key_down("Escape");
  sleep_ms(3000);
  x.key_up("Escape");
  sleep_ms(1000);
  EXPECT_TRUE(highscores_complete(p.look()));
  EXPECT_EQ(how_it_ended(run), "") << "without a new key";
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
  if (!HasFailure()) std::system(("rm -rf " + run.dir).c_str());
}

// ESC held while a long name is typed: the letters' events overflow the
// ring of key events, which the name entry does not read. None of them
// comes back once ENTER ends the entry: the game goes on to the placing.
TEST_F(OnDisplay, EscapeHeldThroughALongNameDoesNotEndTheGame) {
  GameRun run = start_game({"-nointro"}, make_work_dir(), display.name);
  Player p(x);
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
  x.key_down("Escape");
  const char *letters[] = {"a", "d", "m", "i", "r", "a", "l"};
  for (int i = 0; i < 140; i++) x.tap(letters[i % 7], 8);
  x.key_up("Escape");
  sleep_ms(100);
  x.tap("Return");
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
  sleep_ms(500);
  EXPECT_TRUE(message_is(p.look(), SHIPS_MESSAGE)) << "the game ended on its own";
  EXPECT_EQ(how_it_ended(run), "");
  EXPECT_EQ(finish(x, run), 0);
  std::system(("rm -rf " + run.dir).c_str());
}

TEST(Hostile, ADisplayThatGoesAwayEndsTheGame) {
  art();
  for (int attempt = 0; attempt < 6; attempt++) {
    PrivateDisplay display;
    ASSERT_TRUE(display.ok());
    GameRun run = start_game({"-nointro"}, make_work_dir(), display.name);
    {
      XScreen x(display.name);  // closed before the server goes, or Xlib ends this test too
      Player p(x);
      ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
      if (attempt % 2 == 1) {  // in the name entry, or in the main loop
        x.tap("Return");
        ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
      }
    }
    display.kill_now();
    const int status = wait_game(run, 15);
    ASSERT_NE(status, -1) << "the game hung, attempt " << attempt;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(run.output), "Sorry, the display went away\n");
    std::system(("rm -rf " + run.dir).c_str());
  }
}

// Runs killed at random moments between ESC and the end of the save, on
// several displays at once: the file left behind always loads.
TEST(Hostile, KillsAroundTheEndOfAGameNeverLeaveABrokenTable) {
  constexpr int WORKERS = 8, RUNS = 104;
  art();
  std::vector<std::string> failures(WORKERS);
  std::vector<int> killed(WORKERS, 0), checked(WORKERS, 0);
  auto worker = [&](int w) {
    PrivateDisplay display;
    if (!display.ok()) {
      failures[w] = "no display";
      return;
    }
    XScreen x(display.name);
    x.pointer_to(160, 120);
    std::mt19937 random(100 + w);
    const std::string dir = make_work_dir();
    for (int r = 0; r < RUNS / WORKERS; r++) {
      GameRun run = start_game({"-nointro", "-cycledelay", "0"}, dir, display.name);
      Player p(x);
      if (!p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); })) {
        failures[w] = "no name entry";
        break;
      }
      x.tap("Return");
      sleep_ms(150);
      x.key_down("Escape");
      sleep_ms(60);
      x.key_up("Escape");
      if (r == 0) {
        // The first run ends normally, so that there is a table to lose.
        sleep_ms(1500);
        x.tap("space", 100);
        if (wait_game(run, 10) != 0) failures[w] = "the first run did not end normally";
      } else {
        if (r % 2 == 0) {
          sleep_ms(static_cast<int>(random() % 1400));  // from the last cycle to the wait for a key
        } else {
          sleep_ms(1150);  // the highscore screen is drawn: the key saves at once
          x.key_down("space");
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        }
        kill(run.pid, SIGKILL);
        x.key_up("space");
        killed[w] += wait_game(run, 5) != 0;
      }
      const std::string file = dir + "/hiscores.sav";
      if (std::FILE *f = std::fopen(file.c_str(), "rb")) {
        std::fclose(f);
        checked[w]++;
        if (!table_loads(file)) {
          failures[w] = "a broken table after run " + std::to_string(r);
          break;
        }
      }
    }
    std::system(("rm -rf " + dir).c_str());
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < WORKERS; w++) threads.emplace_back(worker, w);
  for (std::thread &t : threads) t.join();
  int total_killed = 0, total_checked = 0;
  for (int w = 0; w < WORKERS; w++) {
    EXPECT_EQ(failures[w], "") << "worker " << w;
    total_killed += killed[w];
    total_checked += checked[w];
  }
  std::printf("%d runs, %d killed before their end, %d files checked\n", RUNS, total_killed, total_checked);
  EXPECT_EQ(total_checked, RUNS);
}

}  // namespace

int main(int argc, char **argv) {
  XInitThreads();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
