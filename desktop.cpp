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
struct Plan {
  bool set = false;
  monitor_box box = {0, 0, 0, 0};
  bool full = false;
};
Plan plan;

// The planned place and full-screen state on the withdrawn window. A
// withdrawn window states its own EWMH state; the window manager reads it
// when the window is mapped.
void apply_plan(Display *d, Window w) {
  if (!plan.set) return;
  XMoveWindow(d, w, plan.box.x, plan.box.y);
  const Atom state = atom(d, "_NET_WM_STATE");
  if (plan.full) {
    const unsigned long full = atom(d, "_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&full),
                    1);
  } else {
    XDeleteProperty(d, w, state);
  }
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

}  // namespace

// The library writes the managed window's size hints just before it maps it,
// and without a position, so that a window manager would place the window
// where it likes and the game's move would come as a jump. The hints of that
// window get the planned place (and, for full screen, a free size) added.
extern "C" void XSetWMNormalHints(Display *d, Window w, XSizeHints *hints) {
  using Real = void (*)(Display *, Window, XSizeHints *);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XSetWMNormalHints"));
  if (real == nullptr) return;
  if (hints == nullptr || !plan.set || w == 0 || w != _xwin.wm_window) {
    real(d, w, hints);
    return;
  }
  XSizeHints planned = *hints;
  planned.flags |= USPosition | PPosition;
  planned.x = plan.box.x;
  planned.y = plan.box.y;
  if (plan.full) planned.flags &= ~(PMinSize | PMaxSize);
  real(d, w, &planned);
}

void name_window_before_maps() {
  xwin_set_window_name("redkora", "RedKora");
  if (library_defaults == nullptr) {
    library_defaults = _xwin_window_defaultor;
    _xwin_window_defaultor = game_defaults;
  }
}

void plan_window(const monitor_box &box, bool full) {
  plan = {true, box, full};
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
  XWindowAttributes a;
  if (XGetWindowAttributes(d, _xwin.window, &a)) {
    const int x = box.x, y = box.y;
    // Asked for by the program, so that the window manager keeps it there.
    XSizeHints *hints = XAllocSizeHints();
    long supplied = 0;
    if (hints != nullptr) {
      XGetWMNormalHints(d, w, hints, &supplied);
      hints->flags |= USPosition | PPosition;
      hints->x = x;
      hints->y = y;
      XSetWMNormalHints(d, w, hints);
      XFree(hints);
    }
    XMoveWindow(d, w, x, y);
    XFlush(d);
  }
  XUNLOCK();
}

void ask_full_screen(bool on) {
  const Window w = managed_window();
  if (w == 0) return;
  XLOCK();
  Display *d = _xwin.display;
  if (on) {
    // A window of fixed size may not be made full screen: the size stays free.
    XSizeHints *hints = XAllocSizeHints();
    long supplied = 0;
    if (hints != nullptr) {
      XGetWMNormalHints(d, w, hints, &supplied);
      hints->flags &= ~(PMinSize | PMaxSize);
      XSetWMNormalHints(d, w, hints);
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
  XFlush(d);
  XUNLOCK();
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
