// The game shell without a display: options, held keys, the phases of a
// game, the name entry, the computer's moves, scoring and start-up failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "map.h"
#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Allocation failure on demand: the game allocates its nodes and its table
// with the nothrow forms, which these replace.
namespace {
int fail_countdown = 0;  // the n-th nothrow allocation from now fails; 0: none
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (fail_countdown > 0 && --fail_countdown == 0) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  if (fail_countdown > 0 && --fail_countdown == 0) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

class Game : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game();
    game_phase = PHASE_P1_SHIPS;
  }
  void TearDown() override {
    release_all();
    free_game();
  }
  // One cycle of the main loop without the drawing.
  void cycle(std::initializer_list<int> keys = {}) {
    hold(keys);
    input();
    release_all();
    process();
  }
  void press_at(int index) {
    mark_abs(index);
    cycle({KEY_SPACE});
  }
};

// ---- options

struct Options {
  std::vector<std::string> args;
  int intro, cheat, delay;
};

class ReadOptions : public Game, public ::testing::WithParamInterface<Options> {};

TEST_P(ReadOptions, SetsIntroCheatAndDelay) {
  const Options o = GetParam();
  intro_active = 1;
  cheat_active = 0;
  slow_down_time = 50;
  std::vector<char *> argv = {const_cast<char *>("redkora")};
  std::vector<std::string> copies = o.args;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  read_options(static_cast<int>(copies.size() + 1), argv.data());
  EXPECT_EQ(intro_active, o.intro);
  EXPECT_EQ(cheat_active, o.cheat);
  EXPECT_EQ(slow_down_time, o.delay);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOptions,
    ::testing::Values(Options{{}, 1, 0, 50}, Options{{"-nointro", "-cheat"}, 0, 1, 50},
                      Options{{"-cycledelay", "-5"}, 1, 0, 50}, Options{{"-cycledelay", "0"}, 1, 0, 0},
                      Options{{"-cycledelay", "abc"}, 1, 0, 0}, Options{{"-cycledelay", "120"}, 1, 0, 120},
                      Options{{"-cycledelay", "-nointro"}, 0, 0, 0},
                      Options{{"-cycledelay", "10", "-cycledelay", "30"}, 1, 0, 30},
                      Options{{"-cycledelay", "7", "-cycledelay"}, 1, 0, 7},  // no value: ignored
                      Options{{"-cycledelay"}, 1, 0, 50},
                      Options{{"-cycledelay", "99999999999999999999"}, 1, 0, 2147483647},
                      Options{{"-cycledelay", "-99999999999999999999"}, 1, 0, 50},
                      Options{{"-cycledelay", "3600000"}, 1, 0, 3600000},
                      Options{{"-Cheat", "--nointro", "-cheat=1", "nointro", "", "-cycledelay5"}, 1, 0, 50}));

// ---- held keys

TEST_F(Game, EscapeEndsTheGameInEveryPhase) {
  for (int phase = PHASE_NAME; phase <= PHASE_OVER; phase++) {
    end_game = 0;
    game_phase = phase;
    hold({KEY_ESC});
    input();
    EXPECT_EQ(end_game, 1) << phase;
  }
}

struct Arrows {
  int from;
  std::vector<int> keys;
  int to;
};

class ArrowKeys : public Game, public ::testing::WithParamInterface<Arrows> {};

TEST_P(ArrowKeys, MoveOncePerCycleEachKeyOnItsOwn) {
  const Arrows a = GetParam();
  mark_abs(a.from);
  release_all();
  for (int k : a.keys) press_key(k);
  input();
  EXPECT_EQ(get_position(), a.to);
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, ArrowKeys,
    ::testing::Values(Arrows{45, {KEY_RIGHT, KEY_DOWN}, 56}, Arrows{45, {KEY_LEFT, KEY_RIGHT}, 45},
                      Arrows{1, {KEY_LEFT, KEY_RIGHT}, 1}, Arrows{200, {KEY_LEFT, KEY_RIGHT}, 199},
                      Arrows{45, {KEY_UP, KEY_DOWN}, 45}, Arrows{5, {KEY_UP, KEY_DOWN}, 15},
                      Arrows{100, {KEY_RIGHT}, 101}, Arrows{95, {KEY_DOWN}, 105}, Arrows{105, {KEY_UP}, 95},
                      Arrows{1, {KEY_UP, KEY_LEFT}, 1}));

TEST_F(Game, ShipsArePlacedOnFreeCellsOfTheHumansBoardOnly) {
  press_at(150);  // the computer's board
  EXPECT_EQ(p1_ships, 0);
  press_at(55);
  EXPECT_EQ(p1_ships, 1);
  cycle({KEY_SPACE});  // still held on the same, now locked, cell
  EXPECT_EQ(p1_ships, 1);
  press_at(56);  // locked beside the first ship
  EXPECT_EQ(p1_ships, 1);
  press_at(66);  // diagonal: free
  EXPECT_EQ(p1_ships, 2);
  EXPECT_EQ(game_phase, PHASE_P1_SHIPS);
  press_at(100);
  EXPECT_EQ(p1_ships, 3);
  EXPECT_EQ(game_phase, PHASE_P1_ISLES);
  EXPECT_EQ(cells_with_status(ST_SHIP), (std::set<int>{55, 66, 100}));
}

TEST_F(Game, IslesNeedFiveFreeCellsInsideTheBoard) {
  game_phase = PHASE_P1_ISLES;
  place(34, SIDE_HUMAN, ST_SHIP);
  for (int refused : {5, 95, 11, 20, 45, 150, 133})  // edges, beside the ship, other board
    press_at(refused);
  EXPECT_EQ(p1_isles, 0);
  press_at(57);
  EXPECT_EQ(p1_isles, 1);
  press_at(59);  // would overlap the first isle's locks
  EXPECT_EQ(p1_isles, 1);
  EXPECT_EQ(game_phase, PHASE_P1_ISLES);
  press_at(82);
  EXPECT_EQ(p1_isles, 2);
  // In the same cycle the computer makes its first attempt to place a ship,
  // which on an empty board always succeeds.
  EXPECT_EQ(game_phase, PHASE_P2_SHIPS);
  EXPECT_EQ(p2_ships, 1);
}

TEST_F(Game, TheHumansShotsMissHitAndSink) {
  game_phase = PHASE_P1_FIRE;
  p2_ships = 1;
  p2_isles = 1;
  place(150, SIDE_COMPUTER, ST_SHIP);
  place(123, SIDE_COMPUTER, ST_ISLE);
  p1_ships = 3;
  for (int own : {1, 50, 100}) {
    mark_abs(own);
    hold({KEY_SPACE});
    input();
    EXPECT_EQ(game_phase, PHASE_P1_FIRE) << own;
  }
  EXPECT_EQ(get_tried_cells(SIDE_HUMAN), 0);
  mark_abs(150);
  hold({KEY_SPACE});
  input();
  EXPECT_EQ(p2_ships, 0);
  EXPECT_EQ(game_phase, PHASE_P1_FIRE);
  hold({KEY_SPACE});
  input();  // the same cell again: nothing
  EXPECT_EQ(p2_ships, 0);
  for (int c : {112, 114, 132, 134}) {
    mark_abs(c);
    hold({KEY_SPACE});
    input();
    EXPECT_EQ(p2_isles, 1);
  }
  mark_abs(123);
  hold({KEY_SPACE});
  input();
  EXPECT_EQ(p2_isles, 0);
  EXPECT_EQ(game_phase, PHASE_P1_WON);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK).size(), 5u);
}

TEST_F(Game, AMissHandsTheTurnToTheComputerWhichFiresInTheSameCycle) {
  game_phase = PHASE_P1_FIRE;
  p1_ships = p2_ships = 3;
  press_at(170);
  EXPECT_EQ(status_at(170), ST_WATER_SHOT);
  EXPECT_EQ(get_tried_cells(SIDE_HUMAN), 1);  // the computer's first shot came in that cycle
  EXPECT_EQ(get_position(), 170);             // and the cursor was put back
  EXPECT_EQ(game_phase, PHASE_P1_FIRE);       // its shot into water gave the turn back
}

TEST_F(Game, SpaceDoesNothingInTheOtherPhases) {
  for (int phase :
       {PHASE_NAME, PHASE_P2_SHIPS, PHASE_P2_ISLES, PHASE_P2_FIRE, PHASE_P1_WON, PHASE_P2_WON, PHASE_OVER}) {
    game_phase = phase;
    mark_abs(155);
    hold({KEY_SPACE});
    input();
    mark_abs(55);
    input();
    EXPECT_EQ(game_phase, phase);
  }
  EXPECT_TRUE(locked_cells().empty());
  EXPECT_EQ(cells_with_status(ST_WATER).size(), 200u);
}

// ---- the computer's moves

TEST_F(Game, TheComputerPlacesItsPiecesOnItsOwnBoardAndPutsTheCursorBack) {
  std::srand(3);
  game_phase = PHASE_P2_SHIPS;
  mark_abs(42);
  int calls = 0;
  while (game_phase != PHASE_P1_FIRE && calls < 10000) {
    process();
    calls++;
    ASSERT_EQ(get_position(), 42);
  }
  EXPECT_EQ(game_phase, PHASE_P1_FIRE);
  EXPECT_EQ(p2_ships, 3);
  EXPECT_EQ(p2_isles, 2);
  EXPECT_EQ(cells_with_status(ST_SHIP).size(), 3u);
  EXPECT_EQ(cells_with_status(ST_ISLE).size(), 10u);
  for (int i : locked_cells()) EXPECT_GT(i, 100);
  EXPECT_EQ(game_cycles, calls);
}

TEST_F(Game, TheComputerPlacesOnEveryCellOfItsBoardIncludingTheLast) {
  std::set<int> seen;
  game_phase = PHASE_P2_SHIPS;
  for (unsigned seed = 1; seed <= 400; seed++) {
    free_game();
    reset_game();
    game_phase = PHASE_P2_SHIPS;
    std::srand(seed);
    process();
    for (int c : cells_with_status(ST_SHIP)) seen.insert(c);
  }
  EXPECT_TRUE(seen.count(200));
  for (int c : seen) EXPECT_GT(c, 100);
}

TEST_F(Game, TheComputerFollowsUpAnIsleHitAndKeepsFiringAfterHits) {
  game_phase = PHASE_P2_FIRE;
  p1_ships = 1;
  p1_isles = 1;
  p2_ships = 3;
  place(45, SIDE_HUMAN, ST_ISLE);
  place(10, SIDE_HUMAN, ST_SHIP);
  set_status(45, ST_ISLE_HIT);
  // Hits keep the turn; once 36 is hit the scan meets it first and tries its
  // diagonals 47, 27 and 25 (misses, each passing the turn) before 34.
  const int expected[] = {56, 54, 36, 47, 27, 25, 34};
  for (int target : expected) {
    const int before = get_tried_cells(SIDE_HUMAN);
    game_phase = PHASE_P2_FIRE;
    process();
    ASSERT_EQ(get_tried_cells(SIDE_HUMAN), before + 1);
    EXPECT_GT(status_at(target), ST_ISLE) << target;
    const bool miss = status_at(target) == ST_WATER_SHOT;
    EXPECT_EQ(game_phase, miss ? PHASE_P1_FIRE : PHASE_P2_FIRE) << target;
  }
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK), (std::set<int>{34, 36, 45, 54, 56}));
  EXPECT_EQ(p1_isles, 0);
  EXPECT_EQ(p1_ships, 1);
}

TEST_F(Game, TheComputerNeverFiresBesideAHitPieceOnItsBoardButDoesBesideShotWater) {
  game_phase = PHASE_P2_FIRE;
  p1_ships = 3;
  p2_ships = 3;
  // Everything on the human's board is tried but cells 44 (beside a hit ship)
  // and 66 (beside shot water only).
  for (int i = 1; i <= 100; i++) set_status(i, ST_WATER_SHOT);
  set_status(44, ST_WATER);
  set_status(45, ST_SHIP_HIT);
  set_status(66, ST_WATER);
  for (int n = 0; n < 3000 && status_at(66) == ST_WATER; n++) {
    game_phase = PHASE_P2_FIRE;
    process();
    ASSERT_EQ(status_at(44), ST_WATER);
  }
  EXPECT_EQ(status_at(66), ST_WATER_SHOT);
}

// The four ways the computer's turn used to stall: each must end in its win.
struct Stall {
  const char *name;
  std::vector<std::pair<int, int>> board;  // cell, status
  int ships, isles;
};

class NoStall : public Game, public ::testing::WithParamInterface<Stall> {};

TEST_P(NoStall, TheComputerWinsInTheEnd) {
  const Stall s = GetParam();
  std::srand(11);
  for (auto [index, status] : s.board) set_status(index, status);
  p1_ships = s.ships;
  p1_isles = s.isles;
  p2_ships = 2;
  p2_isles = 2;
  game_phase = PHASE_P2_FIRE;
  int calls = 0;
  for (; calls < 200000 && game_phase != PHASE_OVER; calls++) {
    if (game_phase == PHASE_P1_FIRE) game_phase = PHASE_P2_FIRE;  // the human passes
    process();
  }
  ASSERT_EQ(game_phase, PHASE_OVER) << s.name;
  EXPECT_EQ(p1_ships + p1_isles, 0);
  EXPECT_EQ(player2.score, static_cast<std::uint32_t>(100 - get_tried_cells(SIDE_HUMAN) + 2 + 10));
  EXPECT_EQ(hisc[0].score, player2.score);
  EXPECT_STREQ(hisc[0].name, "RED KORA");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NoStall,
    ::testing::Values(
        Stall{"last ship on cell 100", {{100, ST_SHIP}}, 1, 0},
        Stall{"last ship on cell 11 beside a hit ship on 10", {{11, ST_SHIP}, {10, ST_SHIP_HIT}}, 1, 0},
        Stall{"last ship on cell 95 above a hit ship on 105", {{95, ST_SHIP}, {105, ST_SHIP_HIT}}, 1, 0},
        // An isle hit on 56 makes victim() name 67, beside the hit ship on 77.
        Stall{"follow-up target beside a hit ship",
              {{34, ST_ISLE},
               {36, ST_ISLE},
               {45, ST_ISLE},
               {54, ST_ISLE},
               {56, ST_ISLE_HIT},
               {77, ST_SHIP_HIT}},
              0,
              1}),
    [](const ::testing::TestParamInfo<Stall> &param) { return "case" + std::to_string(param.index); });

// ---- the name entry

struct Typing {
  std::vector<std::pair<int, int>> keys;  // scancode, character
  std::string name;
};

class NameEntry : public Game, public ::testing::WithParamInterface<Typing> {};

TEST_P(NameEntry, KeepsEighteenCharactersAndEndsOnEnter) {
  const Typing t = GetParam();
  game_phase = PHASE_NAME;
  for (auto [scancode, ch] : t.keys) push_key(scancode, ch);
  process();
  EXPECT_EQ(std::string(player1.name), t.name);
  EXPECT_EQ(game_phase, PHASE_P1_SHIPS);
  EXPECT_EQ(game_cycles, 1);
  EXPECT_EQ(keys_waiting(), 0);
}

std::vector<std::pair<int, int>> typed(const std::string &text) {
  std::vector<std::pair<int, int>> out;
  for (char c : text) out.push_back({KEY_A, c});
  return out;
}

std::vector<std::pair<int, int>> operator+(std::vector<std::pair<int, int>> a,
                                           const std::vector<std::pair<int, int>> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::pair<int, int>> ENTER = {{KEY_ENTER, 13}};
const std::vector<std::pair<int, int>> BACKSPACE = {{KEY_BACKSPACE, 8}};

INSTANTIATE_TEST_SUITE_P(
    Buffer, NameEntry,
    ::testing::Values(
        Typing{ENTER, ""}, Typing{typed("Nemo") + ENTER, "Nemo"},
        Typing{typed("ab") + BACKSPACE + typed("c") + ENTER, "ac"}, Typing{BACKSPACE + BACKSPACE + ENTER, ""},
        Typing{typed("abcdefghijklmnopqrst") + ENTER, "abcdefghijklmnopqr"},
        Typing{typed("abcdefghijklmnopqr") + BACKSPACE + ENTER, "abcdefghijklmnopq"},
        // Keys with no character and control characters add nothing.
        Typing{typed("ab") + std::vector<std::pair<int, int>>{{KEY_RIGHT, 0}} + typed("c") + ENTER, "abc"},
        Typing{
            typed("ab") + std::vector<std::pair<int, int>>{{KEY_RIGHT, 0}} + BACKSPACE + typed("c") + ENTER,
            "ac"},
        Typing{std::vector<std::pair<int, int>>{{KEY_ESC, 27}} + ENTER, ""},
        Typing{typed("Ab") + std::vector<std::pair<int, int>>{{KEY_LEFT, 0}, {KEY_F5, 0}} + typed("cd") +
                   std::vector<std::pair<int, int>>{{KEY_ESC, 27}, {KEY_TAB, 9}} + ENTER,
               "Abcd"},
        Typing{typed("a\x7f\x85\x9f"
                     "b") +
                   ENTER,
               "ab"},
        Typing{std::vector<std::pair<int, int>>{{KEY_ENTER_PAD, 13}} + typed("x") + ENTER, "x"},
        // Latin-1 letters are kept byte for byte.
        Typing{typed("Zo\xe9") + ENTER, "Zo\xe9"},
        Typing{typed("\xd1"
                     "and\xfa") +
                   ENTER,
               "\xd1"
               "and\xfa"}));

TEST_F(Game, TheEntryStopsAtEnterAndLeavesLaterKeys) {
  game_phase = PHASE_NAME;
  for (auto [scancode, ch] : typed("ab") + ENTER + typed("zz")) push_key(scancode, ch);
  process();
  EXPECT_STREQ(player1.name, "ab");
  EXPECT_EQ(keys_waiting(), 2);
}

// Presses made while the name is typed do not act in the game; a key still
// held when ENTER ends the entry acts once, as a held key does.
TEST_F(Game, KeysPressedDuringTheNameEntryDoNotCarryOver) {
  game_phase = PHASE_NAME;
  hold({KEY_RIGHT});
  hold({KEY_SPACE});
  hold({KEY_DOWN});  // still held at the end
  for (auto [scancode, ch] : typed("ab") + ENTER) push_key(scancode, ch);
  process();
  ASSERT_EQ(game_phase, PHASE_P1_SHIPS);
  input();
  EXPECT_EQ(get_position(), 11) << "only the held DOWN acts";
  EXPECT_EQ(p1_ships, 0);
  input();
  EXPECT_EQ(get_position(), 11) << "and only once before its repeat delay";
}

// More events than the ring holds before the game takes them (about 128
// keystrokes of a name typed while ESC is held): what the ring kept must not
// come back. ESC, let go meanwhile, does not end the game, and neither does
// any of the letters move or fire.
TEST_F(Game, AnOverflowingRingReplaysNoneOfItsEvents) {
  game_phase = PHASE_NAME;
  hold({KEY_ESC});
  for (int i = 0; i < 200; i++) {
    press_key(KEY_A);
    release_key(KEY_A);
  }
  release_key(KEY_ESC);
  for (auto [scancode, ch] : typed("admiral") + ENTER) push_key(scancode, ch);
  process();
  ASSERT_EQ(game_phase, PHASE_P1_SHIPS);
  EXPECT_STREQ(player1.name, "admiral");
  for (int cycle = 0; cycle < 3; cycle++) {
    input();
    process();
  }
  EXPECT_EQ(end_game, 0) << "ESC came back from the ring";
  EXPECT_EQ(game_phase, PHASE_P1_SHIPS);
  // The keys act again as ever once the ring has room.
  hold({KEY_RIGHT});
  input();
  EXPECT_EQ(get_position(), 2);
}

// ---- the end of a game

TEST_F(Game, AFlawlessWinScoresOneHundredAndEntersTheTable) {
  std::srand(5);
  game_phase = PHASE_P1_FIRE;
  p1_ships = 3;
  p1_isles = 2;
  std::strcpy(player1.name, "Nemo");
  const int ships[] = {105, 140, 200};
  for (int c : ships) place(c, SIDE_COMPUTER, ST_SHIP);
  place(123, SIDE_COMPUTER, ST_ISLE);
  place(177, SIDE_COMPUTER, ST_ISLE);
  p2_ships = 3;
  p2_isles = 2;
  const int targets[] = {105, 140, 200, 112, 114, 123, 132, 134, 166, 168, 177, 186, 188};
  for (int c : targets) {
    ASSERT_EQ(game_phase, PHASE_P1_FIRE);
    press_at(c);
  }
  EXPECT_EQ(game_phase, PHASE_OVER);
  EXPECT_EQ(player1.score, 100u);
  EXPECT_STREQ(hisc[0].name, "Nemo");
  EXPECT_EQ(hisc[0].score, 100u);
  EXPECT_EQ(player2.score, 0u);
  // Game over: arrows move, SPACE does nothing, the cycles go on.
  const int before = game_cycles;
  mark_abs(150);
  cycle({KEY_SPACE, KEY_RIGHT});
  EXPECT_EQ(get_position(), 151);
  EXPECT_EQ(status_at(151), ST_WATER);
  EXPECT_EQ(game_phase, PHASE_OVER);
  EXPECT_EQ(game_cycles, before + 1);
}

TEST_F(Game, AWinThatDoesNotQualifyLeavesTheTable) {
  resetTable(hisc, "ACE", 100, 90);  // 100 down to 91
  game_phase = PHASE_P1_WON;
  for (int c = 101; c <= 150; c++) set_status(c, ST_WATER_SHOT);
  p1_ships = 1;
  process();
  EXPECT_EQ(player1.score, 51u);
  EXPECT_EQ(game_phase, PHASE_OVER);
  for (int i = 0; i < HISC_ROWS; i++) EXPECT_STREQ(hisc[i].name, "ACE");
}

TEST_F(Game, ThePhaseBlocksRunInOrderWithinOneCall) {
  // 3 to 4 in the same call as the computer's last isle.
  std::srand(1);
  game_phase = PHASE_P2_ISLES;
  p2_ships = 3;
  p2_isles = 1;
  place(123, SIDE_COMPUTER, ST_ISLE);
  int calls = 0;
  while (game_phase == PHASE_P2_ISLES && calls < 1000) {
    process();
    calls++;
  }
  EXPECT_EQ(game_phase, PHASE_P1_FIRE);
  EXPECT_EQ(game_cycles, calls);
  // 7 to 8 in the same call as the computer's winning shot.
  game_phase = PHASE_P2_FIRE;
  p1_ships = 1;
  p1_isles = 0;
  for (int i = 1; i <= 100; i++) set_status(i, ST_WATER_SHOT);
  set_status(60, ST_SHIP);
  while (game_phase == PHASE_P2_FIRE && calls < 100000) {
    process();
    calls++;
  }
  EXPECT_EQ(game_phase, PHASE_OVER);
  EXPECT_EQ(player2.score, 100u - 100u + 3u + 5u * 2u);
}

// ---- start-up failures

class StartUp : public Game {
 protected:
  void SetUp() override {
    Game::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    fail_countdown = 0;
    Game::TearDown();
  }
};

TEST_F(StartUp, ANodeThatCannotBeHadLeavesTheListAsItWas) {
  fail_countdown = 1;
  EXPECT_EQ(cell_init(0), nullptr);
  int count = 0;
  for (cell *c = cells; c != nullptr; c = c->next) count++;
  EXPECT_EQ(count, 201);
}

// The start-up failure ends the process in the middle of things on purpose;
// the table it replaces and what it leaves allocated then are no leak.
void no_leak_check() {
#if defined(__SANITIZE_ADDRESS__)
  if (hisc != nullptr) __lsan_ignore_object(hisc);
  __lsan_disable();
#endif
}

// The process's standard output, captured from a death test's child.
std::string captured(const std::string &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(StartUp, NoMemoryForTheBoardsEndsWithStatusTwo) {
  const std::string out = ::testing::TempDir() + "redkora-nomem-boards.out";
  free_game();
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        no_leak_check();
        fail_countdown = 57;  // the head and 55 cells, then nothing
        build_boards();
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(captured(out), "Sorry, not enough memory");
  std::remove(out.c_str());
  reset_game();
  game_phase = PHASE_P1_SHIPS;
}

TEST_F(StartUp, NoMemoryForTheTableEndsWithStatusTwo) {
  const std::string out = ::testing::TempDir() + "redkora-nomem-table.out";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        no_leak_check();
        fail_countdown = 1;
        make_highscores();
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(captured(out), "Sorry, not enough memory");
  std::remove(out.c_str());
}

}  // namespace
