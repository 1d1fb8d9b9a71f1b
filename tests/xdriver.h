#ifndef REDKORA_TESTS_XDRIVER_H
#define REDKORA_TESTS_XDRIVER_H

// Runs the real game in a folder of its own and plays it as a person would:
// held keys through XTest, the screen read back with XGetImage.

#include <sys/types.h>

#include <string>
#include <vector>

// An Xvfb server of the test's own, on a free display number, so that tests
// with keys can run side by side. Stopped with the object.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(int width = 320, int height = 240);
  ~PrivateDisplay();
  bool ok() const { return !name.empty(); }
  void kill_now();
  std::string name;  // ":N"

 private:
  pid_t pid_ = -1;
};

struct GameRun {
  pid_t pid = -1;
  std::string dir;     // the game's working folder, with data/ linked in
  std::string output;  // file that receives its standard output
};

// What start_game() and run_to_end() run: the built game, unless a test
// runs an installed one.
extern std::string game_binary;

// A fresh working folder; `with_data` links the built data/ into it.
std::string make_work_dir(bool with_data = true);
// `launcher` goes before the binary (a tool such as valgrind), or nothing.
GameRun start_game(const std::vector<std::string> &args, const std::string &dir, const std::string &display,
                   const std::vector<std::string> &launcher = {});
// Waits up to `seconds` for the game to end; -1 if it had to be killed.
int wait_game(GameRun &run, double seconds);
std::string read_file(const std::string &path);
// Empty while the game runs; once it has ended, how, and what it printed.
std::string how_it_ended(GameRun &run);

// Runs the binary to its end (no display needed) and returns its status.
int run_to_end(const std::vector<std::string> &args, std::string &out, const char *display = nullptr);

// A top-level window's place and size on the screen.
struct WindowBox {
  unsigned long id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// A top-level window as it was when it first showed: its client's
// properties and the place of what showed (its frame, under a window manager).
struct WindowAtMap {
  unsigned long window = 0;
  std::string wm_class, wm_name, net_wm_name, machine;
  std::vector<unsigned long> pid, icon, state;
  int x = 0, y = 0;
};

class XScreen {
 public:
  explicit XScreen(const std::string &display);
  ~XScreen();
  bool ok() const { return display_ != nullptr; }
  // Where grab() reads the game's picture: k x k screen pixels a picture
  // pixel, the picture's top left corner at (x, y). 1 x at (0, 0) by default.
  void view(int x, int y, int k);
  // Whether every k x k block of the last grab() was of one colour.
  bool blocks_uniform() const { return uniform_; }
  // The mapped window of that name (with `all`, mapped or not), or one with id 0.
  WindowBox window(const char *name, bool all = false);
  // Every mapped window's box, children included; with `all`, unmapped too.
  std::vector<WindowBox> windows(bool all = false);
  // The window's icon from its WM_HINTS as 0xRRGGBB, 0xff000000 where its
  // mask leaves it out; empty without one.
  std::vector<unsigned> icon(unsigned long window, int &w, int &h);
  // What a window manager sends when the window's close button is pressed.
  void press_close_button(unsigned long window);
  void key_down(const char *keysym);
  void key_up(const char *keysym);
  void tap(const char *keysym, int hold_ms = 60);
  // The server's auto-repeat on, a held key repeating after delay_ms every interval_ms.
  void auto_repeat(int delay_ms, int interval_ms);
  void pointer_to(int x, int y);
  void sync();  // waits until the server has handled every request sent
  unsigned long root() const;
  // A window's property as 32-bit items (CARDINAL, WINDOW, ATOM), or its bytes
  // (STRING, UTF8_STRING); empty where it is missing.
  std::vector<unsigned long> items(unsigned long window, const char *property);
  std::string bytes(unsigned long window, const char *property);
  std::string atom_name(unsigned long atom);
  // Whether the pointer shows where it stands: the current cursor's image has
  // a pixel that is not transparent.
  bool pointer_visible();
  // From watch_maps() on, the next top-level window that shows, read at the
  // moment it does (at its reparenting into a frame, or its map without a
  // window manager); window 0 when none showed within `seconds`.
  void watch_maps();
  WindowAtMap next_map(double seconds);
  // Whether a window manager manages a window of the test's own within
  // `seconds`: openbox names itself on the root before it answers maps.
  bool window_manager_takes_windows(double seconds);
  // Focuses one of the test's own windows through the window manager.
  unsigned long make_other_window(int x, int y, int w, int h);
  void activate(unsigned long window);
  // Keys typed into a window of the test's own: how many key presses it got.
  int key_presses_seen(unsigned long window);
  // The picture's 320 x 240 pixels as 0xRRGGBB, one of each block.
  std::vector<unsigned> grab() { return grab(0, 0, 320, 240); }
  // Only the picture's pixels in the w x h rectangle at (x, y), row by row.
  std::vector<unsigned> grab(int x, int y, int w, int h);
  // A screenshot as a PPM file, for a person to look at.
  void save_ppm(const std::string &path);

 private:
  struct _XDisplay *display_ = nullptr;
  int view_x_ = 0, view_y_ = 0, view_k_ = 1;
  bool uniform_ = true;
};

// openbox on a display, until the object goes; ok() once it manages the
// screen. `config`: an rc.xml of the test's own, else openbox's defaults.
class WindowManager {
 public:
  WindowManager(const std::string &display, XScreen &x, const std::string &config = "");
  ~WindowManager();
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

void sleep_ms(int ms);
// 320 x 240 pixels of 0xRRGGBB as a PPM file, for a person to look at.
void save_ppm(const std::vector<unsigned> &px, const std::string &path);

#endif
