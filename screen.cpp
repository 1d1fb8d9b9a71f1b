#include "screen.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop.h"
#include "icon.h"

// Last: its macros (None, Bool, Status) must not meet the headers above.
#include <X11/Xlib.h>
#include <unistd.h>

// The library's window icon, XPM data it reads as it starts; no header of
// its own declares it.
extern "C" void *allegro_icon;

namespace {

// Xlib calls this when the connection to the display is lost. Its own handler
// ends the process with exit(), whose handlers run allegro_exit(), which can
// deadlock with the library's input thread; so the process ends here at once.
int display_lost(Display *) {
  std::fputs("Sorry, the display went away\n", stdout);
  std::fflush(stdout);
  _exit(1);
}

}  // namespace

void prepare_window() { allegro_icon = redkora_icon; }

void watch_display() { XSetIOErrorHandler(display_lost); }

namespace {

// The picture's way to the screen: the library's own 320 x 240 mode, a
// window k times the picture, or the whole monitor with the picture at its
// centre (through the window manager, or the library's full-screen driver).
enum class Shown { ITSELF, WINDOW, FULL_MANAGED, FULL_LIBRARY };

BITMAP *picture = nullptr;        // the stage when the picture is scaled
BITMAP *shown_picture = nullptr;  // the stage as last presented
BITMAP *window_image = nullptr;   // the screen's pixels, k times the picture
Shown shown = Shown::ITSELF;
int factor = 1;
int origin_x = 0, origin_y = 0;  // where the scaled picture stands on the screen
bool present_all = false;
monitor_box monitor = {0, 0, 0, 0};  // the one the game started on; 0 x 0 when unknown
int window_factor = 0;               // the factor F11 goes back to
std::atomic<bool> switch_asked{false};

void close_button() { close_presses = close_presses + 1; }

void release_scaling() {
  if (picture != nullptr) destroy_bitmap(picture);
  if (shown_picture != nullptr) destroy_bitmap(shown_picture);
  if (window_image != nullptr) destroy_bitmap(window_image);
  picture = shown_picture = window_image = nullptr;
  shown = Shown::ITSELF;
  factor = 1;
}

// After every mode: the window's title, name, icon and close button.
void dress_window() {
  set_window_title("RED KORA");
  set_close_button_callback(close_button);
  name_window();
}

// Opens a w x h mode of `driver` that shows the picture k times over at its
// centre, with the picture and the colours as they were; false, with the
// picture kept, when it cannot.
bool open_scaled(int driver, int k, int w, int h) {
  if (k < 2 || k > SCALE_MOST || w < PICTURE_W * k || h < PICTURE_H * k) return false;
  if (picture == nullptr) {
    picture = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
    if (picture != nullptr) clear_to_color(picture, 0);
  }
  if (shown_picture == nullptr) shown_picture = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
  BITMAP *image = create_bitmap_ex(8, w, h);
  if (picture == nullptr || shown_picture == nullptr || image == nullptr) {
    if (image != nullptr) destroy_bitmap(image);
    return false;
  }
  PALETTE colours;
  get_palette(colours);
  set_color_depth(8);
  if (set_gfx_mode(driver, w, h, 0, 0) != 0) {
    destroy_bitmap(image);
    return false;
  }
  set_palette(colours);
  if (window_image != nullptr) destroy_bitmap(window_image);
  window_image = image;
  clear_to_color(window_image, 0);
  factor = k;
  origin_x = (w - PICTURE_W * k) / 2;
  origin_y = (h - PICTURE_H * k) / 2;
  present_all = true;
  dress_window();
  return true;
}

bool fits(int k) { return monitor.w <= 0 || (PICTURE_W * k <= monitor.w && PICTURE_H * k <= monitor.h); }

bool open_window(int k) {
  // A window larger than a monitor of known size could never be seen whole.
  if (!fits(k) || !open_scaled(GFX_AUTODETECT_WINDOWED, k, PICTURE_W * k, PICTURE_H * k)) return false;
  place_window(monitor);
  shown = Shown::WINDOW;
  window_factor = k;
  return true;
}

bool open_full() {
  const int k = scale_factor(monitor.w, monitor.h, 100);
  // A managed window of the monitor's size that the window manager makes
  // full screen; without such a manager, the library's full-screen mode,
  // else a window of the monitor's size.
  if (full_screen_manager() && open_scaled(GFX_AUTODETECT_WINDOWED, k, monitor.w, monitor.h)) {
    place_window(monitor);
    ask_full_screen(true);
    shown = Shown::FULL_MANAGED;
    return true;
  }
  if (open_scaled(GFX_AUTODETECT_FULLSCREEN, k, monitor.w, monitor.h)) {
    shown = Shown::FULL_LIBRARY;
    return true;
  }
  if (!open_scaled(GFX_AUTODETECT_WINDOWED, k, monitor.w, monitor.h)) return false;
  place_window(monitor);
  shown = Shown::FULL_LIBRARY;
  return true;
}

// F11: from the window to full screen and back, the picture and colours kept.
void switch_screen() {
  if (shown == Shown::ITSELF) return;  // the library's own mode has no other
  const Shown was = shown;
  const int back = window_factor > 0 ? window_factor : scale_factor(monitor.w, monitor.h, 90);
  if (was == Shown::FULL_MANAGED) ask_full_screen(false);
  bool open = was == Shown::WINDOW ? open_full() : open_window(back);
  if (!open) open = was == Shown::WINDOW ? open_window(back) : open_full();
  if (!open) {
    std::printf("%s\n", allegro_error);
    std::exit(1);
  }
}

}  // namespace

volatile int close_presses = 0;

void close_screen() { release_scaling(); }

void switch_full_screen() { switch_asked = true; }

int scale_factor(int desktop_w, int desktop_h, int percent) {
  if (desktop_w <= 0 || desktop_h <= 0) return 1;
  const long k_w = static_cast<long>(desktop_w) * percent / (100L * PICTURE_W);
  const long k_h = static_cast<long>(desktop_h) * percent / (100L * PICTURE_H);
  const long k = k_w < k_h ? k_w : k_h;
  return k < 1 ? 1 : k > SCALE_MOST ? SCALE_MOST : static_cast<int>(k);
}

int scale_setting(const char *text) {
  if (text == nullptr || std::strcmp(text, "auto") == 0) return SCALE_AUTO;
  if (std::strcmp(text, "full") == 0) return SCALE_FULL;
  bool digits = text[0] != '\0' && std::strlen(text) <= 9;
  for (const char *c = text; digits && *c != '\0'; c++) digits = *c >= '0' && *c <= '9';
  const int value = digits ? std::atoi(text) : 0;
  if (value >= 1) return value;
  std::fprintf(
      stderr,
      "REDKORA_SCALE=%s is not auto, full or a whole number from 1: the size is chosen for the desktop\n",
      text);
  return SCALE_AUTO;
}

void scale_rows(const BITMAP *from, BITMAP *to, int k, int x, int y, int first, int rows) {
  for (int row = first; row < first + rows; row++) {
    const unsigned char *in = from->line[row];
    unsigned char *out = to->line[y + row * k] + x;
    for (int i = 0; i < from->w; i++) {
      std::memset(out, in[i], k);
      out += k;
    }
    for (int copy = 1; copy < k; copy++)
      std::memcpy(to->line[y + row * k + copy] + x, to->line[y + row * k] + x, from->w * k);
  }
}

void open_screen() {
  if (!starting_monitor(monitor)) {
    int w = 0, h = 0;
    if (get_desktop_resolution(&w, &h) != 0) w = h = 0;
    monitor = {0, 0, w, h};
  }
  const int setting = scale_setting(std::getenv("REDKORA_SCALE"));
  bool open = setting == SCALE_FULL && open_full();
  if (!open && setting >= 2) open = open_window(setting);
  if (!open && setting != 1) {
    const int k = scale_factor(monitor.w, monitor.h, 90);
    open = open_window(k);
    if (setting >= 2) {
      const char *why = setting > SCALE_MOST ? "is more than 16"
                        : !fits(setting)     ? "does not fit the monitor"
                                             : "could not be opened";
      std::fprintf(stderr, "REDKORA_SCALE=%d %s (%d x %d): the picture is shown %d times instead\n", setting,
                   why, monitor.w, monitor.h, open ? k : 1);
    }
  }
  if (!open) {
    // The library's own mode, the stage the screen itself.
    release_scaling();
    if (set_gfx_mode(GFX_AUTODETECT, 320, 240, 0, 0) < 0) {
      std::printf("%s\n", allegro_error);
      std::exit(1);
    }
    dress_window();
  }
}

BITMAP *stage() { return shown != Shown::ITSELF ? picture : screen; }

void present() {
  if (switch_asked.exchange(false)) switch_screen();
  if (shown == Shown::ITSELF) return;
  // Only rows that changed are scaled and sent: the name entry redraws its
  // line at every retrace, and a frame while playing changes a few rows.
  int row = 0;
  while (row < PICTURE_H) {
    int rows = 0;
    while (row + rows < PICTURE_H &&
           (present_all ||
            std::memcmp(picture->line[row + rows], shown_picture->line[row + rows], PICTURE_W) != 0)) {
      std::memcpy(shown_picture->line[row + rows], picture->line[row + rows], PICTURE_W);
      rows++;
    }
    if (rows > 0) {
      scale_rows(picture, window_image, factor, origin_x, origin_y, row, rows);
      if (present_all) {
        blit(window_image, screen, 0, 0, 0, 0, window_image->w, window_image->h);
      } else {
        blit(window_image, screen, origin_x, origin_y + row * factor, origin_x, origin_y + row * factor,
             PICTURE_W * factor, rows * factor);
      }
    }
    row += rows + 1;
  }
  present_all = false;
}
