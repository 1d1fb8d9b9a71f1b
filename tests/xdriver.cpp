/*
 * Runs the game under test as a child process on an X server of its own, then acts as player and
 * observer through a separate Xlib connection. PrivateDisplay has to be up before an XScreen can
 * connect, and start_game takes the same display name. Input enters at the server through XTest,
 * while results come back as grabbed pixels, window properties and events. Child processes are
 * tracked by pid, and a pid is set to -1 once its process has been reaped, which lets later
 * cleanup calls pass over it. Most waits are polls with a deadline, so a silent process delays a
 * test instead of blocking it.
 */
#include "xdriver.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

// Read by spawn at each start, so assigning another path affects the games started afterwards.
std::string game_binary = GAME_BINARY;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Returns the new directory's path, or an empty string when the directory or the link cannot be
// made.
std::string make_work_dir(bool with_data) {
  char pattern[] = "/tmp/redkora-e2e-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern must be a writable array and holds the final
  // path afterwards.
  if (mkdtemp(pattern) == nullptr) return "";
  const std::string dir = pattern;
  if (with_data) {
    const std::string target = std::string(SOURCE_DIR) + "/data";
    // The game is started with this directory as its current one, so the link makes a relative
    // "data" path lead to the source tree.
    if (symlink(target.c_str(), (dir + "/data").c_str()) != 0) return "";
  }
  return dir;
}

namespace {

// Returns in the parent without waiting for the program to load: a positive pid, or -1 when fork
// failed. The display has three cases: null removes DISPLAY, an empty string keeps the inherited
// value, and other text replaces it.
pid_t spawn(const std::vector<std::string> &args, const std::string &dir, const std::string &out,
            const char *display, const std::vector<std::string> &launcher = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // _exit rather than exit, because the child holds copies of the parent's unflushed streams and
  // exit handlers, which must not run twice. A failure to start therefore shows up as status 127,
  // as in a shell.
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, STDOUT_FILENO);
  const int err = open((out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(err, STDERR_FILENO);  // the libraries' own complaints
  if (display == nullptr)
    unsetenv("DISPLAY");
  else if (display[0] != '\0')
    setenv("DISPLAY", display, 1);
  // The launcher's words come first and the game becomes their argument: launcher {"nice"} with
  // args {"-nointro"} runs nice, the game's path, -nointro. With no launcher the game itself is
  // argv[0].
  std::vector<char *> argv;
  for (const std::string &a : launcher) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(const_cast<char *>(game_binary.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  // execvp finds the end of the list by this null pointer. The strings behind the other pointers
  // belong to the caller's vectors and live until the exec replaces the process.
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

// Only starts the process: the caller still has to wait for a window or a frame, and to end the
// run with wait_game. An empty display string leaves the inherited DISPLAY in force.
GameRun start_game(const std::vector<std::string> &args, const std::string &dir, const std::string &display,
                   const std::vector<std::string> &launcher) {
  GameRun run;
  run.dir = dir;
  run.output = dir + "/stdout.txt";
  run.pid = spawn(args, dir, run.output, display.c_str(), launcher);
  return run;
}

PrivateDisplay::PrivateDisplay(int width, int height) {
  // The form Xvfb expects for a screen: 320 by 240 becomes "320x240x24", the last part being the
  // colour depth.
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // A random number, not the lowest free one: a server that is just going
  // away elsewhere can still be taking its socket with it. -noreset: the
  // server would otherwise reset, refusing clients for a moment, each time
  // its last client (a game, a probe) leaves.
  std::mt19937 random(static_cast<unsigned>(getpid()) * 7919u +
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // After ten failed attempts name is still empty, which is how a failed start can be told from a
  // running server.
  for (int attempt = 0; attempt < 10 && name.empty(); attempt++) {
    // Gives display numbers from 100 to 30099, clear of the low ones that desktop sessions use.
    const int number = 100 + static_cast<int>(random() % 30000);
    // An X server keeps this lock file while it holds the number. Skipping a taken one uses up an
    // attempt.
    if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
    const std::string display = ":" + std::to_string(number);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
             nullptr);
      _exit(127);
    }
    // Ready when a client gets in; gone if the server gave up (the number was taken).
    for (int wait = 0; wait < 250; wait++) {
      // This call also reaps the server, so pid_ must be cleared here: the kernel may give the
      // number to another process, and kill_now would then signal it.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      // A completed connection proves more than an existing socket would. With 250 rounds of 20 ms
      // the server has about five seconds to answer.
      if (Display *probe = XOpenDisplay(display.c_str())) {
        XCloseDisplay(probe);
        name = display;
        break;
      }
      sleep_ms(20);
    }
    // A server that is alive but never answered is removed before the next number is tried, so
    // pid_ never has to stand for two servers.
    if (name.empty()) kill_now();
  }
}

// Ends the server without giving it time to clean up. Clearing pid_ makes a second call, and the
// destructor after it, do nothing.
void PrivateDisplay::kill_now() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

namespace {

// Ends a helper (the X server, the window manager): asked first, killed when
// it has not gone within two seconds, so that a stuck one never hangs a test.
void end_helper(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; i++) {
    // A successful waitpid also removes the zombie, so nothing is left to collect when the helper
    // obeys.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    sleep_ms(20);
  }
  kill(pid, SIGKILL);
  // Can block without a limit of its own, since SIGKILL cannot be caught or ignored.
  waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateDisplay::~PrivateDisplay() {
  if (pid_ > 0) end_helper(pid_);
}

// Returns the exit status, or 128 plus the signal number when a signal ended the game, or -1 when
// it had to be killed here or there was none to wait for. A limit of 0 skips the polling and kills
// at once, which suits a teardown.
int wait_game(GameRun &run, double seconds) {
  if (run.pid <= 0) return -1;  // not started, or already seen to end
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
      run.pid = -1;
      // A game that calls exit(3) gives 3; one ended by SIGSEGV, signal 11 on Linux, gives 139.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    sleep_ms(20);
  }
  kill(run.pid, SIGKILL);
  // Reaps the killed process. The status is dropped, so running out of time is reported as -1 even
  // if the game ended just before the kill.
  waitpid(run.pid, &status, 0);
  run.pid = -1;
  return -1;
}

// Looks once without waiting: the text is empty while the game runs or when its end was already
// collected. Reporting an end uses up the status, so wait_game returns -1 afterwards.
std::string how_it_ended(GameRun &run) {
  int status = 0;
  if (run.pid <= 0 || waitpid(run.pid, &status, WNOHANG) != run.pid) return "";
  run.pid = -1;
  const std::string how = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
  return "ended with " + how + "; it printed \"" + read_file(run.output) + "\" and on stderr \"" +
         read_file(run.output + ".err") + "\"";
}

std::string read_file(const std::string &path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
  // keeps each byte as written.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// For runs that should finish by themselves: they get 20 seconds and are then killed, with -1 as
// the result. The display goes to spawn as a pointer, so null can be used to run the game with no
// DISPLAY at all.
int run_to_end(const std::vector<std::string> &args, std::string &out, const char *display) {
  const std::string dir = make_work_dir();
  GameRun run;
  run.dir = dir;
  run.output = dir + "/stdout.txt";
  run.pid = spawn(args, dir, run.output, display);
  const int status = wait_game(run, 20);
  // Has to come before the directory is removed, since the output file lies inside it.
  out = read_file(run.output);
  std::system(("rm -rf " + dir).c_str());
  return status;
}

namespace {

// Windows come and go while a test reads them: a request on one that has
// just gone fails, and the caller sees the failed call. Xlib's own handler
// would end the test's process.
int ignore_error(Display *, XErrorEvent *) { return 0; }

}  // namespace

XScreen::XScreen(const std::string &display) {
  // The handler is set for the whole process, not for this connection, so it covers the other
  // XScreen objects too.
  XSetErrorHandler(ignore_error);
  display_ = XOpenDisplay(display.c_str());
  // libXtst makes its process-wide extension record on first use without a
  // lock; tests whose threads each drive a display of their own would race
  // there (and leak the loser's record), so the first use is taken here, one
  // thread at a time.
  static std::mutex first_use;
  if (display_ != nullptr) {
    const std::lock_guard<std::mutex> lock(first_use);
    int event = 0, error = 0, major = 0, minor = 0;
    // Called for its side effect on the library; the numbers it fills in are not needed.
    XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
}

XScreen::~XScreen() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// A keysym the keymap lacks (a letter of another layout) is bound to a
// keycode that has none, as a layout with that key would have it.
static KeyCode keycode_for(Display *d, const char *keysym) {
  // Takes the names without their XK_ prefix, such as "Return" or "space". An unknown name gives
  // NoSymbol, and the function then returns 0 without touching the keymap.
  KeySym sym = XStringToKeysym(keysym);
  KeyCode code = XKeysymToKeycode(d, sym);
  if (code != 0 || sym == NoSymbol) return code;
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  // The table has one row of per keysyms for each keycode. With low 8 and per 7, keycode 10 starts
  // at index (10 - 8) * 7 = 14.
  KeySym *map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  // Searches from the top and stops at the first keycode whose whole row is empty, so no existing
  // key loses its meaning.
  for (int k = high; k >= low && code == 0; k--) {
    bool unused = true;
    for (int i = 0; i < per; i++) unused = unused && map[(k - low) * per + i] == NoSymbol;
    if (unused) code = static_cast<KeyCode>(k);
  }
  XFree(map);
  if (code == 0) return 0;
  // The same symbol fills the plain and the shifted place, so the key gives it with or without
  // Shift.
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(d, code, 2, both, 1);
  XSync(d, False);
  sleep_ms(50);  // the game's connection sees the new mapping
  return code;
}

static void send_key(Display *d, const char *keysym, bool down) {
  const KeyCode code = keycode_for(d, keysym);
  // The last argument is a delay in milliseconds, and CurrentTime is 0, so the event happens at
  // once. The server treats it as coming from a real keyboard, auto-repeat included.
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  XFlush(d);
}

void XScreen::key_down(const char *keysym) { send_key(display_, keysym, true); }
void XScreen::key_up(const char *keysym) { send_key(display_, keysym, false); }

// Blocks for hold_ms plus 30 ms. The pause after the release keeps two taps in a row from running
// together: tap(key, 200) returns after about 230 ms.
void XScreen::tap(const char *keysym, int hold_ms) {
  key_down(keysym);
  sleep_ms(hold_ms);
  key_up(keysym);
  sleep_ms(30);
}

// Sets the server's own repeat for the core keyboard: 660 and 40 mean a first repeat after 660 ms,
// then 25 a second.
void XScreen::auto_repeat(int delay_ms, int interval_ms) {
  XAutoRepeatOn(display_);
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, static_cast<unsigned>(delay_ms),
                       static_cast<unsigned>(interval_ms));
  // Waits until the server has handled the request, so a key pressed right after this already
  // follows the new rate.
  XSync(display_, False);
}

void XScreen::sync() { XSync(display_, False); }

unsigned long XScreen::root() const { return DefaultRootWindow(display_); }

namespace {

// Any property of a window: its type, format and raw data.
bool read_property(Display *d, Window w, const char *name, Atom &type, int &format,
                   std::vector<unsigned char> &raw, unsigned long &items) {
  unsigned long left = 0;
  unsigned char *data = nullptr;
  const Atom property = XInternAtom(d, name, False);
  // The length counts 32-bit units, so up to 4 MiB are fetched. A property that does not exist
  // still returns Success but leaves data null, hence the second test; an existing empty one
  // succeeds with zero items.
  if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &items, &left,
                         &data) != Success ||
      data == nullptr)
    return false;
  // Xlib stores format 32 as an array of long, which takes 8 bytes on 64-bit Linux: three items
  // fill 24 bytes there, not 12.
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  raw.assign(data, data + items * unit);
  XFree(data);
  return true;
}

}  // namespace

// An absent property, one of another format and an empty list all give an empty vector.
std::vector<unsigned long> XScreen::items(unsigned long window, const char *property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> raw;
  std::vector<unsigned long> out;
  if (!read_property(display_, window, property, type, format, raw, count) || format != 32) return out;
  // Xlib hands 32-bit items over as longs, sign-extended.
  const unsigned long *values = reinterpret_cast<const unsigned long *>(raw.data());
  // On a 64-bit system the value 0xff000000 arrives as 0xffffffffff000000; the mask restores it,
  // so it compares equal to a 32-bit constant.
  for (unsigned long i = 0; i < count; i++) out.push_back(values[i] & 0xffffffffUL);
  return out;
}

// The length comes from the property, not from a terminator, so zero bytes inside survive.
// WM_CLASS, for one, holds two strings, each followed by a zero byte.
std::string XScreen::bytes(unsigned long window, const char *property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> raw;
  if (!read_property(display_, window, property, type, format, raw, count) || format != 8) return "";
  return {raw.begin(), raw.end()};
}

std::string XScreen::atom_name(unsigned long atom) {
  char *name = XGetAtomName(display_, atom);
  std::string out = name != nullptr ? name : "";
  if (name != nullptr) XFree(name);
  return out;
}

// Judges by the cursor's image: the top byte of each pixel is its alpha, so a cursor made only of
// transparent pixels counts as hidden. It does not tell where the pointer is.
bool XScreen::pointer_visible() {
  XFixesCursorImage *image = XFixesGetCursorImage(display_);
  if (image == nullptr) return false;
  bool visible = false;
  for (int i = 0; i < image->width * image->height && !visible; i++) visible = (image->pixels[i] >> 24) != 0;
  XFree(image);
  return visible;
}

// Must be called before the window of interest appears, because the server reports only what
// happens after the selection. The sync makes sure it is in force on return.
void XScreen::watch_maps() {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

// Handles both cases. With a window manager the client is first reparented into a frame and the
// frame is then mapped; without one the client itself is mapped under the root. The properties
// come from the client either way, but the position is the frame's when there is one. On timeout
// the result is an empty record.
WindowAtMap XScreen::next_map(double seconds) {
  WindowAtMap seen;
  const Window root = DefaultRootWindow(display_);
  Window frame = 0;
  auto read = [&](Window client) {
    seen.window = client;
    seen.wm_class = bytes(client, "WM_CLASS");
    seen.wm_name = bytes(client, "WM_NAME");
    seen.net_wm_name = bytes(client, "_NET_WM_NAME");
    seen.machine = bytes(client, "WM_CLIENT_MACHINE");
    seen.pid = items(client, "_NET_WM_PID");
    seen.icon = items(client, "_NET_WM_ICON");
    seen.state = items(client, "_NET_WM_STATE");
  };
  auto place = [&](Window shown) {
    Window r = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display_, shown, &r, &x, &y, &w, &h, &border, &depth);
    // Turns the window's own corner (0, 0) into root coordinates.
    XTranslateCoordinates(display_, shown, root, 0, 0, &seen.x, &seen.y, &child);
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // XNextEvent would block on an empty queue and the deadline would never be checked.
    if (XPending(display_) == 0) {
      sleep_ms(1);
      continue;
    }
    XEvent e;
    XNextEvent(display_, &e);
    // Only the first reparenting away from the root counts, so a later window cannot replace the
    // client already read.
    if (e.type == ReparentNotify && e.xreparent.parent != root && frame == 0) {
      read(e.xreparent.window);  // the window manager has read it by now
      frame = e.xreparent.parent;
    } else if (e.type == MapNotify && !e.xmap.override_redirect && e.xmap.event == root) {
      if (frame == 0) read(e.xmap.window);
      place(frame != 0 ? frame : e.xmap.window);
      return seen;
    }
  }
  return {};
}

unsigned long XScreen::make_other_window(int x, int y, int w, int h) {
  const Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                         static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0, 0xffffff);
  // A client receives only the events it selected, so key_presses_seen depends on this line and on
  // being called on the same XScreen.
  XSelectInput(display_, win, KeyPressMask);
  XStoreName(display_, win, "another program");
  XMapWindow(display_, win);
  XSync(display_, False);
  return win;
}

// Tests the window manager with a window of its own, which counts as managed once it is in the
// root's _NET_CLIENT_LIST. The window is gone again on return, whatever the result.
bool XScreen::window_manager_takes_windows(double seconds) {
  const Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  bool managed = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!managed && std::chrono::steady_clock::now() < until) {
    // A map asked for again: one that came while openbox was still starting
    // stays unanswered.
    XUnmapWindow(display_, win);
    XMapWindow(display_, win);
    XSync(display_, False);
    // Gives each map request ten looks, about 200 ms, before the outer loop repeats it. The
    // deadline is checked only between these rounds, so the wait can run slightly over.
    for (int i = 0; i < 10 && !managed; i++, sleep_ms(20))
      for (unsigned long w : items(root(), "_NET_CLIENT_LIST")) managed = managed || w == win;
  }
  XDestroyWindow(display_, win);
  XSync(display_, False);
  // Until the window manager has seen the window go, a test could find it.
  for (int i = 0; i < 100; i++, sleep_ms(10)) {
    bool listed = false;
    for (unsigned long w : items(root(), "_NET_CLIENT_LIST")) listed = listed || w == win;
    if (!listed) break;
  }
  return managed;
}

namespace {

// A client message about `window` of the given type, its first two items set.
XEvent client_message(Display *d, Window window, const char *type, long first, long second) {
  // Zeroed first, so the data items not set below go out as 0.
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = first;
  e.xclient.data.l[1] = second;
  return e;
}

}  // namespace

void XScreen::activate(unsigned long window) {
  // As from a pager, which the window manager obeys.
  XEvent e = client_message(display_, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  // Goes to the root window with the two substructure masks, because that is where a window
  // manager listens for such requests.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XSync(display_, False);
}

// Takes the events out of the queue as it counts them, so each call reports the presses since the
// last one. The sync first brings in those the server has already sent.
int XScreen::key_presses_seen(unsigned long window) {
  int presses = 0;
  XEvent e;
  XSync(display_, False);
  while (XCheckTypedWindowEvent(display_, window, KeyPress, &e)) presses++;
  return presses;
}

void XScreen::pointer_to(int x, int y) {
  // Screen -1 stands for the one the pointer is on, and the coordinates are absolute.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

// Tells grab where the game's picture starts on the screen and how many screen pixels wide each of
// its pixels is. It stays in force until the next call.
void XScreen::view(int x, int y, int k) {
  view_x_ = x;
  view_y_ = y;
  view_k_ = k;
}

// Returns w * h colours as 0xRRGGBB, row by row, in the game's own pixels. After view(40, 30, 2),
// grab(10, 5, 1, 1) reads the 2 by 2 block at screen position (60, 40). uniform_ then tells
// whether each block had a single colour.
std::vector<unsigned> XScreen::grab(int x0, int y0, int w, int h) {
  std::vector<unsigned> px(static_cast<std::size_t>(w) * h, 0);
  const int k = view_k_;
  XImage *img = XGetImage(display_, DefaultRootWindow(display_), view_x_ + x0 * k, view_y_ + y0 * k, w * k,
                          h * k, AllPlanes, ZPixmap);
  // A failed read, such as an area reaching outside the screen, gives all black pixels with
  // uniform_ false, so the two together tell it from a picture that is really black.
  uniform_ = img != nullptr;
  if (img == nullptr) return px;
  // Straight from the image's rows when it has 32 bits a pixel, as Xvfb's has.
  const bool direct = img->bits_per_pixel == 32;
  auto at = [&](int x, int y) {
    if (direct)
      return reinterpret_cast<const std::uint32_t *>(img->data + y * img->bytes_per_line)[x] & 0xffffffu;
    return static_cast<unsigned>(XGetPixel(img, x, y)) & 0xffffffu;
  };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The block's top left pixel stands for the whole block; the others are only compared with
      // it, and no longer once one has differed.
      const unsigned p = at(x * k, y * k);
      px[y * w + x] = p;
      for (int j = 0; j < k && uniform_; j++)
        for (int i = 0; i < k && uniform_; i++) uniform_ = at(x * k + i, y * k + j) == p;
    }
  XDestroyImage(img);
  return px;
}

// Walks the window tree with a stack, so windows inside a window manager's frames are found too.
// The root is not listed. Without all, a window that is not viewable is skipped with its children,
// which loses nothing since they cannot be viewable either.
std::vector<WindowBox> XScreen::windows(bool all) {
  std::vector<WindowBox> out;
  std::vector<Window> todo = {DefaultRootWindow(display_)};
  while (!todo.empty()) {
    const Window w = todo.back();
    todo.pop_back();
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // The window may have vanished since it was put on the stack; the walk then goes on with the
    // rest.
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) continue;
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, children[i], &a) && (all || a.map_state == IsViewable)) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
        out.push_back({children[i], x, y, a.width, a.height});
        todo.push_back(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
  }
  return out;
}

WindowBox XScreen::window(const char *name, bool all) {
  for (const WindowBox &b : windows(all)) {
    char *title = nullptr;
    // The title is compared only after XFetchName succeeded, so strcmp never gets a null pointer.
    const bool same = XFetchName(display_, b.id, &title) && std::strcmp(title, name) == 0;
    if (title != nullptr) XFree(title);
    if (same) return b;
  }
  return {};
}

// Without an icon pixmap the vector is empty and w and h are 0.
std::vector<unsigned> XScreen::icon(unsigned long window, int &w, int &h) {
  std::vector<unsigned> px;
  w = h = 0;
  XWMHints *hints = XGetWMHints(display_, window);
  if (hints == nullptr) return px;
  if (hints->flags & IconPixmapHint) {
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display_, hints->icon_pixmap, &root, &x, &y, &width, &height, &border, &depth);
    XImage *img = XGetImage(display_, hints->icon_pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    XImage *mask = (hints->flags & IconMaskHint)
                       ? XGetImage(display_, hints->icon_mask, 0, 0, width, height, 1, XYPixmap)
                       : nullptr;
    if (img != nullptr) {
      w = static_cast<int>(width);
      h = static_cast<int>(height);
      for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
          const bool shown = mask == nullptr || XGetPixel(mask, i, j) != 0;
          // Shown pixels have a zero top byte, so 0xff000000 marks a masked one and cannot be
          // confused with black, which is 0.
          px.push_back(shown ? static_cast<unsigned>(XGetPixel(img, i, j)) & 0xffffff : 0xff000000u);
        }
      XDestroyImage(img);
    }
    if (mask != nullptr) XDestroyImage(mask);
  }
  XFree(hints);
  return px;
}

// Only asks, as a window manager does for the close button: the program gets the message and
// decides itself what to do. With an empty event mask it goes to the client that created the
// window.
void XScreen::press_close_button(unsigned long window) {
  XEvent e = client_message(display_, window, "WM_PROTOCOLS",
                            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False)), CurrentTime);
  XSendEvent(display_, window, False, NoEventMask, &e);
  XFlush(display_);
}

// The header is fixed at 320 by 240, so px must hold exactly 76800 pixels in row order.
void save_ppm(const std::vector<unsigned> &px, const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n320 240\n255\n");
  for (unsigned p : px) {
    // Each cast keeps the low eight bits: 0x123456 is written as the bytes 12, 34, 56.
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// The :: is needed, since the member of the same name would otherwise hide the free function.
void XScreen::save_ppm(const std::string &path) { ::save_ppm(grab(), path); }

WindowManager::WindowManager(const std::string &display, XScreen &x, const std::string &config) {
  std::fflush(nullptr);  // or the child's own streams would write the parent's lines again
  pid_ = fork();
  if (pid_ == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    if (config.empty())
      execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
    else
      execlp("openbox", "openbox", "--sm-disable", "--config-file", config.c_str(),
             static_cast<char *>(nullptr));
    _exit(127);
  }
  // Waits up to about five seconds for the property by which a window manager announces itself on
  // the root window.
  for (int i = 0; i < 250 && !ok_; i++, sleep_ms(20))
    ok_ = !x.items(x.root(), "_NET_SUPPORTING_WM_CHECK").empty();
  // The announcement can come before windows are really handled, so ok_ also requires that a test
  // window was taken.
  ok_ = ok_ && x.window_manager_takes_windows(5);
}

WindowManager::~WindowManager() {
  if (pid_ > 0) end_helper(pid_);
}
