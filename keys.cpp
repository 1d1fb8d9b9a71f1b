#include "keys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

namespace {

// The callback runs on the library's input thread and the game reads: a
// ring of events, one writer and one reader. When it fills up (during the
// name entry or the intro, which read the key buffer instead), the events
// it holds are dropped and the key table stands in for them.
constexpr unsigned KEY_QUEUE = 256;
key_event key_queue[KEY_QUEUE];
std::atomic<unsigned> queue_written{0}, queue_read{0};
std::atomic<bool> queue_overflowed{false};
// The callback's own view, to tell a repeat from a press; read by the
// final wait on the game's thread.
std::atomic<bool> callback_held[KEY_MAX];
// When each key was last let go, in ms. The library lets a repeat through
// as a release and a press when its two halves reach it in two reads of
// the X connection; a press that follows its release this soon is that.
std::atomic<long> released_at[KEY_MAX];
constexpr long SPLIT_REPEAT_MS = 50;
int press_signal = -1;  // an eventfd: a new press ends the cycle's pause

key_hold holds[KEY_MAX];

std::atomic<int> close_presses{0};
std::atomic<bool> full_screen_asked{false};
std::atomic<unsigned> press_count{0};

bool held_at_watch[KEY_MAX];  // the final wait: keys held when it began

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// F11 switches the screen, wherever the game is: it is no key of the name,
// of the intro or of the final wait, so it never reaches the key buffer.
// The library drops a key only when both its character and its scancode
// come back as 0.
int buffered_key(int character, int *scancode) {
  if (*scancode != KEY_F11) return character;
  *scancode = 0;
  return 0;
}

}  // namespace

void note_key(int code) {
  const int scancode = code & 0x7f;
  const int pressed = (code & 0x80) == 0;
  if (scancode <= 0 || scancode >= KEY_MAX) return;
  const bool repeat = pressed && callback_held[scancode];
  callback_held[scancode] = pressed;
  if (!pressed) released_at[scancode] = now_ms();
  if (repeat) return;
  if (scancode == KEY_F11 && pressed) full_screen_asked = true;
  const unsigned written = queue_written.load(std::memory_order_relaxed);
  if (written - queue_read.load(std::memory_order_acquire) >= KEY_QUEUE) {
    queue_overflowed = true;
  } else {
    key_queue[written % KEY_QUEUE] = {scancode, pressed, now_ms()};
    queue_written.store(written + 1, std::memory_order_release);
  }
  if (pressed) press_count.fetch_add(1, std::memory_order_relaxed);
  if (pressed && press_signal >= 0) {
    const std::uint64_t one = 1;
    if (write(press_signal, &one, sizeof one) < 0) {
      // Already signalled past its limit: the pause ends all the same.
    }
  }
}

void keys_acting(key_hold holds_now[KEY_MAX], const key_event *events, int count, long now,
                 int acts[KEY_MAX]) {
  for (int i = 0; i < count; i++) {
    key_hold &h = holds_now[events[i].scancode];
    if (!events[i].pressed) {
      h.down = 0;
    } else if (!h.down) {
      h = {1, events[i].ms, h.presses + 1};
    }
  }
  for (int k = 0; k < KEY_MAX; k++) {
    key_hold &h = holds_now[k];
    acts[k] = h.presses > 0 || (h.down && now - h.since >= KEY_REPEAT_DELAY);
    if (h.presses > 0) h.presses--;
  }
}

void install_key_events() {
  press_signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  keyboard_lowlevel_callback = note_key;
  keyboard_ucallback = buffered_key;
}

void take_keys(int acts[KEY_MAX]) {
  if (press_signal >= 0) {
    std::uint64_t count = 0;
    while (read(press_signal, &count, sizeof count) > 0) {
    }
  }
  key_event events[KEY_QUEUE];
  int n = 0;
  const unsigned written = queue_written.load(std::memory_order_acquire);
  for (unsigned at = queue_read.load(std::memory_order_relaxed); at != written; at++)
    events[n++] = key_queue[at % KEY_QUEUE];
  queue_read.store(written, std::memory_order_release);
  const long now = now_ms();
  if (queue_overflowed.exchange(false)) {
    // Events were lost, releases among them: what the ring still holds may
    // be a press whose release never came. The key table alone tells what
    // is held now; what was pressed and let go meanwhile is gone.
    for (int k = 0; k < KEY_MAX; k++) holds[k] = {key[k] != 0, now, 0};
    n = 0;
  }
  keys_acting(holds, events, n, now, acts);
  // A release the ring never saw (the window lost the focus and the library
  // let its keys go without telling the callback) must not leave a key
  // repeating for ever.
  bool seen[KEY_MAX] = {};
  for (int i = 0; i < n; i++) seen[events[i].scancode] = true;
  for (int k = 0; k < KEY_MAX; k++)
    if (holds[k].down && key[k] == 0 && !seen[k]) holds[k].down = 0;
}

void forget_presses() {
  int acts[KEY_MAX];
  take_keys(acts);
  for (key_hold &h : holds) h.presses = h.down ? 1 : 0;
}

void pause_for_keys(int ms) {
  if (press_signal < 0) {
    rest(ms);
    return;
  }
  const long end = now_ms() + ms;
  for (long left = ms; left > 0; left = end - now_ms()) {
    pollfd wait = {press_signal, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX)) > 0) return;
  }
}

namespace {

// Held as the player holds it: down, or let go only a moment ago (which may
// be half of a repeat).
bool held_now(int k) {
  return key[k] != 0 || callback_held[k] || now_ms() - released_at[k] < SPLIT_REPEAT_MS;
}

}  // namespace

void watch_new_key() {
  for (int k = 0; k < KEY_MAX; k++) held_at_watch[k] = held_now(k);
  clear_keybuf();
}

int new_key_pressed() {
  // The buffer is read before the releases are: a repeat queued just
  // before its key was let go still finds the key held.
  while (keypressed()) {
    const int scancode = readkey() >> 8;
    if (scancode <= 0 || scancode >= KEY_MAX || !held_at_watch[scancode]) return 1;
  }
  for (int k = 0; k < KEY_MAX; k++)
    if (!held_now(k)) held_at_watch[k] = false;
  return 0;
}

void note_close() { close_presses.fetch_add(1); }
int close_pressed() { return close_presses.load() > 0; }

int take_full_screen_request() { return full_screen_asked.exchange(false) ? 1 : 0; }

unsigned presses_noted() { return press_count.load(std::memory_order_relaxed); }
