// Whole-process figures of the real game on Xvfb, each beside a bare library
// program of the same shape on a display of its own, over the same seconds:
// CPU share at the name entry, while playing and at the highscore wait; peak
// resident memory; start-up to the first frame with -nointro.
//   build/bench/measure [SECONDS]
// or the game at 1 x beside the game at 4 x:
//   build/bench/measure scaled [SECONDS]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// User and system time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; i++) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

pid_t start_bare(const char *mode, double seconds, const std::string &display) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    const std::string s = std::to_string(static_cast<int>(seconds) + 2);
    execl(BARE_BINARY, BARE_BINARY, mode, s.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

struct Share {
  double game, bare;
};

// CPU shares of the game and of a bare program over the same `seconds`.
Share side_by_side(pid_t game, const char *mode, double seconds, const std::string &bare_display,
                   XScreen *keys = nullptr) {
  const pid_t bare = start_bare(mode, seconds, bare_display);
  sleep_ms(1500);  // the bare program is up and in its loop
  const double g0 = cpu_seconds(game), b0 = cpu_seconds(bare);
  const auto t0 = std::chrono::steady_clock::now();
  double elapsed = 0;
  for (int step = 0; elapsed < seconds; step++) {
    if (keys != nullptr) {  // playing: the cursor goes back and forth
      const char *k = (step / 5) % 2 ? "Left" : "Right";
      keys->key_down(k);
      sleep_ms(100);
      keys->key_up(k);
    } else {
      sleep_ms(100);
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const Share s = {(cpu_seconds(game) - g0) / elapsed, (cpu_seconds(bare) - b0) / elapsed};
  kill(bare, SIGKILL);
  waitpid(bare, nullptr, 0);
  return s;
}

// CPU shares of two games over the same `seconds`; with `keys`, the cursor
// goes back and forth on both.
Share two_games(pid_t one, pid_t other, double seconds, XScreen *keys_one = nullptr,
                XScreen *keys_other = nullptr) {
  const double a0 = cpu_seconds(one), b0 = cpu_seconds(other);
  const auto t0 = std::chrono::steady_clock::now();
  double elapsed = 0;
  for (int step = 0; elapsed < seconds; step++) {
    if (keys_one != nullptr) {
      const char *k = (step / 5) % 2 ? "Left" : "Right";
      keys_one->key_down(k);
      keys_other->key_down(k);
      sleep_ms(100);
      keys_one->key_up(k);
      keys_other->key_up(k);
    } else {
      sleep_ms(100);
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  return {(cpu_seconds(one) - a0) / elapsed, (cpu_seconds(other) - b0) / elapsed};
}

// The game at 1 x on a 320 x 240 server beside the game at 4 x on a
// 1920 x 1080 server, scene by scene over the same seconds.
int scaled_figures(double seconds) {
  PrivateDisplay small, big(1920, 1080);
  if (!small.ok() || !big.ok()) {
    std::fprintf(stderr, "measure: Xvfb did not start\n");
    return 1;
  }
  XScreen x1(small.name), x4(big.name);
  x1.pointer_to(160, 120);
  x4.pointer_to(640, 480);
  x4.view(0, 0, 4);
  art();
  const std::string dir1 = make_work_dir(), dir4 = make_work_dir();
  GameRun one = start_game({"-nointro"}, dir1, small.name), four = start_game({"-nointro"}, dir4, big.name);
  Player p1(x1), p4(x4);
  auto naming = [](const Frame &f) { return message_is(f, "PLAYER: Please enter your name.  ->ENTER"); };
  p1.wait_for(naming, 10);
  p4.wait_for(naming, 10);
  sleep_ms(1000);
  const Share name = two_games(one.pid, four.pid, seconds);
  x1.tap("Return");
  x4.tap("Return");
  sleep_ms(300);
  const Share play = two_games(one.pid, four.pid, seconds, &x1, &x4);
  const long peak1 = peak_kib(one.pid), peak4 = peak_kib(four.pid);
  for (GameRun *r : {&one, &four}) wait_game(*r, 0);
  std::system(("rm -rf " + dir1 + " " + dir4).c_str());
  std::printf("| figure | 1 x, 320 x 240 server | 4 x, 1920 x 1080 server | ratio |\n|---|---|---|---|\n");
  std::printf("| CPU, name entry | %.1f %% | %.1f %% | %.2f |\n", 100 * name.game, 100 * name.bare,
              name.bare / name.game);
  std::printf("| CPU, playing, an arrow held now and then | %.1f %% | %.1f %% | %.2f |\n", 100 * play.game,
              100 * play.bare, play.bare / play.game);
  std::printf("| peak resident memory | %.1f MiB | %.1f MiB | |\n", peak1 / 1024.0, peak4 / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == "scaled") return scaled_figures(argc > 2 ? std::atof(argv[2]) : 10);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  PrivateDisplay game_display, bare_display;
  if (!game_display.ok() || !bare_display.ok()) {
    std::fprintf(stderr, "measure: Xvfb did not start\n");
    return 1;
  }
  XScreen x(game_display.name);
  x.pointer_to(160, 120);
  art();
  const char *name_message = "PLAYER: Please enter your name.  ->ENTER";

  // Start-up to the first frame (the water of cell 1 at (20, 18), or the bare
  // program's white), the median of eleven runs of each.
  auto drawn = [](const Frame &f) { return f.raw(20, 18) == art().rgb[47] || f.raw(20, 18) == 0xffffff; };
  std::vector<double> startups, bare_startups;
  for (int i = 0; i < 11; i++) {
    const std::string dir = make_work_dir();
    auto t0 = std::chrono::steady_clock::now();
    GameRun run = start_game({"-nointro"}, dir, game_display.name);
    Player p(x);
    p.wait_for(drawn, 10);
    startups.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    kill(run.pid, SIGKILL);
    wait_game(run, 5);
    std::system(("rm -rf " + dir).c_str());
    sleep_ms(200);  // the window is gone
    t0 = std::chrono::steady_clock::now();
    const pid_t bare = start_bare("start", 3, game_display.name);
    p.wait_for(drawn, 10);
    bare_startups.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    kill(bare, SIGKILL);
    waitpid(bare, nullptr, 0);
    sleep_ms(200);
  }
  std::sort(startups.begin(), startups.end());
  std::sort(bare_startups.begin(), bare_startups.end());

  const std::string dir = make_work_dir();
  GameRun run = start_game({"-nointro"}, dir, game_display.name);
  Player p(x);
  p.wait_for([&](const Frame &f) { return message_is(f, name_message); }, 10);
  const Share naming = side_by_side(run.pid, "vsync", seconds, bare_display.name);
  x.tap("Return");
  sleep_ms(300);
  const Share playing = side_by_side(run.pid, "loop", seconds, bare_display.name, &x);
  p.press({"Escape"});
  p.wait_for([](const Frame &f) { return shows_text(f, "RED KORA", font, 40, 188, 47); }, 10);
  sleep_ms(300);
  const Share waiting = side_by_side(run.pid, "rest", seconds, bare_display.name);
  const long peak = peak_kib(run.pid);
  x.tap("space", 100);
  wait_game(run, 10);
  std::system(("rm -rf " + dir).c_str());

  std::printf("| figure | game | bare program | ratio |\n|---|---|---|---|\n");
  std::printf("| CPU, name entry (bare: vsync loop) | %.1f %% | %.1f %% | %.2f |\n", 100 * naming.game,
              100 * naming.bare, naming.game / naming.bare);
  std::printf("| CPU, playing (bare: rest, vsync, blit) | %.1f %% | %.1f %% | %.2f |\n", 100 * playing.game,
              100 * playing.bare, playing.game / playing.bare);
  std::printf("| CPU, highscore wait (bare: rest(10) poll) | %.1f %% | %.1f %% | %.2f |\n",
              100 * waiting.game, 100 * waiting.bare, waiting.game / waiting.bare);
  std::printf("| peak resident memory | %.1f MiB | | |\n", peak / 1024.0);
  std::printf(
      "| start-up to the first frame, -nointro (median of 11; bare: the same library start-up) | %.0f ms | "
      "%.0f ms | "
      "%.2f |\n",
      1000 * startups[5], 1000 * bare_startups[5], startups[5] / bare_startups[5]);
  return 0;
}
