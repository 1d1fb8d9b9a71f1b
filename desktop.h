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
// Whether a window manager runs that takes the EWMH full-screen state.
bool full_screen_manager();

// For the library's managed window, after each mode is set:
void name_window();                         // its class, names, process, machine and icons
void place_window(const monitor_box &box);  // at the monitor's top left, whole on it
void ask_full_screen(bool on);              // the window manager's full-screen state

#endif
