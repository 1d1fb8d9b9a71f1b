// Whole games, seeded, played through the game's own input() and process():
// a scripted human holds keys in the key state table, places at random and
// fires at random. Every game must end, with the piece counters true to the
// boards all the way and the winner scored as the rules say.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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

class Simulation : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { release_all(); }
};

TEST_P(Simulation, EveryGameEndsWithTrueCountersAndAFairScore) {
  long cycles_total = 0;
  int longest = 0, human_wins = 0;
  for (int g = 0; g < GAMES_PER_SHARD; g++) {
    const unsigned seed = static_cast<unsigned>(GetParam() * GAMES_PER_SHARD + g + 1);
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
        push_key(KEY_A, 'a' + g % 26);
        push_key(KEY_ENTER, 13);
      }
      process();
      cycles++;
      if (game_phase != last_phase) {
        human.forget();
        last_phase = game_phase;
      }
      const Afloat human_side = afloat(1), computer_side = afloat(101);
      ASSERT_EQ(p1_ships, human_side.ships) << "seed " << seed << " cycle " << cycles;
      ASSERT_EQ(p1_isles, human_side.isles) << "seed " << seed << " cycle " << cycles;
      ASSERT_EQ(p2_ships, computer_side.ships) << "seed " << seed << " cycle " << cycles;
      ASSERT_EQ(p2_isles, computer_side.isles) << "seed " << seed << " cycle " << cycles;
      ASSERT_EQ(game_cycles, cycles);
    }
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

}  // namespace
