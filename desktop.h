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
// The room a window has on the monitor: the monitor's part of the work area
// (without docks and panels), less the window manager's frame around the
// window. x, y: where the frame's top left goes; w, h: the most the window
// itself may take. The whole monitor without a window manager.
monitor_box window_room(const monitor_box &monitor);

// The refresh rate of the monitor that holds the box's centre, in Hz, from
// RandR's current mode; 0 when it cannot be known.
double refresh_rate(const monitor_box &box);
// Sends what the library queued for the X server now, rather than at its
// input thread's next round (every 10 ms).
void flush_display();

// Before the library starts: from its first map on, and before every later
// one, the window carries the game's class, names, process, machine and
// icons, and the place, size and full-screen state that plan_window() asked
// for; and the library paints nothing on it while painting is held.
void name_window_before_maps();

// What the next map of the window carries: its frame's place and its size
// (box), where the library's drawing window (the whole screen bitmap, which
// may be larger) stands inside it, and whether it opens full screen. Called
// before each mode is set; holds painting until hold_painting(false).
struct window_plan {
  monitor_box box;
  int inner_x, inner_y;
  bool full;
};
void plan_window(const window_plan &plan);
// While held, the library's copies of its screen to the window are dropped:
// its image of a new mode is not drawn yet, and the window stays black.
void hold_painting(bool held);

// For the library's managed window, after each mode is set:
void name_window();                         // its class, names, process, machine and icons
void place_window(const monitor_box &box);  // at the monitor's top left, whole on it
// Asks for the full-screen state: of the window manager, or set on the
// window itself without one (nobody else then sizes it).
void ask_full_screen(bool on);
// Moves and sizes the window: a fixed size for a window, a free one for full screen.
void reshape_window(const monitor_box &box, bool fixed_size);
// Where the library's drawing window stands inside the managed one; it
// shows from then on. Hidden, the managed window's black background shows.
void move_drawing(int x, int y);
void hide_drawing();
// The managed window's size now, and whether it is full screen (as the
// window manager or ask_full_screen() set it); true when either changed
// since the last call, and on the first call after a mode is set.
bool window_state(int &w, int &h, bool &full);
void show_pointer(bool shown);  // the desktop's pointer over the picture, or none
void forget_window();           // before the library closes: what watched the window goes

#endif
