#include "desktop.h"

#include <allegro.h>

// The library's X state (_xwin: the display, the managed window) and its lock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <xalleg.h>
#pragma GCC diagnostic pop

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "icon.h"

namespace {

// The library's window that the window manager sees, or 0 when it is not an
// X window of the library's (another driver, or its full-screen window).
Window managed_window() {
  if (system_driver == nullptr || system_driver->id != SYSTEM_XWINDOWS) return 0;
  return _xwin.wm_window;
}

Atom atom(Display *d, const char *name) { return XInternAtom(d, name, False); }

// A window property of 32-bit items (longs to Xlib); empty when it is missing.
std::vector<unsigned long> property(Display *d, Window w, Atom name, Atom type) {
  Atom got_type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char *data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, name, 0, 4096, False, type, &got_type, &format, &items, &left, &data) ==
          Success &&
      got_type == type && format == 32 && data != nullptr) {
    const unsigned long *values = reinterpret_cast<const unsigned long *>(data);
    out.assign(values, values + items);
  }
  if (data != nullptr) XFree(data);
  return out;
}

bool randr_monitors(Display *d, std::vector<monitor_box> &boxes, int &primary) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor) ||
      major * 100 + minor < 105)
    return false;
  int count = 0;
  XRRMonitorInfo *monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  if (monitors == nullptr) return false;
  for (int i = 0; i < count; i++) {
    boxes.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    if (monitors[i].primary) primary = i;
  }
  XRRFreeMonitors(monitors);
  return count > 0;
}

bool xinerama_screens(Display *d, std::vector<monitor_box> &boxes) {
  int event = 0, error = 0;
  if (!XineramaQueryExtension(d, &event, &error) || !XineramaIsActive(d)) return false;
  int count = 0;
  XineramaScreenInfo *screens = XineramaQueryScreens(d, &count);
  if (screens == nullptr) return false;
  for (int i = 0; i < count; i++)
    boxes.push_back({screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height});
  XFree(screens);
  return count > 0;
}

}  // namespace

int choose_monitor(const monitor_box *boxes, int count, int primary, int px, int py) {
  for (int i = 0; i < count; i++) {
    const monitor_box &b = boxes[i];
    if (px >= b.x && py >= b.y && px < b.x + b.w && py < b.y + b.h) return i;
  }
  if (primary >= 0 && primary < count) return primary;
  return count > 0 ? 0 : -1;
}

namespace {

// The monitors as the X server lists them now: RandR's, Xinerama's, or the
// whole screen.
std::vector<monitor_box> monitors(Display *d, int &primary) {
  std::vector<monitor_box> boxes;
  primary = -1;
  if (!randr_monitors(d, boxes, primary) && !xinerama_screens(d, boxes)) {
    const int s = DefaultScreen(d);
    boxes.push_back({0, 0, DisplayWidth(d, s), DisplayHeight(d, s)});
  }
  return boxes;
}

// The monitor that holds the point, from the list as it is now.
bool monitor_at(int px, int py, monitor_box &box) {
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  int primary = -1;
  const std::vector<monitor_box> boxes = monitors(d, primary);
  if (px == INT_MIN) {
    Window root_back = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &px, &py, &wx, &wy, &mask))
      px = py = INT_MIN;
  }
  box = boxes[choose_monitor(boxes.data(), static_cast<int>(boxes.size()), primary, px, py)];
  XCloseDisplay(d);
  return true;
}

}  // namespace

bool starting_monitor(monitor_box &box) { return monitor_at(INT_MIN, INT_MIN, box); }

bool window_monitor(monitor_box &box, int &x, int &y) {
  const Window w = managed_window();
  if (w == 0) return false;
  XLOCK();
  Display *d = _xwin.display;
  XWindowAttributes a;
  Window child = 0;
  int cx = 0, cy = 0;
  const bool known = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
                     XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &cx, &cy, &child);
  // The frame's top left, where a move puts the window back.
  const std::vector<unsigned long> frame = property(d, w, atom(d, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  XUNLOCK();
  if (!known) return false;
  x = cx - (frame.size() == 4 ? static_cast<int>(frame[0]) : 0);
  y = cy - (frame.size() == 4 ? static_cast<int>(frame[2]) : 0);
  return monitor_at(cx + a.width / 2, cy + a.height / 2, box);
}

bool full_screen_manager() {
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  const Window root = DefaultRootWindow(d);
  // A window manager names a window of its own on the root and on itself.
  const Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK");
  const std::vector<unsigned long> on_root = property(d, root, check, XA_WINDOW);
  bool found = false;
  if (!on_root.empty()) {
    const std::vector<unsigned long> on_itself = property(d, on_root[0], check, XA_WINDOW);
    const Atom full = atom(d, "_NET_WM_STATE_FULLSCREEN");
    if (!on_itself.empty() && on_itself[0] == on_root[0])
      for (unsigned long supported : property(d, root, atom(d, "_NET_SUPPORTED"), XA_ATOM))
        found = found || supported == full;
  }
  XCloseDisplay(d);
  return found;
}

monitor_box window_room(const monitor_box &monitor) {
  const Window w = managed_window();
  if (w == 0 || !full_screen_manager()) return monitor;
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return monitor;
  const Window root = DefaultRootWindow(d);
  monitor_box room = monitor;
  // The current desktop's work area, where it covers this monitor.
  const std::vector<unsigned long> desktop = property(d, root, atom(d, "_NET_CURRENT_DESKTOP"), XA_CARDINAL);
  const std::vector<unsigned long> areas = property(d, root, atom(d, "_NET_WORKAREA"), XA_CARDINAL);
  const size_t at = 4 * (desktop.empty() ? 0 : desktop[0]);
  if (areas.size() >= at + 4) {
    const long x0 = std::max<long>(monitor.x, static_cast<long>(areas[at]));
    const long y0 = std::max<long>(monitor.y, static_cast<long>(areas[at + 1]));
    const long x1 = std::min<long>(monitor.x + monitor.w, static_cast<long>(areas[at] + areas[at + 2]));
    const long y1 = std::min<long>(monitor.y + monitor.h, static_cast<long>(areas[at + 1] + areas[at + 3]));
    if (x1 > x0 && y1 > y0)
      room = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
              static_cast<int>(y1 - y0)};
  }
  // The frame the window manager will put around the window, asked for
  // before the window is mapped; a manager that does not answer within a
  // moment is taken to draw none.
  const Atom extents = atom(d, "_NET_FRAME_EXTENTS");
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom(d, "_NET_REQUEST_FRAME_EXTENTS");
  e.xclient.format = 32;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  std::vector<unsigned long> frame;
  for (int i = 0; i < 25 && frame.size() != 4; i++) {
    frame = property(d, w, extents, XA_CARDINAL);
    if (frame.size() != 4) usleep(4000);
  }
  XCloseDisplay(d);
  if (frame.size() == 4 && frame[0] + frame[1] < static_cast<unsigned long>(room.w) &&
      frame[2] + frame[3] < static_cast<unsigned long>(room.h)) {
    room.w -= static_cast<int>(frame[0] + frame[1]);
    room.h -= static_cast<int>(frame[2] + frame[3]);
  }
  return room;
}

double refresh_rate(const monitor_box &box) {
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return 0;
  double rate = 0;
  int event = 0, error = 0;
  XRRScreenResources *res =
      XRRQueryExtension(d, &event, &error) ? XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d)) : nullptr;
  const int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  for (int c = 0; res != nullptr && c < res->ncrtc && rate == 0; c++) {
    XRRCrtcInfo *crtc = XRRGetCrtcInfo(d, res, res->crtcs[c]);
    if (crtc == nullptr) continue;
    const bool holds = crtc->mode != 0 && cx >= crtc->x && cy >= crtc->y &&
                       cx < crtc->x + static_cast<int>(crtc->width) &&
                       cy < crtc->y + static_cast<int>(crtc->height);
    for (int m = 0; holds && m < res->nmode; m++) {
      const XRRModeInfo &mode = res->modes[m];
      if (mode.id == crtc->mode && mode.hTotal > 0 && mode.vTotal > 0)
        rate = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
    }
    XRRFreeCrtcInfo(crtc);
  }
  if (res != nullptr) XRRFreeScreenResources(res);
  XCloseDisplay(d);
  return rate;
}

void flush_display() {
  if (system_driver == nullptr || system_driver->id != SYSTEM_XWINDOWS || _xwin.display == nullptr) return;
  XLOCK();
  XFlush(_xwin.display);
  XUNLOCK();
}

namespace {

// The game's class, names, process, machine and icons on the managed window.
void set_identity(Display *d, Window w) {
  const char title[] = "RED KORA";
  XStoreName(d, w, title);
  XChangeProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(title), static_cast<int>(std::strlen(title)));
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&pid), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char *hosts[] = {host};
    XTextProperty machine;
    if (XStringListToTextProperty(hosts, 1, &machine)) {
      XSetWMClientMachine(d, w, &machine);
      XFree(machine.value);
    }
  }
  XChangeProperty(d, w, atom(d, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(redkora_net_wm_icon), redkora_net_wm_icon_length);
  char res_name[] = "redkora", res_class[] = "RedKora";
  XClassHint hint = {res_name, res_class};
  XSetClassHint(d, w, &hint);
}

// What the next map of the window carries.
window_plan plan = {{0, 0, 0, 0}, 0, 0, false};
bool planned = false;

// Whether the library's copies of its screen reach the window; written
// under the library's X lock, read by its input thread under it.
std::atomic<bool> painting_held{true};
void (*library_redrawer)(int, int, int, int) = nullptr;

// Where the library paints its screen on the window (at each update and on
// every Expose): nothing while held, the window's black background showing.
void game_redrawer(int x, int y, int w, int h) {
  if (!painting_held && library_redrawer != nullptr) library_redrawer(x, y, w, h);
}

// Xlib's own XSetWMNormalHints, past the game's version below.
void set_size_hints(Display *d, Window w, XSizeHints *hints) {
  using Real = void (*)(Display *, Window, XSizeHints *);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XSetWMNormalHints"));
  if (real != nullptr) real(d, w, hints);
}

// The window's size hints for a box: its place as the program's, and a
// fixed size for a window or a free one for full screen.
void hint_box(Display *d, Window w, const monitor_box &box, bool fixed_size) {
  XSizeHints *hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = USPosition | PPosition;
  hints->x = box.x;
  hints->y = box.y;
  if (fixed_size) {
    hints->flags |= PMinSize | PMaxSize | PBaseSize;
    hints->min_width = hints->max_width = hints->base_width = box.w;
    hints->min_height = hints->max_height = hints->base_height = box.h;
  }
  set_size_hints(d, w, hints);
  XFree(hints);
}

void set_full_state(Display *d, Window w, bool full) {
  const Atom state = atom(d, "_NET_WM_STATE");
  if (full) {
    const unsigned long value = atom(d, "_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&value), 1);
  } else {
    XDeleteProperty(d, w, state);
  }
}

// The planned place and full-screen state on the withdrawn window. A
// withdrawn window states its own EWMH state; the window manager reads it
// when the window is mapped.
void apply_plan(Display *d, Window w) {
  if (!planned) return;
  XMoveWindow(d, w, plan.box.x, plan.box.y);
  set_full_state(d, w, plan.full);
}

// The library's own defaults for a window about to be mapped (its title,
// class and WM hints), which the game's hook extends.
void (*library_defaults)() = nullptr;

// Runs where the library sets a window's defaults: when it creates the
// window and after each mode's unmap, so always before the next map.
void game_defaults() {
  if (library_defaults != nullptr) library_defaults();
  const Window w = _xwin.wm_window;
  if (w == 0) return;
  set_identity(_xwin.display, w);
  apply_plan(_xwin.display, w);
}

// A connection of the game's own that hears the managed window's changes
// of size and state, so that the library's input thread need not.
struct Watch {
  Display *display = nullptr;
  Window window = 0;
  int w = 0, h = 0;
  bool full = false;
  bool fresh = true;
};
Watch watch;

void read_window(Watch &v) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(v.display, v.window, &root, &x, &y, &w, &h, &border, &depth)) {
    v.w = static_cast<int>(w);
    v.h = static_cast<int>(h);
  }
  v.full = false;
  const Atom full = atom(v.display, "_NET_WM_STATE_FULLSCREEN");
  for (unsigned long a : property(v.display, v.window, atom(v.display, "_NET_WM_STATE"), XA_ATOM))
    v.full = v.full || a == full;
}

}  // namespace

// The library writes the managed window's size hints just before it maps it,
// without a position, and sized as its whole screen bitmap. That window gets
// the planned place, size and (for full screen) a free size instead, and the
// library's drawing window stands where the plan says inside it.
extern "C" void XSetWMNormalHints(Display *d, Window w, XSizeHints *hints) {
  if (hints == nullptr || !planned || w == 0 || w != _xwin.wm_window) {
    set_size_hints(d, w, hints);
    return;
  }
  hint_box(d, w, plan.box, !plan.full);
  XResizeWindow(d, w, static_cast<unsigned>(plan.box.w), static_cast<unsigned>(plan.box.h));
  if (_xwin.window != 0) XMoveWindow(d, _xwin.window, plan.inner_x, plan.inner_y);
}

void name_window_before_maps() {
  xwin_set_window_name("redkora", "RedKora");
  if (library_defaults == nullptr) {
    library_defaults = _xwin_window_defaultor;
    _xwin_window_defaultor = game_defaults;
  }
  if (library_redrawer == nullptr) {
    library_redrawer = _xwin_window_redrawer;
    _xwin_window_redrawer = game_redrawer;
  }
}

void plan_window(const window_plan &next) {
  plan = next;
  planned = true;
  painting_held = true;
  watch.fresh = true;
  const Window w = managed_window();
  if (w == 0) return;
  // The library's first mode maps the window without unmapping it first, so
  // the withdrawn window takes the plan now; a later mode's unmap runs the
  // hook again.
  XLOCK();
  XWindowAttributes a;
  if (XGetWindowAttributes(_xwin.display, w, &a) && a.map_state == IsUnmapped) apply_plan(_xwin.display, w);
  XUNLOCK();
}

void hold_painting(bool held) {
  if (managed_window() == 0) {
    painting_held = held;
    return;
  }
  XLOCK();
  painting_held = held;
  XUNLOCK();
}

void name_window() {
  const Window w = managed_window();
  if (w == 0) return;
  XLOCK();
  set_identity(_xwin.display, w);
  XFlush(_xwin.display);
  XUNLOCK();
}

void place_window(const monitor_box &box) {
  const Window w = managed_window();
  if (w == 0) return;
  XLOCK();
  Display *d = _xwin.display;
  // Asked for by the program, so that the window manager keeps it there.
  XSizeHints *hints = XAllocSizeHints();
  long supplied = 0;
  if (hints != nullptr) {
    XGetWMNormalHints(d, w, hints, &supplied);
    hints->flags |= USPosition | PPosition;
    hints->x = box.x;
    hints->y = box.y;
    set_size_hints(d, w, hints);
    XFree(hints);
  }
  XMoveWindow(d, w, box.x, box.y);
  XFlush(d);
  XUNLOCK();
}

void ask_full_screen(bool on) {
  const Window w = managed_window();
  if (w == 0) return;
  const bool manager = full_screen_manager();
  XLOCK();
  Display *d = _xwin.display;
  if (!manager) {
    set_full_state(d, w, on);
  } else {
    if (on) {
      // A window of fixed size may not be made full screen: the size goes free.
      XSizeHints *hints = XAllocSizeHints();
      long supplied = 0;
      if (hints != nullptr) {
        XGetWMNormalHints(d, w, hints, &supplied);
        hints->flags &= ~(PMinSize | PMaxSize | PBaseSize);
        set_size_hints(d, w, hints);
        XFree(hints);
      }
    }
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(d, "_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // add, remove
    e.xclient.data.l[1] = static_cast<long>(atom(d, "_NET_WM_STATE_FULLSCREEN"));
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  XFlush(d);
  XUNLOCK();
}

void reshape_window(const monitor_box &box, bool fixed_size) {
  const Window w = managed_window();
  if (w == 0) return;
  XLOCK();
  Display *d = _xwin.display;
  hint_box(d, w, box, fixed_size);
  XMoveResizeWindow(d, w, box.x, box.y, static_cast<unsigned>(box.w), static_cast<unsigned>(box.h));
  XFlush(d);
  XUNLOCK();
}

void move_drawing(int x, int y) {
  if (managed_window() == 0 || _xwin.window == 0) return;
  XLOCK();
  XMoveWindow(_xwin.display, _xwin.window, x, y);
  XMapWindow(_xwin.display, _xwin.window);
  XFlush(_xwin.display);
  XUNLOCK();
}

void hide_drawing() {
  if (managed_window() == 0 || _xwin.window == 0) return;
  XLOCK();
  XUnmapWindow(_xwin.display, _xwin.window);
  XFlush(_xwin.display);
  XUNLOCK();
}

bool window_state(int &w, int &h, bool &full) {
  const Window window = managed_window();
  if (window == 0) return false;
  if (watch.display == nullptr) watch.display = XOpenDisplay(nullptr);
  if (watch.display == nullptr) return false;
  bool changed = watch.fresh;
  if (watch.window != window) {
    watch.window = window;
    XSelectInput(watch.display, window, StructureNotifyMask | PropertyChangeMask);
    changed = true;
  }
  const Atom state = atom(watch.display, "_NET_WM_STATE");
  while (XPending(watch.display) > 0) {
    XEvent e;
    XNextEvent(watch.display, &e);
    if (e.type == ConfigureNotify || (e.type == PropertyNotify && e.xproperty.atom == state)) changed = true;
  }
  if (changed) {
    const int was_w = watch.w, was_h = watch.h;
    const bool was_full = watch.full;
    read_window(watch);
    changed = watch.fresh || watch.w != was_w || watch.h != was_h || watch.full != was_full;
    watch.fresh = false;
  }
  w = watch.w;
  h = watch.h;
  full = watch.full;
  return changed;
}

void show_pointer(bool shown) {
  if (managed_window() == 0 || _xwin.window == 0) return;
  XLOCK();
  // The library hides the pointer over its window; in a window a desktop
  // user keeps theirs, in full screen it stays hidden.
  if (shown)
    XUndefineCursor(_xwin.display, _xwin.window);
  else if (_xwin.cursor != None)
    XDefineCursor(_xwin.display, _xwin.window, _xwin.cursor);
  XFlush(_xwin.display);
  XUNLOCK();
}

void forget_window() {
  if (watch.display != nullptr) XCloseDisplay(watch.display);
  watch = Watch{};
}
