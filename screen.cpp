#include "screen.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop.h"
#include "icon.h"
#include "keys.h"

// Last: its macros (None, Bool, Status) must not meet the headers above.
#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

// The library's window icon, XPM data it reads as it starts; no header of
// its own declares it.
extern "C" void *allegro_icon;

namespace {

// Xlib calls this when the connection to the display is lost. Its own handler
// ends the process with exit(), whose handlers run allegro_exit(), which can
// deadlock with the library's input thread; so the process ends here at once.
// It runs on whichever thread met the loss, so it writes with write(2): stdio
// may be locked by a thread that never comes back.
int display_lost(Display *) {
  static const char text[] = "Sorry, the display went away\n";
  if (write(STDOUT_FILENO, text, sizeof text - 1) < 0) {
    // Nowhere left to say it.
  }
  _exit(1);
}

}  // namespace

void prepare_window() {
  allegro_icon = redkora_icon;
  name_window_before_maps();
}

void watch_display() { XSetIOErrorHandler(display_lost); }

namespace {

// The picture's way to the screen: the library's own 320 x 240 mode (or a
// managed window of that size), the library's window, or its full-screen
// driver. The library's window draws a canvas the size of the monitor it
// opened on; the managed window shows the part of it where the picture
// stands: the picture k times over as a window, or the whole monitor with
// the picture at its centre in full screen. So a switch between the two
// needs no new mode, and the window stays mapped, with its states and place.
enum class Shown { ITSELF, WINDOW, LIBRARY_FULL };

BITMAP *picture = nullptr;        // the stage when the picture is scaled
BITMAP *shown_picture = nullptr;  // the stage as last presented
BITMAP *window_image = nullptr;   // the canvas: the screen's pixels, the picture k times over
Shown shown = Shown::ITSELF;
bool managed = false;  // a window manager takes the full-screen state
int factor = 1;
int origin_x = 0, origin_y = 0;  // where the scaled picture stands on the canvas
bool present_all = false;
monitor_box monitor = {0, 0, 0, 0};    // the one the game shows on; 0 x 0 when unknown
monitor_box room = {0, 0, 0, 0};       // the part of it a window may take, less its frame
int window_x = INT_MIN, window_y = 0;  // where the window goes back to; the room's corner at first
int window_factor = 0;                 // the factor F11 goes back to
bool full = false;                     // the window is full screen now
bool asked_full = false;               // what the last F11 asked for
bool full_fitted = false;              // full screen was sized to its monitor by the game
int window_w = 0, window_h = 0;        // the window's size that the canvas is laid out for
// Between a switch asked for and the window manager's answer the window
// shows black, not the picture in the wrong place: the drawing is hidden,
// and shows again where the next layout puts it (or where it was, when no
// answer comes).
bool drawing_hidden = false;
bool drawing_moves = false;
int expected_w = 0, expected_h = 0;
int drawing_x = 0, drawing_y = 0;
timespec hidden_at = {0, 0};

void close_button() { note_close(); }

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

void centre_picture(int k) {
  factor = k;
  origin_x = (window_image->w - PICTURE_W * k) / 2;
  origin_y = (window_image->h - PICTURE_H * k) / 2;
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
  hold_painting(true);
  if (set_gfx_mode(driver, w, h, 0, 0) != 0) {
    destroy_bitmap(image);
    return false;
  }
  set_palette(colours);
  if (window_image != nullptr) destroy_bitmap(window_image);
  window_image = image;
  clear_to_color(window_image, 0);
  centre_picture(k);
  present_all = true;
  dress_window();
  return true;
}

// Whether a window k times the picture fits the room on the monitor.
bool fits(int k) { return monitor.w <= 0 || (PICTURE_W * k <= room.w && PICTURE_H * k <= room.h); }

// The largest factor up to k whose window fits.
int fitting(int k) {
  while (k > 1 && !fits(k)) k--;
  return k;
}

void find_room() { room = monitor.w > 0 ? window_room(monitor) : monitor; }

// Where the window stands: the room's corner, or where the player had put
// it before a switch to full screen.
monitor_box window_place() {
  if (window_x == INT_MIN) return room;
  return {window_x, window_y, room.w, room.h};
}

int back_factor() {
  if (window_factor > 0 && fits(window_factor)) return window_factor;
  return fitting(scale_factor(monitor.w, monitor.h, 90));
}

bool open_window(int k) {
  // A window larger than a monitor of known size could never be seen whole.
  if (!fits(k)) return false;
  const int w = PICTURE_W * k, h = PICTURE_H * k;
  // The canvas is the monitor's size, so that full screen there needs no new mode.
  const bool whole = monitor.w >= w && monitor.h >= h;
  const int canvas_w = whole ? monitor.w : w, canvas_h = whole ? monitor.h : h;
  const monitor_box place = window_place();
  plan_window({{place.x, place.y, w, h}, -(canvas_w - w) / 2, -(canvas_h - h) / 2, false});
  if (!open_scaled(GFX_AUTODETECT_WINDOWED, k, canvas_w, canvas_h)) return false;
  place_window(place);
  show_pointer(true);
  shown = Shown::WINDOW;
  full = asked_full = false;
  window_w = w;
  window_h = h;
  window_factor = k;
  return true;
}

bool open_full() {
  const int k = scale_factor(monitor.w, monitor.h, 100);
  // A window of the monitor's size on the monitor: a window manager makes it
  // full screen; without one nobody moves it, and it is the full screen.
  plan_window({monitor, 0, 0, true});
  if (open_scaled(GFX_AUTODETECT_WINDOWED, k, monitor.w, monitor.h)) {
    place_window(monitor);
    ask_full_screen(true);
    show_pointer(false);
    shown = Shown::WINDOW;
    full = asked_full = true;
    full_fitted = false;
    window_w = monitor.w;
    window_h = monitor.h;
    return true;
  }
  // The library's own full-screen mode, which covers the whole X screen and
  // every monitor on it, is the last way.
  if (!open_scaled(GFX_AUTODETECT_FULLSCREEN, k, monitor.w, monitor.h)) return false;
  shown = Shown::LIBRARY_FULL;
  full = asked_full = true;
  return true;
}

[[noreturn]] void no_mode() {
  std::printf("%s\n", allegro_error);
  std::exit(1);
}

// The canvas laid out for a window of w x h: the largest picture that fits
// both, at the window's centre.
void lay_out(int w, int h) {
  const int k =
      scale_factor(w < window_image->w ? w : window_image->w, h < window_image->h ? h : window_image->h, 100);
  if (k == factor && w == window_w && h == window_h) return;
  centre_picture(k);
  window_w = w;
  window_h = h;
  clear_to_color(window_image, 0);
  drawing_x = (w - PICTURE_W * k) / 2 - origin_x;
  drawing_y = (h - PICTURE_H * k) / 2 - origin_y;
  drawing_moves = true;
  present_all = true;
}

// The drawing hidden until the window is w x h.
void hide_until(int w, int h) {
  hide_drawing();
  drawing_hidden = true;
  expected_w = w;
  expected_h = h;
  clock_gettime(CLOCK_MONOTONIC, &hidden_at);
}

long ms_since(const timespec &then) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

// The window as the window manager has it now, whoever asked: full screen,
// a window again, or another size.
void follow_window() {
  int w = 0, h = 0;
  bool now_full = false;
  const bool changed = window_state(w, h, now_full);
  if (now_full != full) {
    full = asked_full = now_full;
    full_fitted = false;
    show_pointer(!full);
    // A window again, k times the picture, whatever size it came back with
    // (once: a window manager that insists on its own size gets its way).
    const int back = back_factor();
    if (!full && (w != PICTURE_W * back || h != PICTURE_H * back) && PICTURE_W * back <= window_image->w &&
        PICTURE_H * back <= window_image->h && !drawing_hidden) {
      const monitor_box place = window_place();
      hide_until(PICTURE_W * back, PICTURE_H * back);
      reshape_window({place.x, place.y, PICTURE_W * back, PICTURE_H * back}, true);
      window_factor = back;
    }
  }
  // Full screen but not the monitor's size: a window manager may keep the
  // fixed size a window had, or size a window mapped again as it was. The
  // size goes free, the monitor's (once a time full screen).
  monitor_box now;
  int x = 0, y = 0;
  if (full && changed && !full_fitted && window_monitor(now, x, y) && (w != now.w || h != now.h)) {
    full_fitted = true;
    hide_until(now.w, now.h);
    reshape_window(now, false);
  }
  if (drawing_hidden) {
    // Until the window has the size asked for; or, when no answer comes,
    // as it is.
    if ((w != expected_w || h != expected_h) && ms_since(hidden_at) < 500) return;
    lay_out(w, h);
    drawing_moves = true;
    return;
  }
  if (changed) lay_out(w, h);
}

// F11: from the window to full screen and back, the picture and colours kept.
void switch_screen() {
  if (shown == Shown::ITSELF) return;  // the library's own mode has no other
  if (shown == Shown::LIBRARY_FULL) {
    if (!open_window(back_factor()) && !open_full()) no_mode();
    return;
  }
  if (!asked_full) {
    // Full screen on the monitor the window is on now, as the monitors are
    // now; back from it, the window returns to where it was.
    monitor_box now;
    int x = 0, y = 0;
    if (!full && window_monitor(now, x, y)) {
      if (now.x != monitor.x || now.y != monitor.y || now.w != monitor.w || now.h != monitor.h) {
        monitor = now;
        find_room();
      }
      window_x = x;
      window_y = y;
    }
    asked_full = true;
    if (monitor.w == window_image->w && monitor.h == window_image->h) {
      hide_until(monitor.w, monitor.h);
      ask_full_screen(true);
      if (!managed) reshape_window(monitor, false);
      return;
    }
    // A monitor of another size than the canvas: a new mode, full screen there.
    if (!open_full() && !open_window(back_factor())) no_mode();
    return;
  }
  asked_full = false;
  const int back = back_factor();
  if (PICTURE_W * back <= window_image->w && PICTURE_H * back <= window_image->h) {
    const monitor_box place = window_place();
    hide_until(PICTURE_W * back, PICTURE_H * back);
    ask_full_screen(false);
    reshape_window({place.x, place.y, PICTURE_W * back, PICTURE_H * back}, true);
    window_factor = back;
    return;
  }
  if (!open_window(back) && !open_full()) no_mode();
}

}  // namespace

void close_screen() {
  forget_window();
  release_scaling();
}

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
  // Before the first map: a close as soon as the window shows counts.
  set_close_button_callback(close_button);
  if (!starting_monitor(monitor)) {
    int w = 0, h = 0;
    if (get_desktop_resolution(&w, &h) != 0) w = h = 0;
    monitor = {0, 0, w, h};
  }
  managed = full_screen_manager();
  find_room();
  const int setting = scale_setting(std::getenv("REDKORA_SCALE"));
  bool open = setting == SCALE_FULL && open_full();
  if (!open && setting >= 2) open = open_window(setting);
  if (!open && setting != 1) {
    const int k = fitting(scale_factor(monitor.w, monitor.h, 90));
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
    plan_window({{room.x, room.y, PICTURE_W, PICTURE_H}, 0, 0, false});
    // On a desktop larger than 640 x 480 a managed 320 x 240 window like the
    // others: the library's own mode there would take the whole screen and
    // grab the keyboard and pointer.
    const bool desktop = monitor.w > 2 * PICTURE_W && monitor.h > 2 * PICTURE_H;
    if (set_gfx_mode(desktop ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT, 320, 240, 0, 0) < 0) {
      std::printf("%s\n", allegro_error);
      std::exit(1);
    }
    dress_window();
    if (desktop) {
      place_window(room);
      show_pointer(true);
    }
    // The game draws on a picture of its own here too, which the frame
    // copies to the screen after the retrace.
    picture = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
    shown_picture = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
    if (picture == nullptr || shown_picture == nullptr) {
      release_scaling();
      hold_painting(false);  // the game then draws on the screen itself
      return;
    }
    clear_to_color(picture, 0);
    present_all = true;
  }
}

BITMAP *stage() { return picture != nullptr ? picture : screen; }

namespace {

// Shows the rows of the stage that changed since the last call: the name
// entry redraws its line at every retrace, and a frame while playing
// changes a few rows.
void present() {
  if (take_full_screen_request()) switch_screen();
  if (shown == Shown::WINDOW) follow_window();
  if (picture == nullptr) return;
  // The first whole picture of a mode: the window may show it now.
  if (present_all) hold_painting(false);
  int row = 0;
  while (row < PICTURE_H) {
    int rows = 0;
    while (row + rows < PICTURE_H &&
           (present_all ||
            std::memcmp(picture->line[row + rows], shown_picture->line[row + rows], PICTURE_W) != 0)) {
      std::memcpy(shown_picture->line[row + rows], picture->line[row + rows], PICTURE_W);
      rows++;
    }
    if (rows > 0 && window_image == nullptr) {
      blit(picture, screen, 0, row, 0, row, PICTURE_W, rows);
    } else if (rows > 0) {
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
  // The drawing where the layout puts it, now that its image is whole.
  if (drawing_moves) {
    move_drawing(drawing_x, drawing_y);
    drawing_moves = false;
    drawing_hidden = false;
  }
}

}  // namespace

namespace {

constexpr long DEFAULT_FRAME_NS = 1000000000L / 60;  // when the monitor's rate cannot be known

timespec last_frame = {0, 0};  // when the last scaled frame was shown
unsigned presses_at_last_frame = 0;

long since_ns(const timespec &then, const timespec &now) {
  return (now.tv_sec - then.tv_sec) * 1000000000L + (now.tv_nsec - then.tv_nsec);
}

// In the scaled window and full screen: a frame at most once a refresh of
// the monitor, counted from the last one shown. A frame that follows a new
// press is not held back, and the library's retrace counter (its 36 Hz
// timer on X) does not pace these frames at all.
void wait_for_refresh() {
  static long period_ns = 0;
  if (period_ns == 0) {
    const double rate = refresh_rate(monitor);
    period_ns = rate >= 20 && rate <= 1000 ? static_cast<long>(1e9 / rate) : DEFAULT_FRAME_NS;
  }
  const unsigned presses = presses_noted();
  const bool new_press = presses != presses_at_last_frame;
  presses_at_last_frame = presses;
  if (new_press) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long left = period_ns - since_ns(last_frame, now);
  if (left <= 0) return;
  timespec until = last_frame;
  until.tv_nsec += period_ns;
  until.tv_sec += until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

int frame() {
  // The library's own 320 x 240 mode waits for its retrace, as it always has.
  if (window_image == nullptr) {
    vsync();
  } else {
    wait_for_refresh();
  }
  present();
  // The picture goes to the X server now, not at the library's next round.
  flush_display();
  clock_gettime(CLOCK_MONOTONIC, &last_frame);
  return close_pressed();
}
