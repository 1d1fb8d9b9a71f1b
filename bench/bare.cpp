// Bare library programs of the game's three shapes of waiting, to measure
// the game against on the same display:
//   bare rest SECONDS    polls keypressed() with rest(10)    (the highscore wait)
//   bare loop SECONDS    rest(50), vsync() and a full-screen blit per cycle (play)
//   bare vsync SECONDS   vsync() and keypressed() per turn    (the name entry)
//   bare start SECONDS   the game's start-up calls, one frame, then a rest(10) wait

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bare rest|loop|vsync SECONDS\n");
    return 2;
  }
  const char *mode = argv[1];
  const double seconds = std::atof(argv[2]);
  if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) return 1;
  install_keyboard();
  install_timer();
  if (std::strcmp(mode, "start") == 0 && install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) != 0)
    return 1;
  if (set_gfx_mode(GFX_AUTODETECT, 320, 240, 0, 0) < 0) return 1;
  BITMAP *buffer = create_bitmap(SCREEN_W, SCREEN_H);
  clear_to_color(buffer, 15);
  if (std::strcmp(mode, "start") == 0) {
    vsync();
    blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
  }
  const std::time_t end = std::time(nullptr) + static_cast<std::time_t>(seconds);
  while (std::time(nullptr) < end) {
    if (std::strcmp(mode, "rest") == 0 || std::strcmp(mode, "start") == 0) {
      if (keypressed()) readkey();
      rest(10);
    } else if (std::strcmp(mode, "loop") == 0) {
      rest(50);
      vsync();
      blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    } else {
      vsync();
      if (keypressed()) readkey();
    }
  }
  destroy_bitmap(buffer);
  allegro_exit();
  return 0;
}
END_OF_MAIN()
