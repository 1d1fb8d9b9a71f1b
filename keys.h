#ifndef REDKORA_KEYS_H
#define REDKORA_KEYS_H

// The keys as the game takes them, from the library's low-level keyboard
// callback: every press acts once, even when it was let go again before the
// cycle looked; a key held for KEY_REPEAT_DELAY ms acts in every cycle from
// then on; a press of a key still held (the X server's auto-repeat) adds
// nothing. Also the window's close button and F11's request. It knows
// nothing of the game and calls nothing of it.

#include <allegro.h>

constexpr long KEY_REPEAT_DELAY = 250;

struct key_event {
  int scancode;
  int pressed;  // 1 down, 0 let go
  long ms;      // when, on a clock of its own
};
struct key_hold {
  int down;     // held after the last event
  long since;   // when it went down
  int presses;  // presses not yet acted on
};

// Takes the events since the last cycle into `holds` and sets acts[k] for
// every key that acts in the cycle at `now`.
void keys_acting(key_hold holds[KEY_MAX], const key_event *events, int count, long now, int acts[KEY_MAX]);

// The library's low-level keyboard callback: a scancode, with 0x80 when let go.
void note_key(int code);

// Hooks note_key into the library; once, after install_keyboard().
void install_key_events();
// The keys that act in this cycle (see keys_acting).
void take_keys(int acts[KEY_MAX]);
// Presses made while the keys were taken elsewhere (the intro, the name
// entry) do not act in the game; a key still held acts once, then repeats.
void forget_presses();
// Waits up to `ms` milliseconds; a new press ends the wait at once.
void pause_for_keys(int ms);

// The final wait: from watch_new_key() on, whether a key has been pressed
// anew. A key held since before (ESC, that ended the game) counts only once
// it has been let go and pressed again; its auto-repeats do not.
void watch_new_key();
int new_key_pressed();

// The window's close button, noted from any thread; close_pressed() says
// whether it has been pressed.
void note_close();
int close_pressed();

// How many presses the callback has noted so far (repeats not counted): a
// frame that follows a new one is shown at once.
unsigned presses_noted();

// F11, noted by the callback wherever the game is; 1 once for each press.
int take_full_screen_request();

#endif
