#include "desktop.h"

#define ALLEGRO_NO_CLEAR_BITMAP_ALIAS
#include <allegro.h>

// The library's X state (_xwin: the display, the managed window) and its lock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <xalleg.h>
#pragma GCC diagnostic pop

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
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

bool starting_monitor(monitor_box &box) {
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  std::vector<monitor_box> boxes;
  int primary = -1;
  if (!randr_monitors(d, boxes, primary) && !xinerama_screens(d, boxes)) {
    const int s = DefaultScreen(d);
    boxes.push_back({0, 0, DisplayWidth(d, s), DisplayHeight(d, s)});
  }
  Window root_back = 0, child = 0;
  int px = INT_MIN, py = INT_MIN, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &px, &py, &wx, &wy, &mask))
    px = py = INT_MIN;
  box = boxes[choose_monitor(boxes.data(), static_cast<int>(boxes.size()), primary, px, py)];
  XCloseDisplay(d);
  return true;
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

void name_window() {
  const Window w = managed_window();
  if (w == 0) return;
  XLOCK();
  Display *d = _xwin.display;
  const char title[] = "RED KORA";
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
  // The class last: whoever finds the window by it finds the rest set too.
  char res_name[] = "redkora", res_class[] = "RedKora";
  XClassHint hint = {res_name, res_class};
  XSetClassHint(d, w, &hint);
  XFlush(d);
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
