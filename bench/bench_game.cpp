// The cost of a frame, of a cycle and of the list operations at the cursor's
// worst positions. Run: build/bench/bench_game

#include <benchmark/benchmark.h>

#include "map.h"
#include "screen.h"
#include "support.h"

namespace {

// A game in the firing phase with every piece on both boards.
void battle() {
  reset_game();
  for (int c : {1, 23, 45}) place(c, SIDE_HUMAN, ST_SHIP);
  for (int c : {67, 83}) place(c, SIDE_HUMAN, ST_ISLE);
  for (int c : {105, 140, 200}) place(c, SIDE_COMPUTER, ST_SHIP);
  for (int c : {123, 177}) place(c, SIDE_COMPUTER, ST_ISLE);
  p1_ships = p2_ships = 3;
  p1_isles = p2_isles = 2;
  game_phase = PHASE_P1_FIRE;
  game_cycles = 1000;
  cheat_active = 1;
}

void BM_Frame(benchmark::State &state) {
  battle();
  for (auto _ : state) {
    cells_draw(dblbuffer);
    show_double_buffer();  // the status strip and the copy to the (memory) screen
  }
  free_game();
}
BENCHMARK(BM_Frame);

void BM_Cycle(benchmark::State &state) {
  battle();
  slow_down_time = 0;
  mark_abs(200);
  for (auto _ : state) {
    hold({KEY_LEFT});
    input();
    release_all();
    process();
    output();
    if (get_position() == 101) mark_abs(200);
  }
  free_game();
}
BENCHMARK(BM_Cycle);

// A whole 320 x 240 picture scaled into an 8-bit bitmap of the window's size.
void BM_ScaleWholePicture(benchmark::State &state) {
  battle();
  cells_draw(dblbuffer);
  show_double_buffer();
  const int k = static_cast<int>(state.range(0));
  BITMAP *window = create_bitmap_ex(8, PICTURE_W * k, PICTURE_H * k);
  for (auto _ : state) {
    scale_rows(screen, window, k, 0, 0, 0, PICTURE_H);
    benchmark::DoNotOptimize(window->line[0][0]);
  }
  destroy_bitmap(window);
  free_game();
}
BENCHMARK(BM_ScaleWholePicture)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_GetStatusAtTheLastCell(benchmark::State &state) {
  battle();
  mark_abs(200);
  for (auto _ : state) benchmark::DoNotOptimize(get_status(-11));
  free_game();
}
BENCHMARK(BM_GetStatusAtTheLastCell);

void BM_MarkRelAtTheLastCells(benchmark::State &state) {
  battle();
  mark_abs(200);
  for (auto _ : state) {
    mark_rel(-10);
    mark_rel(10);
  }
  free_game();
}
BENCHMARK(BM_MarkRelAtTheLastCells);

void BM_ChangeStatusIsleAtTheLastCentre(benchmark::State &state) {
  battle();
  for (auto _ : state) {
    mark_abs(189);
    benchmark::DoNotOptimize(change_status(-1, SIDE_COMPUTER, ST_ISLE));
  }
  free_game();
}
BENCHMARK(BM_ChangeStatusIsleAtTheLastCentre);

void BM_AtlantisWholeBoardNoSink(benchmark::State &state) {
  battle();
  for (int c = 101; c <= 200; c += 2) set_status(c, ST_ISLE_HIT);  // every other cell a candidate
  for (auto _ : state) benchmark::DoNotOptimize(atlantis(SIDE_COMPUTER));
  free_game();
}
BENCHMARK(BM_AtlantisWholeBoardNoSink);

void BM_VictimLastCell(benchmark::State &state) {
  battle();
  set_status(100, ST_ISLE_HIT);  // the scan runs to the end of the board
  for (auto _ : state) benchmark::DoNotOptimize(victim());
  free_game();
}
BENCHMARK(BM_VictimLastCell);

}  // namespace

int main(int argc, char **argv) {
  start_headless();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
