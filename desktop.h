#ifndef REDKORA_DESKTOP_H
#define REDKORA_DESKTOP_H

// The X desktop around the library's window: the monitors, the window
// manager's full screen, and the window's name, icon and place. Without X,
// or with another of the library's drivers, each does nothing. It knows
// nothing of the game.

struct monitor_box {
  int x, y, w, h;
};

// The monitor that holds the point (px, py), else the primary one (-1 for
// none), else the first; -1 for an empty list.
int choose_monitor(const monitor_box *boxes, int count, int primary, int px, int py);
// The monitor the game starts on, the one holding the pointer: from RandR's
// monitor list, Xinerama's, or the whole screen; false without X.
bool starting_monitor(monitor_box &box);
// The monitor that holds the centre of the game's window now, from the list
// as it is now, and where the window stands (its frame's top left); false
// without a window that shows.
bool window_monitor(monitor_box &box, int &x, int &y);
// Whether a window manager runs that takes the EWMH full-screen state.
bool full_screen_manager();

// The refresh rate of the monitor that holds the box's centre, in Hz, from
// RandR's current mode; 0 when it cannot be known.
double refresh_rate(const monitor_box &box);
// Sends what the library queued for the X server now, rather than at its
// input thread's next round (every 10 ms).
void flush_display();

// Before the library starts: from its first map on, and before every later
// one, the window carries the game's class, names, process, machine and
// icons, and the place and full-screen state that plan_window() asked for.
void name_window_before_maps();
// Where the window's next map puts it (the monitor's top left) and whether
// it opens full screen; called before each mode is set.
void plan_window(const monitor_box &box, bool full);

// For the library's managed window, after each mode is set:
void name_window();                         // its class, names, process, machine and icons
void place_window(const monitor_box &box);  // at the monitor's top left, whole on it
void ask_full_screen(bool on);              // the window manager's full-screen state
void show_pointer(bool shown);              // the desktop's pointer over the picture, or none

#endif
