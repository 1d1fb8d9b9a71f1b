// Whole games, seeded, played through the game's own input() and process():
// a scripted human holds keys in the key state table, places at random and
// fires at random. Every game must end, with the piece counters true to the
// boards all the way and the winner scored as the rules say.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "map.h"
#include "support.h"

namespace {

constexpr int GAMES_PER_SHARD = 1000;
constexpr int SHARDS = 10;
constexpr int MAX_CYCLES = 20000;

// Pieces still afloat on one board, counted from the cells.
struct Afloat {
  int ships, isles;
};

Afloat afloat(int first) {
  int ships = 0, isle_cells = 0;
  const cell *c = node(first);
  for (int i = 0; i < 100; i++, c = c->next) {
    ships += c->status == ST_SHIP;
    isle_cells += c->status == ST_ISLE || c->status == ST_ISLE_HIT;
  }
  return {ships, isle_cells / 5};
}

// The human's script: a target cell, walked to with held arrows, then SPACE.
class Human {
 public:
  explicit Human(unsigned seed) : state_(seed * 2654435761u + 1) {}

  // Holds this cycle's keys.
  void hold_keys() {
    release_all();
    if (target_ == 0) target_ = choose();
    if (target_ == 0) return;
    const int at = get_position();
    if (at == target_) {
      press_key(KEY_SPACE);
      target_ = 0;
      return;
    }
    const int row = (at - 1) / 10, column = (at - 1) % 10;
    const int want_row = (target_ - 1) / 10, want_column = (target_ - 1) % 10;
    if (want_row > row) press_key(KEY_DOWN);
    if (want_row < row) press_key(KEY_UP);
    if (want_column > column) press_key(KEY_RIGHT);
    if (want_column < column) press_key(KEY_LEFT);
  }

  void forget() { target_ = 0; }

 private:
  int random(int n) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 8) % static_cast<unsigned>(n));
  }
  int choose() {
    if (game_phase == PHASE_P1_SHIPS || game_phase == PHASE_P1_ISLES) return random(100) + 1;
    if (game_phase == PHASE_P1_FIRE) {
      for (int tries = 0; tries < 1000; tries++) {
        const int c = random(100) + 101;
        if (status_at(c) <= ST_ISLE) return c;
      }
    }
    return 0;
  }
  unsigned state_;
  int target_ = 0;
};

// How a game ended: who won (1 the human, 2 the computer, 0 stalled), the
// winner's score, the cycles played and a hash of both boards' cells.
struct Outcome {
  int winner;
  std::uint32_t score;
  int cycles;
  std::uint32_t boards;
};

std::uint32_t boards_hash() {
  std::uint32_t h = 2166136261u;  // FNV-1a over each cell's status and lock
  const cell *c = node(1);
  for (int i = 1; i <= 200; i++, c = c->next) {
    h = (h ^ static_cast<std::uint32_t>(c->status)) * 16777619u;
    h = (h ^ static_cast<std::uint32_t>(c->locked)) * 16777619u;
  }
  return h;
}

// One seeded game through input() and process(), the human's name one
// letter; `after_cycle` runs after every cycle and stops the game with false.
Outcome play(unsigned seed, char letter, const std::function<bool(int)> &after_cycle = {}) {
  reset_game();
  std::srand(seed);
  Human human(seed);
  int cycles = 0;
  int last_phase = game_phase;
  while (game_phase != PHASE_OVER && cycles < MAX_CYCLES) {
    human.hold_keys();
    input();
    clear_keys();
    if (game_phase == PHASE_NAME) {
      push_key(KEY_A, letter);
      push_key(KEY_ENTER, 13);
    }
    process();
    cycles++;
    if (game_phase != last_phase) {
      human.forget();
      last_phase = game_phase;
    }
    if (after_cycle && !after_cycle(cycles)) break;
  }
  const int winner = game_phase != PHASE_OVER ? 0 : p2_ships + p2_isles == 0 ? 1 : 2;
  return {winner, winner == 1 ? player1.score : winner == 2 ? player2.score : 0, cycles, boards_hash()};
}

class Simulation : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { release_all(); }
};

TEST_P(Simulation, EveryGameEndsWithTrueCountersAndAFairScore) {
  long cycles_total = 0;
  int longest = 0, human_wins = 0;
  for (int g = 0; g < GAMES_PER_SHARD; g++) {
    const unsigned seed = static_cast<unsigned>(GetParam() * GAMES_PER_SHARD + g + 1);
    const Outcome end = play(seed, static_cast<char>('a' + g % 26), [&](int cycles) {
      const Afloat human_side = afloat(1), computer_side = afloat(101);
      const bool true_counters = p1_ships == human_side.ships && p1_isles == human_side.isles &&
                                 p2_ships == computer_side.ships && p2_isles == computer_side.isles;
      EXPECT_TRUE(true_counters) << "seed " << seed << " cycle " << cycles << ": " << p1_ships << "/"
                                 << human_side.ships << " " << p1_isles << "/" << human_side.isles << " "
                                 << p2_ships << "/" << computer_side.ships << " " << p2_isles << "/"
                                 << computer_side.isles;
      EXPECT_EQ(game_cycles, cycles);
      return true_counters && game_cycles == cycles;
    });
    const int cycles = end.cycles;
    ASSERT_EQ(game_phase, PHASE_OVER) << "seed " << seed << " stalled after " << cycles << " cycles";
    const bool human_won = p2_ships + p2_isles == 0;
    if (human_won) {
      human_wins++;
      EXPECT_EQ(player1.score,
                static_cast<std::uint32_t>(100 - get_tried_cells(SIDE_COMPUTER) + p1_ships + 5 * p1_isles))
          << seed;
      EXPECT_EQ(hisc[0].score, player1.score) << seed;
    } else {
      ASSERT_EQ(p1_ships + p1_isles, 0) << seed;
      EXPECT_EQ(player2.score,
                static_cast<std::uint32_t>(100 - get_tried_cells(SIDE_HUMAN) + p2_ships + 5 * p2_isles))
          << seed;
      EXPECT_EQ(hisc[0].score, player2.score) << seed;
    }
    cycles_total += cycles;
    longest = std::max(longest, cycles);
    free_game();
  }
  std::printf("%d games: %d won by the human, %ld cycles, the longest %d\n", GAMES_PER_SHARD, human_wins,
              cycles_total, longest);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Simulation, ::testing::Range(0, SHARDS));

// Golden games: the same seeds always play the same games. A change to the
// rules, the computer's moves or the keys shows here as a changed row; a
// row is updated only when the change is meant (print the new rows with
// REDKORA_GOLDEN=print).
struct Golden {
  unsigned seed;
  Outcome end;
};

const Golden GOLDEN[] = {
    {1, {2, 35, 665, 0x19c0f22e}},    {2, {2, 36, 620, 0x890b8b36}},     {3, {2, 36, 718, 0xd8e980ab}},
    {5, {2, 49, 505, 0x8f607ffa}},    {8, {2, 37, 605, 0x9c876a29}},     {13, {2, 77, 393, 0xf8c9805f}},
    {21, {1, 25, 578, 0x126a9465}},   {34, {2, 54, 405, 0x400c1f6b}},    {55, {2, 58, 480, 0xf19685bc}},
    {89, {2, 41, 632, 0x80e63023}},   {144, {2, 55, 395, 0xabc07de2}},   {233, {2, 35, 623, 0x82d42712}},
    {377, {2, 53, 487, 0xb79829b0}},  {610, {2, 33, 680, 0xcf175df7}},   {987, {2, 32, 692, 0xa47cafeb}},
    {1597, {2, 40, 660, 0xab4f60ad}}, {2584, {2, 52, 447, 0x81ed2b36}},  {4181, {2, 35, 1043, 0x27c12071}},
    {6765, {2, 57, 531, 0x7e192df4}}, {10946, {2, 54, 412, 0x2b126354}},
};

TEST(GoldenGames, EachSeedPlaysTheGameItAlwaysHas) {
  const bool print = std::getenv("REDKORA_GOLDEN") != nullptr;
  for (const Golden &g : GOLDEN) {
    const Outcome end = play(g.seed, 'g');
    free_game();
    if (print)
      std::printf("    {%u, {%d, %u, %d, 0x%08x}},\n", g.seed, end.winner, end.score, end.cycles, end.boards);
    EXPECT_EQ(end.winner, g.end.winner) << "seed " << g.seed;
    EXPECT_EQ(end.score, g.end.score) << "seed " << g.seed;
    EXPECT_EQ(end.cycles, g.end.cycles) << "seed " << g.seed;
    EXPECT_EQ(end.boards, g.end.boards) << "seed " << g.seed;
  }
  release_all();
}

}  // namespace
