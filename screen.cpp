#include "screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

BITMAP *scaled_picture = nullptr;  // the stage when the picture is scaled
BITMAP *shown_picture = nullptr;   // the stage as last presented
BITMAP *window_image = nullptr;    // the window's pixels, k times the picture
int factor = 1;
int origin_x = 0, origin_y = 0;  // where the scaled picture stands in the window
bool present_all = false;

void release_scaling() {
  if (scaled_picture != nullptr) destroy_bitmap(scaled_picture);
  if (shown_picture != nullptr) destroy_bitmap(shown_picture);
  if (window_image != nullptr) destroy_bitmap(window_image);
  scaled_picture = shown_picture = window_image = nullptr;
  factor = 1;
}

// Opens a w x h mode of `driver` that shows the picture k times over at its
// centre; false, with nothing left open, when it cannot.
bool open_scaled(int driver, int k, int w, int h) {
  if (k < 2 || k > SCALE_MOST || w < PICTURE_W * k || h < PICTURE_H * k) return false;
  scaled_picture = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
  shown_picture = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
  window_image = create_bitmap_ex(8, w, h);
  set_color_depth(8);
  if (scaled_picture == nullptr || shown_picture == nullptr || window_image == nullptr ||
      set_gfx_mode(driver, w, h, 0, 0) != 0) {
    release_scaling();
    return false;
  }
  clear_to_color(scaled_picture, 0);
  clear_to_color(window_image, 0);
  factor = k;
  origin_x = (w - PICTURE_W * k) / 2;
  origin_y = (h - PICTURE_H * k) / 2;
  present_all = true;
  return true;
}

bool open_window(int k, int desktop_w, int desktop_h) {
  // A window larger than a desktop of known size could never be seen whole.
  if (desktop_w > 0 && (PICTURE_W * k > desktop_w || PICTURE_H * k > desktop_h)) return false;
  return open_scaled(GFX_AUTODETECT_WINDOWED, k, PICTURE_W * k, PICTURE_H * k);
}

bool open_full(int desktop_w, int desktop_h) {
  const int k = scale_factor(desktop_w, desktop_h, 100);
  // Without a mode switch of the desktop's size, a window of that size.
  return open_scaled(GFX_AUTODETECT_FULLSCREEN, k, desktop_w, desktop_h) ||
         open_scaled(GFX_AUTODETECT_WINDOWED, k, desktop_w, desktop_h);
}

void close_button() { close_presses = close_presses + 1; }

}  // namespace

volatile int close_presses = 0;

void close_screen() { release_scaling(); }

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
  int desktop_w = 0, desktop_h = 0;
  if (get_desktop_resolution(&desktop_w, &desktop_h) != 0) desktop_w = desktop_h = 0;
  const int setting = scale_setting(std::getenv("REDKORA_SCALE"));
  bool open = setting == SCALE_FULL && open_full(desktop_w, desktop_h);
  if (!open && setting >= 2) open = open_window(setting, desktop_w, desktop_h);
  if (!open && setting != 1) open = open_window(scale_factor(desktop_w, desktop_h, 90), desktop_w, desktop_h);
  if (!open && set_gfx_mode(GFX_AUTODETECT, 320, 240, 0, 0) < 0) {
    std::printf("%s\n", allegro_error);
    std::exit(1);
  }
  set_window_title("RED KORA");
  set_close_button_callback(close_button);
}

BITMAP *stage() { return scaled_picture != nullptr ? scaled_picture : screen; }

void present() {
  if (scaled_picture == nullptr) return;
  // Only rows that changed are scaled and sent: the name entry redraws its
  // line at every retrace, and a frame while playing changes a few rows.
  int row = 0;
  while (row < PICTURE_H) {
    int rows = 0;
    while (row + rows < PICTURE_H &&
           (present_all ||
            std::memcmp(scaled_picture->line[row + rows], shown_picture->line[row + rows], PICTURE_W) != 0)) {
      std::memcpy(shown_picture->line[row + rows], scaled_picture->line[row + rows], PICTURE_W);
      rows++;
    }
    if (rows > 0) {
      scale_rows(scaled_picture, window_image, factor, origin_x, origin_y, row, rows);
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
