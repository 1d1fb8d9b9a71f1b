// The real game, each test on an Xvfb display of its own: its texts and
// statuses, a whole game played through held keys, the highscore file, the
// intro, and the start-up failures.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bombs.h"
#include "e2e_support.h"
#include "game.h"

namespace {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    ASSERT_TRUE(x.ok()) << "cannot open " << display.name;
    x.pointer_to(160, 120);
    art();
  }
  void TearDown() override {
    if (run.pid > 0) wait_game(run, 0);
    if (!run.dir.empty() && !HasFailure()) std::system(("rm -rf " + run.dir).c_str());
    if (HasFailure() && x.ok()) {
      x.save_ppm(::testing::TempDir() + "redkora-e2e-failure.ppm");
      std::printf("kept %s and a screenshot in %s\n", run.dir.c_str(), ::testing::TempDir().c_str());
    }
  }
  // The keys that type the player's name, and the name they give.
  struct Name {
    std::vector<const char *> keys;
    std::string text;
  };
  void whole_game(const std::vector<std::string> &launcher, const char *delay, double patience,
                  const Name &name = {{"n", "e", "m", "o", "x", "BackSpace"}, "nemo"});
  // With REDKORA_SHOTS set to a folder, the screen at the moments worth seeing.
  void shot(const char *name) {
    if (const char *dir = std::getenv("REDKORA_SHOTS")) x.save_ppm(std::string(dir) + "/" + name + ".ppm");
  }
  // Runs while the won game shows its final table, before the key that saves it.
  std::function<void()> at_final_table;
  std::string last_row = "RED KORA";  // the saved table's last name
  PrivateDisplay display;
  XScreen x{display.name};
  GameRun run;
};

// ---- texts and statuses without a display

const std::string BANNER = "RED KORA v2.0-250302 by the RED KORA crew\n\n";
const std::string OPTIONS =
    "available shell options:\n-nointro\n-cheat\n-cycledelay x (default value for x is 50 - please take "
    "care!)\n"
    "-version\n-help\n\n";
const std::string NOTE = "in case of emergency you can terminate the program execution with ctrl+alt+del\n\n";

TEST(Texts, VersionAndHelpPrintAndEndBeforeTheLibraryStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {{{"-version"}, BANNER},
                        {{"-cheat", "-version"}, BANNER},
                        {{"-version", "-help"}, BANNER},
                        {{"-help"}, BANNER + OPTIONS + NOTE},
                        {{"-help", "-version"}, BANNER + OPTIONS + NOTE},
                        {{"-cycledelay", "-version"}, BANNER},
                        {{"-nointro", "-cycledelay", "abc", "-help"}, BANNER + OPTIONS + NOTE}};
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(run_to_end(c.args, out, nullptr), 0) << c.args[0];
    EXPECT_EQ(out, c.out) << c.args[0];
  }
}

TEST(Texts, NoDisplayEndsWithAMessageAndStatusOne) {
  std::string out;
  EXPECT_EQ(run_to_end({"-nointro"}, out, nullptr), 1);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
}

// Whatever stands at data/data2.dat, if it is not a whole data file of
// bounded cost the game says so and ends with status 1 within a second.
TEST_F(EndToEnd, AMissingDamagedOrHostileDataFileEndsWithStatusOne) {
  const std::string whole = read_file(std::string(SOURCE_DIR) + "/data/data2.dat");
  struct Case {
    const char *name;
    std::function<bool(const std::string &)> make;  // writes data/data2.dat at the path, or not
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string &) { return true; }},
      {"cut in half",
       [&](const std::string &path) {
         std::FILE *f = std::fopen(path.c_str(), "wb");
         std::fwrite(whole.data(), 1, whole.size() / 2, f);
         return std::fclose(f) == 0;
       }},
      {"a FIFO", [](const std::string &path) { return mkfifo(path.c_str(), 0644) == 0; }},
      {"a link to /dev/zero",
       [](const std::string &path) { return symlink("/dev/zero", path.c_str()) == 0; }},
      {"a million empty properties",
       [](const std::string &path) { return write_property_bomb(path, 1000000, art().file); }},
      {"pictures beyond the bound",
       [](const std::string &path) { return write_bitmap_bomb(path, 3, 2048, 1200); }},
  };
  art();  // the password, for the bombs
  for (const Case &c : cases) {
    const std::string dir = make_work_dir(false);
    std::system(("mkdir " + dir + "/data").c_str());
    ASSERT_TRUE(c.make(dir + "/data/data2.dat")) << c.name;
    const auto start = std::chrono::steady_clock::now();
    GameRun r = start_game({"-nointro"}, dir, display.name);
    EXPECT_EQ(wait_game(r, 20), 1) << c.name;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read_file(r.output), "Sorry, can't load data...\n") << c.name;
    EXPECT_LT(took, std::chrono::seconds(1)) << c.name;
    std::system(("rm -rf " + dir).c_str());
  }
}

// The sound library's probes stay off the terminal; a real failure of the
// sound set-up (here a configured card that is not there) still ends the
// start-up with its message.
TEST_F(EndToEnd, AFailedSoundSetUpIsReportedWithStatusOne) {
  const std::string home = make_work_dir(false);
  std::FILE *cfg = std::fopen((home + "/.allegrorc").c_str(), "w");
  ASSERT_NE(cfg, nullptr);
  std::fputs("[sound]\ndigi_card = ALSA\n", cfg);
  std::fclose(cfg);
  const char *own_home = std::getenv("HOME");
  const std::string kept = own_home != nullptr ? own_home : "";
  setenv("HOME", home.c_str(), 1);
  // ALSA keeps the configuration it parsed for the life of the process (as
  // tests/valgrind.supp says); under the sanitizers that would be reported as
  // a leak at this early exit, and the report ends the process before its
  // output is flushed.
  const char *own_asan = std::getenv("ASAN_OPTIONS");
  const std::string kept_asan = own_asan != nullptr ? own_asan : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  run = start_game({"-nointro"}, make_work_dir(), display.name);
  setenv("HOME", kept.c_str(), 1);
  if (own_asan != nullptr)
    setenv("ASAN_OPTIONS", kept_asan.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(wait_game(run, 20), 1);
  const std::string out = read_file(run.output);
  EXPECT_EQ(out.rfind("Sorry, problems initializing sound...\n", 0), 0u) << out;
  EXPECT_GT(out.size(), std::strlen("Sorry, problems initializing sound...\n")) << "the library's reason";
  std::system(("rm -rf " + home).c_str());
}

// The window's icon is the ship icon of the game's own art, twice over in
// 64 x 64 where the 32-pixel icon has it once, centred; its black left out.
TEST_F(EndToEnd, TheWindowShowsTheGamesIcon) {
  run = start_game({"-nointro"}, make_work_dir(), display.name);
  Player p(x);
  ASSERT_TRUE(
      p.wait_for([](const Frame &f) { return message_is(f, "PLAYER: Please enter your name.  ->ENTER"); }));
  // At 1 x the library's full-screen window shows the picture; the icon is
  // the named window's, for a window manager to show.
  const WindowBox window = x.window("RED KORA", true);
  ASSERT_NE(window.id, 0u);
  int w = 0, h = 0;
  const std::vector<unsigned> icon = x.icon(window.id, w, h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  const BITMAP *ship = static_cast<const BITMAP *>(art().file[OBJ_SHIP_ICON].dat);
  const int ox = (32 - ship->w) / 2 * 2, oy = (32 - ship->h) / 2 * 2;
  int wrong = 0, shown = 0;
  for (int y = 0; y < 64; y++)
    for (int x2 = 0; x2 < 64; x2++) {
      const bool on_ship = x2 >= ox && y >= oy && x2 < ox + 2 * ship->w && y < oy + 2 * ship->h;
      const int c = on_ship ? ship->line[(y - oy) / 2][(x2 - ox) / 2] : 0;
      const unsigned want = c == 0 ? 0xff000000u : art().rgb[c];
      wrong += icon[y * 64 + x2] != want;
      shown += c != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(shown, 4 * 100);
  EXPECT_EQ(finish(x, run), 0);
}

// ---- a whole game

// A whole game through held keys with -cheat, won by the human; then the
// next run shows the saved table. `launcher` runs the game under a tool.
void EndToEnd::whole_game(const std::vector<std::string> &launcher, const char *delay, double patience,
                          const Name &name) {
  run = start_game({"-nointro", "-cheat", "-cycledelay", delay}, make_work_dir(), display.name, launcher);
  Player p(x);
  ASSERT_TRUE(
      p.wait_for([](const Frame &f) { return message_is(f, "PLAYER: Please enter your name.  ->ENTER"); },
                 10 * patience));
  Frame f = p.look();
  EXPECT_EQ(fill_of(f, 1), 47);
  EXPECT_EQ(f.at(box_x(1) + 1, box_y(1) + 1), 52);  // waves
  EXPECT_TRUE(outlined(f, 1, 243));                 // the cursor
  EXPECT_EQ(f.at(box_x(1) + 13, box_y(1)), 0);      // the gap

  // The name, with a key taken back.
  for (const char *k : name.keys) {
    // "Shift+a" types A.
    const bool shifted = std::strncmp(k, "Shift+", 6) == 0;
    if (shifted) x.key_down("Shift_L");
    x.tap(shifted ? k + 6 : k);
    if (shifted) x.key_up("Shift_L");
  }
  const std::string typed = name.text + "*";
  ASSERT_TRUE(p.wait_for(
      [&](const Frame &g) { return shows_text(g, typed.c_str(), art().big_font(), 14, 154, 47); }));
  shot("1-name");
  x.tap("Return");
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return message_is(g, "PLAYER: Please set your ships.   ->SPACE"); }));
  f = p.look();
  EXPECT_TRUE(shows_text(f, name.text.c_str(), art().big_font(), 14, 154, 47));
  const int kora_w = text_length(art().big_font(), "RED KORA");
  EXPECT_TRUE(shows_text(f, "RED KORA", art().big_font(), 276 - kora_w, 154, 47));
  EXPECT_TRUE(shows_text(f, "v2.0-250302", font, 0, 232, 7));

  // Ships: one refused beside the first, then three placed.
  p.space_at(1);
  p.space_at(2);
  f = p.look();
  EXPECT_EQ(fill_of(f, 1), 243);
  EXPECT_EQ(fill_of(f, 2), 47);
  EXPECT_TRUE(outlined(f, 2, 243));
  p.space_at(23);
  p.space_at(45);
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return message_is(g, "PLAYER: Please set your isles.   ->SPACE"); }));
  // Isles: one refused (it would touch the ship on 23), then two.
  p.space_at(34);
  EXPECT_EQ(fill_of(p.look(), 34), 47);
  shot("2-placing");
  p.space_at(67);
  p.space_at(83);
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return message_is(g, "PLAYER: Fire free!               ->SPACE"); }));

  f = p.look();
  const std::set<int> mine = {1, 23, 45, 56, 58, 67, 76, 78, 72, 74, 83, 92, 94};
  for (int i = 1; i <= 100; i++) EXPECT_EQ(fill_of(f, i), mine.count(i) ? 243 : 47) << i;
  // With -cheat the computer's pieces show, and its locked cells are outlined.
  std::vector<int> theirs;
  int outlined_cells = 0;
  for (int i = 101; i <= 200; i++) {
    if (fill_of(f, i) == 243) theirs.push_back(i);
    outlined_cells += outlined(f, i, 0);
  }
  ASSERT_EQ(theirs.size(), 13u);
  EXPECT_GT(outlined_cells, 13);
  // Icons: three ships and two isles a side.
  for (int sx : {14, 35, 56, 243, 264, 285}) EXPECT_NE(f.raw(sx + 10, 200), art().rgb[0]) << sx;

  // One miss: the computer answers in the same cycle.
  int water = 101;
  while (fill_of(f, water) != 47) water++;
  p.space_at(water);
  f = p.look();
  shot("3-fire");
  EXPECT_EQ(fill_of(f, water), 32);
  EXPECT_EQ(f.at(box_x(water) + 1, box_y(water) + 1), 52);
  int shot_at_me = 0;
  for (int i = 1; i <= 100; i++)
    shot_at_me += fill_of(f, i) == 32 || fill_of(f, i) == 128 || fill_of(f, i) == 137;
  EXPECT_GE(shot_at_me, 1);
  ASSERT_TRUE(p.wait_for(
      [](const Frame &g) { return message_is(g, "PLAYER: Fire free!               ->SPACE"); }, 60));

  // Then every one of the computer's cells, in board order.
  for (int target : theirs) {
    p.space_at(target);
    const int now = fill_of(p.look(), target);
    EXPECT_TRUE(now == 128 || now == 137) << target;
  }
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return message_is(g, "And the winner is: THE PLAYER      ->ESC"); }));
  f = p.look();
  shot("4-win");
  for (int i : theirs) EXPECT_EQ(fill_of(f, i), 128) << i;  // hit ships and sunk isles
  for (int sx : {243, 264, 285}) EXPECT_EQ(f.raw(sx + 10, 200), art().rgb[0]) << sx;

  // The score: 100 - 14 cells fired at + own ships + 5 x own isles afloat.
  int ships_left = 0;
  for (int s : {1, 23, 45}) ships_left += fill_of(f, s) == 243;
  int isles_left = 0;
  for (int c : {67, 83}) isles_left += fill_of(f, c) != 128;
  const int score = 100 - 14 + ships_left + 5 * isles_left;

  p.press({"Escape"});
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return shows_text(g, "Highscores", art().big_font(), 40, 40, 47); }));
  ASSERT_TRUE(p.wait_for([](const Frame &g) { return shows_text(g, "RED KORA", font, 40, 188, 47); }));
  f = p.look();
  shot("5-highscores");
  EXPECT_TRUE(shows_text(f, name.text.c_str(), font, 40, 80, 47));
  char text[16];
  std::snprintf(text, sizeof text, "%5d", score);
  EXPECT_TRUE(shows_text(f, text, font, 280 - 40, 80, 47)) << score;
  if (at_final_table) at_final_table();
  sleep_ms(200);
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10 * patience), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
  // Nothing on the terminal: no library's probe complaining about sound.
  EXPECT_EQ(read_file(run.output + ".err"), "");

  // The next run shows the saved table.
  const std::string dir = run.dir;
  run = start_game({"-nointro", "-cycledelay", delay}, dir, display.name, launcher);
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return message_is(g, "PLAYER: Please enter your name.  ->ENTER"); },
                 10 * patience));
  x.tap("Return");
  ASSERT_TRUE(
      p.wait_for([](const Frame &g) { return message_is(g, "PLAYER: Please set your ships.   ->SPACE"); }));
  p.press({"Escape"});
  ASSERT_TRUE(p.wait_for([&](const Frame &g) { return shows_text(g, last_row.c_str(), font, 40, 188, 47); }));
  f = p.look();
  EXPECT_TRUE(shows_text(f, name.text.c_str(), font, 40, 80, 47));
  EXPECT_TRUE(shows_text(f, text, font, 240, 80, 47));
  sleep_ms(300);
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10 * patience), 0);
}

TEST_F(EndToEnd, AWholeGameWonByTheHumanIsScoredSavedAndLoadedAgain) { whole_game({}, "80", 1); }

// Latin-1 letters are typed, shown and stored byte for byte; a character
// beyond Latin-1 (the euro sign, a Cyrillic letter) adds nothing.
TEST_F(EndToEnd, ANameInLatinOneIsShownAndSavedAsTyped) {
  whole_game({}, "80", 1, {{"j", "udiaeresis", "EuroSign", "r", "g", "e", "Cyrillic_a", "n"}, "j\xfcrgen"});
  score_entry saved[HISC_ROWS];
  ASSERT_EQ(loadTable(saved, (run.dir + "/" + HISCORE_FILE).c_str()), 1);
  EXPECT_EQ(std::string(saved[0].name), "j\xfcrgen");
  EXPECT_EQ(std::memcmp(saved[0].name, "j\xfcrgen\0", 8), 0);
}

// Another game saves its table while this one shows its final table: this
// game's save enters its row into that table, and no row of either is lost.
TEST_F(EndToEnd, AGameSavedMeanwhileKeepsItsRowsBesideOurs) {
  struct Row {
    std::string name;
    std::uint32_t score;
  };
  std::vector<Row> others;
  at_final_table = [&] {
    score_entry table[HISC_ROWS];
    for (int i = 0; i < HISC_ROWS; i++) {
      std::snprintf(table[i].name, NAME_SIZE, "other%d", i);
      table[i].score = static_cast<std::uint32_t>(79 - 4 * i);
      others.push_back({table[i].name, table[i].score});
    }
    saveTable(table, (run.dir + "/" + HISCORE_FILE).c_str());
  };
  last_row = "other8";
  whole_game({}, "50", 1);
  score_entry saved[HISC_ROWS];
  ASSERT_EQ(loadTable(saved, (run.dir + "/" + HISCORE_FILE).c_str()), 1);
  // Ours on top (it scores 86 or more), then the other game's nine best.
  EXPECT_STREQ(saved[0].name, "nemo");
  EXPECT_GE(saved[0].score, 86u);
  for (int i = 1; i < HISC_ROWS; i++) {
    EXPECT_STREQ(saved[i].name, others[i - 1].name.c_str()) << i;
    EXPECT_EQ(saved[i].score, others[i - 1].score) << i;
  }
}

// A player who may not write the table: the game ends as ever, and one line
// on standard error says that the highscores were not saved, and why.
TEST_F(EndToEnd, ATableThatCannotBeSavedSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play as another user";
  // A copy of the data of its own: the build tree may be closed to that user.
  const std::string dir = make_work_dir(false);
  std::system(("mkdir -m 755 " + dir + "/data && cp " + SOURCE_DIR + "/data/data2.dat " + dir +
               "/data/ && chmod 644 " + dir + "/data/data2.dat")
                  .c_str());
  const std::string table = dir + "/" + HISCORE_FILE;
  score_entry rows[HISC_ROWS];
  resetTable(rows, "RED KORA", 50, 0);  // the finish() looks for it at the bottom
  saveTable(rows, table.c_str());
  // The player's own table, read-only to them.
  ASSERT_EQ(chown(table.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(table.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const std::string before = read_file(table);
  run = start_game({"-nointro"}, dir, display.name,
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  Player p(x);
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
  EXPECT_EQ(finish(x, run), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
  EXPECT_EQ(read_file(run.output + ".err"),
            "redkora: the highscores could not be saved to hiscores.sav: Permission denied\n");
  EXPECT_EQ(read_file(table), before);
}

// Keys with no character and control characters add nothing to the name:
// on screen and in the saved row it is what the letters spell.
TEST_F(EndToEnd, KeysWithoutACharacterAddNothingToTheName) {
  whole_game({}, "50", 1, {{"Shift+a", "b", "Left", "F5", "c", "d", "Escape", "Tab"}, "Abcd"});
  score_entry saved[HISC_ROWS];
  ASSERT_EQ(loadTable(saved, (run.dir + "/" + HISCORE_FILE).c_str()), 1);
  EXPECT_EQ(std::memcmp(saved[0].name, "Abcd\0", 5), 0);
}

// The same game under valgrind memcheck: no error and no leak in our code.
TEST_F(EndToEnd, AWholeGameIsCleanUnderValgrind) {
#ifndef REDKORA_VALGRIND
  GTEST_SKIP() << "valgrind runs with the plain build only";
#else
  const std::string log = ::testing::TempDir() + "redkora-valgrind-%p.log";
  whole_game({REDKORA_VALGRIND, "--error-exitcode=99", "--leak-check=full",
              "--errors-for-leak-kinds=definite,indirect,possible", "--num-callers=50",
              "--suppressions=" SOURCE_DIR "/tests/valgrind.supp", "--log-file=" + log},
             "150", 6);
#endif
}

}  // namespace

// ---- the intro

namespace {

enum class Scene { black, fading, title, credits, highscores, game, other };

const char *scene_name(Scene s) {
  const char *names[] = {"black", "fading", "title", "credits", "highscores", "game", "other"};
  return names[static_cast<int>(s)];
}

Scene classify(const Frame &f) {
  const BITMAP *title = static_cast<const BITMAP *>(art().file[4].dat);
  int black = 0, same = 0, samples = 0;
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 7) {
      samples++;
      black += f.raw(x, y) == 0;
      same += f.raw(x, y) == art().rgb[title->line[y][x]];
    }
  if (black == samples) return Scene::black;
  if (same == samples) return Scene::title;
  if (shows_text(f, "Tarnik presents", art().big_font(), 40, 40, 47)) return Scene::credits;
  if (shows_text(f, "Highscores", art().big_font(), 40, 40, 47)) return Scene::highscores;
  if (message_is(f, "PLAYER: Please enter your name.  ->ENTER")) return Scene::game;
  // Anything else the intro shows is the title in a fade's colours.
  return Scene::fading;
}

// The scenes in the order they came, each once per run of frames.
struct Timeline {
  std::vector<Scene> scenes;
  std::vector<double> at;  // seconds from the start
  void add(Scene s, double t) {
    if (scenes.empty() || scenes.back() != s) {
      scenes.push_back(s);
      at.push_back(t);
    }
  }
  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < scenes.size(); i++)
      out += std::string(scene_name(scenes[i])) + "@" + std::to_string(at[i]).substr(0, 4) + " ";
    return out;
  }
  int index_of(Scene s, int from = 0) const {
    for (std::size_t i = from; i < scenes.size(); i++)
      if (scenes[i] == s) return static_cast<int>(i);
    return -1;
  }
};

class Intro : public EndToEnd {
 protected:
  // Watches the screen until `stop` says so or `seconds` pass.
  Timeline watch(double seconds, const std::function<bool(const Timeline &)> &stop) {
    Timeline t;
    const auto start = std::chrono::steady_clock::now();
    Player p(x);
    for (;;) {
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (now > seconds) break;
      t.add(classify(p.look()), now);
      if (stop(t)) break;
      sleep_ms(10);
    }
    return t;
  }
  // Starts the game, presses "a" once `scene` shows, and watches until the
  // name entry appears or `seconds` pass.
  Timeline key_during(Scene scene, double seconds) {
    run = start_game({}, make_work_dir(), display.name);
    Player p(x);
    EXPECT_TRUE(p.wait_for([scene](const Frame &f) { return classify(f) == scene; }, 20))
        << scene_name(scene);
    x.tap("a");
    return watch(seconds, [](const Timeline &tl) { return tl.scenes.back() == Scene::game; });
  }
  void expect_empty_name() {
    Player p(x);
    ASSERT_TRUE(
        p.wait_for([](const Frame &f) { return message_is(f, "PLAYER: Please enter your name.  ->ENTER"); }));
    sleep_ms(200);
    EXPECT_TRUE(shows_text(p.look(), "*", art().big_font(), 14, 154, 47));
    EXPECT_FALSE(shows_text(p.look(), "a*", art().big_font(), 14, 154, 47));
  }
};

TEST_F(Intro, WithoutAKeyThePassesRepeat) {
  run = start_game({}, make_work_dir(), display.name);
  const Timeline t = watch(40, [](const Timeline &tl) {
    const int hs = tl.index_of(Scene::highscores);
    return hs >= 0 && tl.index_of(Scene::title, hs) >= 0;
  });
  // Fade in, the title, fade out (the title's full colours come back only
  // for a moment before the screen is cleared), the credits, the
  // highscores, and the next pass from black.
  const int title = t.index_of(Scene::title);
  ASSERT_GE(title, 0) << t.text();
  const int fade_out = t.index_of(Scene::fading, title);
  ASSERT_EQ(fade_out, title + 1) << t.text();
  const int credits = t.index_of(Scene::credits, fade_out);
  ASSERT_GT(credits, fade_out) << t.text();
  ASSERT_LE(credits, fade_out + 3) << t.text();
  const int scores = t.index_of(Scene::highscores, credits);
  ASSERT_EQ(scores, credits + 1) << t.text();
  const int next = t.index_of(Scene::title, scores);
  ASSERT_GT(next, scores) << t.text();
  EXPECT_EQ(t.index_of(Scene::game), -1) << t.text();
  // The title stays about two seconds at full colour; the credits take a while to type.
  EXPECT_GT(t.at[fade_out] - t.at[title], 1.5) << t.text();
  EXPECT_LT(t.at[fade_out] - t.at[title], 4.0) << t.text();
  EXPECT_GT(t.at[scores] - t.at[credits], 6.0) << t.text();
  std::printf("%s\n", t.text().c_str());
  wait_game(run, 0);
}

TEST_F(Intro, AKeyDuringTheTitleEndsTheIntroAfterTheFadeOut) {
  const Timeline t = key_during(Scene::title, 15);
  ASSERT_EQ(t.scenes.back(), Scene::game) << t.text();
  EXPECT_EQ(t.index_of(Scene::credits), -1) << t.text();
  EXPECT_EQ(t.index_of(Scene::highscores), -1) << t.text();
  EXPECT_GE(t.index_of(Scene::fading), 0) << t.text();
  expect_empty_name();
}

TEST_F(Intro, AKeyDuringTheCreditsEndsTheIntroAfterThatPass) {
  const Timeline t = key_during(Scene::credits, 25);
  ASSERT_EQ(t.scenes.back(), Scene::game) << t.text();
  const int scores = t.index_of(Scene::highscores);
  ASSERT_GE(scores, 0) << t.text();
  EXPECT_EQ(t.index_of(Scene::title), -1) << t.text();     // no second pass
  EXPECT_GT(t.at.back() - t.at[scores], 1.5) << t.text();  // the highscores and the pause after them
  expect_empty_name();
}

}  // namespace
