// The board list: its shape, the cursor, placing, sinking, counting and the
// computer's choice of target.

#include <gtest/gtest.h>

#include <cstdlib>

#include "map.h"
#include "support.h"

namespace {

// Each test starts from the list that reset_game() builds and gives it up through free_game(). The
// list and its cursor are global, so a test may change statuses freely without the next one seeing
// it.
class Board : public ::testing::Test {
 protected:
  void SetUp() override { reset_game(); }
  void TearDown() override { free_game(); }
};

TEST_F(Board, IsTwoHundredAndOneNodesLinkedBothWays) {
  int count = 0;
  // The loop ends on the node whose next is null, so it counts links and not nodes: 200 links join
  // 201 nodes, the head and the cells 1 to 200. last keeps the final node for the walk back, which
  // must meet the same 200 links through prev.
  cell *last = cells;
  EXPECT_EQ(cells->prev, nullptr);
  for (cell *c = cells; c->next != nullptr; c = c->next) {
    EXPECT_EQ(c->next->prev, c);
    last = c->next;
    count++;
  }
  EXPECT_EQ(count, 200);
  int back = 0;
  for (cell *c = last; c != cells; c = c->prev) back++;
  EXPECT_EQ(back, 200);
  EXPECT_EQ(get_position(), 1);
  EXPECT_EQ(get_status(0), ST_WATER);
  EXPECT_EQ(is_locked(0), 0);
  EXPECT_EQ(cursor_count(), 1);
  EXPECT_EQ(cells->cursor, 0);
}

struct Move {
  int from, delta, to;
};

class CursorMove : public Board, public ::testing::WithParamInterface<Move> {};

// mark_abs() puts the cursor on an absolute cell and mark_rel() moves it along the list. A move
// that would leave cells 1 to 200 leaves the cursor where it was; it is not cut short at the
// nearest end.
TEST_P(CursorMove, FollowsTheListAndStopsOnlyAtItsEnds) {
  const Move m = GetParam();
  mark_abs(m.from);
  mark_rel(m.delta);
  EXPECT_EQ(get_position(), m.to);
  EXPECT_EQ(cursor_count(), 1);
}

// From 191 a step of 10 would reach 201, so the cursor stays at 191, while 190 + 10 = 200 is
// accepted. From 10 a step of -10 would land on the head, which is no cell. Row ends and the seam
// between the boards stop nothing: 10 goes to 11, and 100 to 101.
INSTANTIATE_TEST_SUITE_P(Edges, CursorMove,
                         ::testing::Values(Move{1, -1, 1}, Move{1, -10, 1}, Move{5, -10, 5},
                                           Move{10, -10, 10}, Move{200, 1, 200}, Move{200, 10, 200},
                                           Move{191, 10, 191}, Move{190, 10, 200}, Move{10, 1, 11},
                                           Move{11, -1, 10}, Move{100, 1, 101}, Move{101, -1, 100},
                                           Move{95, 10, 105}, Move{105, -10, 95}, Move{11, -10, 1},
                                           Move{2, -1, 1}));

// Offsets count from the cursor, and -1 is the answer when the sum is not a cell. From 5, an
// offset of -11 gives -6 and is refused, while -4 gives cell 1. From 1, an offset of -1 names the
// head, which is refused as well.
TEST_F(Board, RelativeAccessAnswersMinusOneOutsideTheList) {
  set_status(2, ST_SHIP);
  set_status(95, ST_SHIP_HIT);
  mark_abs(1);
  EXPECT_EQ(get_status(-1), -1);
  EXPECT_EQ(is_locked(-1), -1);
  EXPECT_EQ(get_status(1), ST_SHIP);
  mark_abs(200);
  EXPECT_EQ(is_locked(1), -1);
  EXPECT_EQ(get_status(0), ST_WATER);
  mark_abs(5);
  EXPECT_EQ(is_locked(-11), -1);
  EXPECT_EQ(is_locked(-4), 0);
  mark_abs(105);
  EXPECT_EQ(get_status(-10), ST_SHIP_HIT);  // across the seam, on the human's board
}

TEST_F(Board, AnyRunOfMovesKeepsExactlyOneCursorOffTheHead) {
  // The fixed seed makes a failing run repeat on the same C library. Each seventh step jumps to an
  // absolute cell from 1 to 200, so that the walk does not linger in one region. The checks are
  // ASSERTs because steps after a broken cursor would tell nothing.
  std::srand(7);
  const int deltas[] = {1, -1, 10, -10};
  for (int i = 0; i < 5000; i++) {
    if (i % 7 == 0) {
      const int target = std::rand() % 200 + 1;
      mark_abs(target);
      ASSERT_EQ(get_position(), target);
    } else {
      mark_rel(deltas[std::rand() % 4]);
    }
    ASSERT_EQ(cursor_count(), 1);
    ASSERT_EQ(cells->cursor, 0);
  }
}

// One call of change_status() and the board it must leave. locked includes the piece's own cells
// as well as their neighbours.
struct Placing {
  int index, side, piece;
  std::set<int> pieces;  // cells that then hold the piece
  std::set<int> locked;
};

class Place : public Board, public ::testing::WithParamInterface<Placing> {};

// An index of -1 means the cell under the cursor, so mark_abs() has to come first. The cursor must
// still be there afterwards, even when an isle has written four other cells.
TEST_P(Place, WritesThePieceAndLocksItsOrthogonalNeighboursOnItsOwnBoard) {
  const Placing p = GetParam();
  mark_abs(p.index);
  EXPECT_EQ(change_status(-1, p.side, p.piece), 1);
  EXPECT_EQ(cells_with_status(p.piece), p.pieces);
  EXPECT_EQ(locked_cells(), p.locked);
  EXPECT_EQ(get_position(), p.index);
}

// An isle is its centre and the four diagonals, at offsets -11, -9, 9 and 11: centre 12 gives 1,
// 3, 21 and 23. Locks then spread one step sideways, up and down from each of the five cells. A
// ship on 100 locks 90 and 99 but not 101, which follows it in the list but belongs to the other
// board.
INSTANTIATE_TEST_SUITE_P(
    ShipsAndIsles, Place,
    ::testing::Values(
        Placing{1, SIDE_HUMAN, ST_SHIP, {1}, {1, 2, 11}},
        Placing{55, SIDE_HUMAN, ST_SHIP, {55}, {45, 54, 55, 56, 65}},
        Placing{100, SIDE_HUMAN, ST_SHIP, {100}, {90, 99, 100}},
        Placing{101, SIDE_COMPUTER, ST_SHIP, {101}, {101, 102, 111}},
        Placing{200, SIDE_COMPUTER, ST_SHIP, {200}, {190, 199, 200}},
        Placing{
            12, SIDE_HUMAN, ST_ISLE, {1, 3, 12, 21, 23}, {1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 24, 31, 33}},
        Placing{89,
                SIDE_HUMAN,
                ST_ISLE,
                {78, 80, 89, 98, 100},
                {68, 70, 77, 78, 79, 80, 88, 89, 90, 97, 98, 99, 100}},
        Placing{55,
                SIDE_HUMAN,
                ST_ISLE,
                {44, 46, 55, 64, 66},
                {34, 36, 43, 44, 45, 46, 47, 54, 55, 56, 63, 64, 65, 66, 67, 74, 76}},
        Placing{112,
                SIDE_COMPUTER,
                ST_ISLE,
                {101, 103, 112, 121, 123},
                {101, 102, 103, 104, 111, 112, 113, 121, 122, 123, 124, 131, 133}}));

// An isle centre in an outer row or column would put diagonals off the board: 11 and 81 lie in the
// left column, 20 and 90 in the right, 5 in the top row and 95 in the bottom one. A refusal
// returns 0 and must leave no trace, hence the closing check for no locks and 200 water cells.
TEST_F(Board, RefusesIsleCentresOffTheInnerRingAndCellsOfTheOtherBoard) {
  const int human_centres[] = {11, 20, 90, 5, 95, 1, 100, 81};
  for (int c : human_centres) {
    mark_abs(c);
    EXPECT_EQ(change_status(-1, SIDE_HUMAN, ST_ISLE), 0) << c;
  }
  const int computer_centres[] = {111, 120, 190, 105, 195, 101, 200};
  for (int c : computer_centres) {
    mark_abs(c);
    EXPECT_EQ(change_status(-1, SIDE_COMPUTER, ST_ISLE), 0) << c;
  }
  for (int c : {1, 50, 100}) {
    mark_abs(c);
    EXPECT_EQ(change_status(-1, SIDE_COMPUTER, ST_SHIP), 0) << c;
  }
  for (int c : {101, 150, 200}) {
    mark_abs(c);
    EXPECT_EQ(change_status(-1, SIDE_HUMAN, ST_SHIP), 0) << c;
  }
  EXPECT_TRUE(locked_cells().empty());
  EXPECT_TRUE(cells_with_status(ST_WATER).size() == 200);
}

// Adding 3 to a ship's code gives its hit code. The shot must leave the locks of the placing as
// they were, and 199 water cells show that no second cell changed. Later, 150 is a valid cell but
// is refused for the human, because it lies on the computer's board.
TEST_F(Board, AShotChangesOnlyItsCellAndAShipLeavesDiagonalsFree) {
  place(155, SIDE_COMPUTER, ST_SHIP);
  const std::set<int> before = locked_cells();
  mark_abs(155);
  EXPECT_EQ(change_status(-1, SIDE_COMPUTER, ST_SHIP + 3), 1);
  EXPECT_EQ(status_at(155), ST_SHIP_HIT);
  EXPECT_EQ(locked_cells(), before);
  EXPECT_EQ(cells_with_status(ST_WATER).size(), 199u);
  for (int diagonal : {144, 146, 164, 166}) {
    mark_abs(diagonal);
    EXPECT_EQ(is_locked(0), 0) << diagonal;
  }
  // An explicit index works like the cursor cell; one off the board is refused.
  EXPECT_EQ(change_status(40, SIDE_HUMAN, ST_WATER_SHOT), 1);
  EXPECT_EQ(status_at(40), ST_WATER_SHOT);
  for (int off : {0, 201, 1000, -5}) EXPECT_EQ(change_status(off, SIDE_COMPUTER, ST_SHIP), 0) << off;
  EXPECT_EQ(change_status(150, SIDE_HUMAN, ST_SHIP), 0);
}

// ---- sinking isles and counting shots

void hit(int index) {
  // change_status(-1, ...) works on the cursor cell, so the cursor is moved for the shot and put
  // back afterwards. The side follows from the index, as cells up to 100 are the human's.
  const int back = get_position();
  mark_abs(index);
  change_status(-1, index <= 100 ? SIDE_HUMAN : SIDE_COMPUTER, status_at(index) + 3);
  mark_abs(back);
}

// The centre is hit first and a corner last, so sinking cannot hang on the centre being the final
// shot. The second call returns 0 because atlantis() reports a sinking once; the cells are by then
// ST_ISLE_SUNK and no longer ST_ISLE_HIT.
TEST_F(Board, AnIsleSinksOnTheHitOfItsFifthCell) {
  place(45, SIDE_HUMAN, ST_ISLE);
  for (int c : {45, 56, 34, 54}) {
    hit(c);
    EXPECT_EQ(atlantis(SIDE_HUMAN), 0);
    EXPECT_EQ(status_at(c), ST_ISLE_HIT);
  }
  hit(36);
  EXPECT_EQ(atlantis(SIDE_HUMAN), 1);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK), (std::set<int>{34, 36, 45, 54, 56}));
  EXPECT_EQ(atlantis(SIDE_HUMAN), 0);
}

// The isle round 167 is completed while the one round 123 has a single hit, which must stay
// ST_ISLE_HIT. Ten sunk cells at the end are two isles of five.
TEST_F(Board, OnlyTheCompletedIsleSinksAndTheOtherFollowsLater) {
  place(123, SIDE_COMPUTER, ST_ISLE);
  place(167, SIDE_COMPUTER, ST_ISLE);
  place(45, SIDE_HUMAN, ST_ISLE);
  hit(45);  // an unsunk hit on the human's board never matters to side 2
  hit(123);
  for (int c : {156, 158, 167, 176}) {
    hit(c);
    EXPECT_EQ(atlantis(SIDE_COMPUTER), 0);
  }
  hit(178);
  EXPECT_EQ(atlantis(SIDE_COMPUTER), 1);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK), (std::set<int>{156, 158, 167, 176, 178}));
  EXPECT_EQ(status_at(123), ST_ISLE_HIT);
  EXPECT_EQ(status_at(45), ST_ISLE_HIT);
  for (int c : {112, 114, 132}) {
    hit(c);
    EXPECT_EQ(atlantis(SIDE_COMPUTER), 0);
  }
  hit(134);
  EXPECT_EQ(atlantis(SIDE_COMPUTER), 1);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK).size(), 10u);
  EXPECT_EQ(status_at(45), ST_ISLE_HIT);
}

// These isles have their lowest corner on the last cell of a board, 200 and 100. The final count
// of 10 covers both, since the first isle stays sunk while the second is played.
TEST_F(Board, IslesAtTheEndOfEitherBoardSinkWithoutCrossingIt) {
  place(189, SIDE_COMPUTER, ST_ISLE);
  for (int c : {180, 189, 198, 200}) {
    hit(c);
    EXPECT_EQ(atlantis(SIDE_COMPUTER), 0);
  }
  hit(178);
  EXPECT_EQ(atlantis(SIDE_COMPUTER), 1);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK), (std::set<int>{178, 180, 189, 198, 200}));

  place(89, SIDE_HUMAN, ST_ISLE);
  for (int c : {78, 80, 89, 98}) hit(c);
  EXPECT_EQ(atlantis(SIDE_HUMAN), 0);
  hit(100);
  EXPECT_EQ(atlantis(SIDE_HUMAN), 1);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK).size(), 10u);
}

// The five cells have the exact shape of an isle round 93. They are written with set_status()
// because change_status() would refuse that centre. Neither side may claim them.
TEST_F(Board, AHumanCandidateIsNeverCompletedFromTheComputersBoard) {
  // t = 82 with t + 2 hit on the human's board and t + 20, t + 22 standing on
  // cells 102 and 104 of the computer's board.
  set_status(82, ST_ISLE_HIT);
  set_status(84, ST_ISLE_HIT);
  set_status(93, ST_ISLE_HIT);
  set_status(102, ST_ISLE_HIT);
  set_status(104, ST_ISLE_HIT);
  EXPECT_EQ(atlantis(SIDE_HUMAN), 0);
  EXPECT_EQ(cells_with_status(ST_ISLE_SUNK).size(), 0u);
  EXPECT_EQ(atlantis(SIDE_COMPUTER), 0);
}

// The nine tried cells are three shots at 101 to 103, five at the isle and one at the ship, so
// sunk cells still count as tried. Of the codes used here only SIDE_COMPUTER selects the
// computer's board; 0, 1 and 3 give the human's count, which is 2 after the shots at 1 and 100.
TEST_F(Board, TriedCellsCountEachBoardWhateverTheSideCode) {
  for (int side : {0, 1, 2, 3}) EXPECT_EQ(get_tried_cells(side), 0);
  place(123, SIDE_COMPUTER, ST_ISLE);
  place(150, SIDE_COMPUTER, ST_SHIP);
  for (int c : {101, 102, 103}) hit(c);  // one isle cell among misses
  for (int c : {112, 114, 132, 134}) hit(c);
  hit(123);
  hit(150);
  EXPECT_EQ(atlantis(SIDE_COMPUTER), 1);
  EXPECT_EQ(get_tried_cells(SIDE_COMPUTER), 9);
  EXPECT_EQ(get_tried_cells(SIDE_HUMAN), 0);
  hit(1);
  hit(100);
  for (int side : {0, 1, 3}) EXPECT_EQ(get_tried_cells(side), 2) << side;
}

// ---- the computer's choice of target

struct Hunt {
  std::vector<int> hit;    // ST_ISLE_HIT cells
  std::vector<int> tried;  // cells already shot (water)
  int expected;
};

class Victim : public Board, public ::testing::WithParamInterface<Hunt> {};

// The expected cell is found by taking hit isle cells from the lowest index up and trying the
// offsets 11, 9, -9 and -11 in that order. A cell with nothing left to try gives way to the next
// hit one.
TEST_P(Victim, NamesTheLastUntriedDiagonalOfTheFirstHitIsleCell) {
  const Hunt h = GetParam();
  for (int c : h.hit) set_status(c, ST_ISLE_HIT);
  for (int c : h.tried) set_status(c, ST_WATER_SHOT);
  EXPECT_EQ(victim(), h.expected);
  EXPECT_EQ(victim(), h.expected);  // a function of the board alone
}

// With 36, 45, 54 and 56 hit, 36 comes first and yields 47, then 27, then 25, as 45 is already
// hit. Once those are tried, 45 yields 34. For 100 the offsets 11 and 9 leave the human's board,
// so the answer is 91. The offsets run along the list: 1 + 9 gives 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, Victim,
    ::testing::Values(Hunt{{}, {}, -1}, Hunt{{45}, {}, 56}, Hunt{{45, 56}, {}, 54},
                      Hunt{{45, 54, 56}, {}, 36}, Hunt{{36, 45, 54, 56}, {}, 47},
                      Hunt{{36, 45, 54, 56}, {47}, 27}, Hunt{{36, 45, 54, 56}, {47, 27}, 25},
                      Hunt{{36, 45, 54, 56}, {47, 27, 25}, 34}, Hunt{{56}, {}, 67}, Hunt{{56}, {67}, 65},
                      Hunt{{56}, {67, 65}, 47}, Hunt{{56}, {67, 65, 47}, 45}, Hunt{{34, 78}, {}, 45},
                      Hunt{{34, 78}, {23, 25, 43, 45}, 89}, Hunt{{1}, {}, 12}, Hunt{{1}, {12}, 10},
                      Hunt{{100}, {}, 91}, Hunt{{100}, {91}, 89}, Hunt{{89, 100}, {91}, 98},
                      Hunt{{30}, {}, 41}, Hunt{{21}, {}, 32}, Hunt{{21}, {32, 30, 12}, 10}));

// The hit isle cell at 150 has the right status but lies on the computer's board, so it gives no
// target. With no candidate the answer is -1.
TEST_F(Board, VictimIgnoresSunkIslesHitShipsAndTheComputersBoard) {
  set_status(45, ST_ISLE_SUNK);
  set_status(60, ST_SHIP_HIT);
  set_status(150, ST_ISLE_HIT);
  set_status(95, ST_WATER_SHOT);
  EXPECT_EQ(victim(), -1);
}

}  // namespace
