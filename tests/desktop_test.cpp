// The game on a real desktop: a window manager (openbox) on Xvfb, one or two
// monitors made with xrandr. The window's identity, the monitor it opens on,
// full screen through the window manager, and F11.

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "game.h"

// Last: their macros (None, Bool, Status) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool have(const char *program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

// Monitors as xrandr --setmonitor takes them; the first replaces the screen's own.
void set_monitors(const std::string &display, const std::vector<std::string> &monitors) {
  for (std::size_t i = 0; i < monitors.size(); i++)
    std::system(("xrandr --display " + display + " --setmonitor " + monitors[i] +
                 (i == 0 ? " screen" : " none") + " >/dev/null 2>&1")
                    .c_str());
}

bool same_frame(const Frame &a, const Frame &b) { return a.px == b.px; }

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("openbox") || !have("xrandr") || !have("wmctrl"))
      GTEST_SKIP() << "needs openbox, xrandr and wmctrl";
    art();
  }
  void TearDown() override {
    unsetenv("REDKORA_SCALE");
    if (run.pid > 0) wait_game(run, 0);
    if (!run.dir.empty() && !HasFailure()) std::system(("rm -rf " + run.dir).c_str());
  }
  // The game's client window, as the window manager lists it.
  unsigned long game_window(XScreen &x) {
    for (int i = 0; i < 500; i++, sleep_ms(20))
      for (unsigned long w : x.items(x.root(), "_NET_CLIENT_LIST"))
        if (x.bytes(w, "WM_CLASS") == std::string("redkora\0RedKora\0", 16)) return w;
    return 0;
  }
  bool full_screen(XScreen &x, unsigned long w) {
    for (unsigned long a : x.items(w, "_NET_WM_STATE"))
      if (x.atom_name(a) == "_NET_WM_STATE_FULLSCREEN") return true;
    return false;
  }
  WindowBox box_of(XScreen &x, unsigned long w) {
    for (const WindowBox &b : x.windows(true))
      if (b.id == w) return b;
    return {};
  }
  // The box once it has the size w x h and the window manager has done with
  // it: in the full-screen state or out of it as `full` says, and the same on
  // two looks 100 ms apart (the library resizes the window before the window
  // manager moves it).
  WindowBox box_sized(XScreen &x, unsigned long w, int width, int height, bool full = false) {
    WindowBox b, last;
    for (int i = 0; i < 100; i++, sleep_ms(100)) {
      b = box_of(x, w);
      const bool there = b.w == width && b.h == height && full_screen(x, w) == full;
      if (there && b.x == last.x && b.y == last.y && b.w == last.w && b.h == last.h) break;
      last = there ? b : WindowBox{};
    }
    return b;
  }
  // The game's window once it is w x h, read at k x from (ox, oy) inside it,
  // the pointer on it, and showing the name entry; id 0 when it is not.
  WindowBox open_game(XScreen &x, Player &p, int width, int height, int ox = 0, int oy = 0,
                      bool full = false) {
    const unsigned long w = game_window(x);
    if (w == 0) {
      ADD_FAILURE() << "no window of class RedKora in 10 s";
      return {};
    }
    const WindowBox b = box_sized(x, w, width, height, full);
    if (b.w != width || b.h != height) {
      ADD_FAILURE() << "the window stayed " << b.w << " x " << b.h << " at " << b.x << ", " << b.y;
      return {};
    }
    x.view(b.x + ox, b.y + oy, 4);
    x.pointer_to(b.x + b.w / 2, b.y + b.h / 2);
    if (!p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); })) {
      ADD_FAILURE() << "no name entry in 10 s";
      return {};
    }
    return b;
  }
  void start(const PrivateDisplay &d, const char *scale = nullptr) {
    if (scale != nullptr) setenv("REDKORA_SCALE", scale, 1);
    run = start_game({"-nointro"}, make_work_dir(), d.name);
    unsetenv("REDKORA_SCALE");
  }
  // A desktop of the test's own under openbox: one 1920 x 1080 monitor, or
  // two such side by side or stacked; the pointer at (px, py). False when
  // openbox did not start.
  bool open_desktop(const char *monitors, int px, int py) {
    wm_.reset();
    screen_.reset();
    const std::string layout = monitors;
    const bool side = layout == "side by side", stacked = layout == "stacked";
    display_ = std::make_unique<PrivateDisplay>(side ? 3840 : 1920, stacked ? 2160 : 1080);
    screen_ = std::make_unique<XScreen>(display_->name);
    if (side) set_monitors(display_->name, {"left 1920/508x1080/286+0+0", "right 1920/508x1080/286+1920+0"});
    if (stacked)
      set_monitors(display_->name, {"top 1920/508x1080/286+0+0", "bottom 1920/508x1080/286+0+1080"});
    wm_ = std::make_unique<WindowManager>(display_->name, *screen_);
    if (!wm_->ok()) return false;
    screen_->pointer_to(px, py);
    return true;
  }
  // One monitor, the pointer at (600, 400), and the game started on it.
  bool start_on_desktop(const char *scale = nullptr) {
    if (!open_desktop("one", 600, 400)) return false;
    start(*display_, scale);
    return true;
  }
  GameRun run;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<XScreen> screen_;
  std::unique_ptr<WindowManager> wm_;
};

// The PNG icon of `size` as 0xAARRGGBB, row by row.
std::vector<unsigned long> png_icon(int size) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  std::vector<unsigned long> out;
  const std::string path = ICON_DIR "/redkora-" + std::to_string(size) + ".png";
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return out;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    out.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24 | rgba[i] << 16 | rgba[i + 1] << 8 |
                  rgba[i + 2]);
  return out;
}

TEST_F(Desktop, TheWindowCarriesTheGamesOwnNameIconAndProcess) {
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  start(d);
  const unsigned long w = game_window(x);
  ASSERT_NE(w, 0u) << "no client window of class RedKora";
  EXPECT_EQ(x.bytes(w, "_NET_WM_NAME"), "RED KORA");
  const std::vector<unsigned long> pid = x.items(w, "_NET_WM_PID");
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_EQ(pid[0], static_cast<unsigned long>(run.pid));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(x.bytes(w, "WM_CLIENT_MACHINE"), host);
  // Every size of the icon, the 64-pixel one equal to the PNG's pixels.
  const std::vector<unsigned long> icons = x.items(w, "_NET_WM_ICON");
  std::vector<int> sizes;
  for (std::size_t at = 0; at + 2 <= icons.size(); at += 2 + icons[at] * icons[at + 1]) {
    sizes.push_back(static_cast<int>(icons[at]));
    EXPECT_EQ(icons[at], icons[at + 1]);
    if (icons[at] == 64) {
      const std::vector<unsigned long> want = png_icon(64);
      ASSERT_EQ(want.size(), 64u * 64u);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), icons.begin() + static_cast<long>(at) + 2));
    }
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 48, 64, 128}));
  // The menu entry names the same class, so that docks match the two.
  std::ifstream entry(SOURCE_DIR "/packaging/redkora.desktop");
  bool matches = false;
  for (std::string line; std::getline(entry, line);) matches = matches || line == "StartupWMClass=RedKora";
  EXPECT_TRUE(matches);
  Player p(x);
  ASSERT_NE(open_game(x, p, 1280, 960).id, 0u);
  EXPECT_EQ(finish(x, run), 0);
}

// The window is the game's from the moment it shows: read as a window
// manager reads it at the map (at its reparenting under openbox, at its map
// without one), with the pointer on the second of two monitors side by side.
TEST_F(Desktop, TheWindowIsTheGamesOwnAndOnThePointersMonitorFromItsFirstMap) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  for (const bool managed : {true, false}) {
    PrivateDisplay d(3840, 1080);
    XScreen x(d.name);
    set_monitors(d.name, {"left 1920/508x1080/286+0+0", "right 1920/508x1080/286+1920+0"});
    std::unique_ptr<WindowManager> wm;
    if (managed) {
      wm = std::make_unique<WindowManager>(d.name, x);
      ASSERT_TRUE(wm->ok());
    }
    x.pointer_to(2500, 500);
    x.watch_maps();
    start(d);
    const WindowAtMap seen = x.next_map(15);
    const char *scene = managed ? "openbox" : "no window manager";
    ASSERT_NE(seen.window, 0u) << scene;
    EXPECT_EQ(seen.wm_class, std::string("redkora\0RedKora\0", 16)) << scene;
    EXPECT_EQ(seen.wm_name, "RED KORA") << scene;
    EXPECT_EQ(seen.net_wm_name, "RED KORA") << scene;
    EXPECT_EQ(seen.pid, std::vector<unsigned long>{static_cast<unsigned long>(run.pid)}) << scene;
    EXPECT_EQ(seen.machine, host) << scene;
    EXPECT_GT(seen.icon.size(), 2u) << scene;
    EXPECT_GE(seen.x, 1920) << scene << ": first shown on the other monitor";
    EXPECT_LT(seen.x, 3840) << scene;
    Player p(x);
    x.view(0, 0, 1);
    kill(run.pid, SIGTERM);
    wait_game(run, 5);
  }
}

// A user's window rule for the game's class applies: here openbox's
// "no decorations" for class RedKora.
TEST_F(Desktop, AWindowManagerRuleForTheGamesClassApplies) {
  const std::string rc = make_work_dir(false) + "/rc.xml";
  std::ofstream(rc)
      << "<?xml version=\"1.0\"?>\n"
         "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
         "  <applications><application class=\"RedKora\"><decor>no</decor></application></applications>\n"
         "</openbox_config>\n";
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x, rc);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(600, 400);
  start(d);
  const unsigned long w = game_window(x);
  ASSERT_NE(w, 0u);
  std::vector<unsigned long> extents;
  for (int i = 0; i < 100 && extents.size() != 4; i++, sleep_ms(20))
    extents = x.items(w, "_NET_FRAME_EXTENTS");
  // No title bar above and no handle below: at most the border of a pixel.
  ASSERT_EQ(extents.size(), 4u);
  EXPECT_LE(extents[2], 1u) << "a title bar";
  EXPECT_LE(extents[3], 1u) << "a handle";
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  EXPECT_EQ(finish(x, run), 0);
}

// Asked for full screen, the window carries the state from its first map.
TEST_F(Desktop, FullScreenIsTheWindowsStateFromItsFirstMap) {
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.watch_maps();
  start(d, "full");
  const WindowAtMap seen = x.next_map(15);
  ASSERT_NE(seen.window, 0u);
  std::vector<std::string> states;
  for (unsigned long a : seen.state) states.push_back(x.atom_name(a));
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_FULLSCREEN"), states.end());
  kill(run.pid, SIGTERM);
  wait_game(run, 5);
}

TEST_F(Desktop, OnTwoStackedMonitorsTheWindowOpensWhollyOnThePointersOne) {
  ASSERT_TRUE(open_desktop("stacked", 500, 1500));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  start(d);
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u) << "no 1280 x 960 window showing the game";
  EXPECT_GE(b.y, 1080);
  EXPECT_LE(b.y + b.h, 2160);
  EXPECT_GE(b.x, 0);
  EXPECT_LE(b.x + b.w, 1920);
  EXPECT_EQ(finish(x, run), 0);
}

TEST_F(Desktop, FullScreenFillsOneMonitorThroughTheWindowManagerAndGrabsNothing) {
  ASSERT_TRUE(open_desktop("side by side", 2500, 500));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  start(d, "full");
  Player p(x);
  const WindowBox b = open_game(x, p, 1920, 1080, 320, 60, true);
  ASSERT_NE(b.id, 0u) << "no managed window of the monitor's size showing the game";
  EXPECT_EQ(b.x, 1920);
  EXPECT_EQ(b.y, 0);
  EXPECT_TRUE(full_screen(x, b.id));
  // Keys go to the window that has the focus, not to the game.
  const unsigned long other = x.make_other_window(100, 100, 300, 200);
  sleep_ms(300);
  x.activate(other);
  sleep_ms(300);
  x.pointer_to(250, 200);
  x.tap("a");
  x.tap("b");
  sleep_ms(300);
  EXPECT_EQ(x.key_presses_seen(other), 2);
  EXPECT_TRUE(shows_text(p.look(), "*", art().big_font(), 14, 154, 47));
  EXPECT_FALSE(shows_text(p.look(), "a*", art().big_font(), 14, 154, 47));
  // The window manager's close ends the run.
  std::system(("DISPLAY=" + d.name + " wmctrl -c 'RED KORA'").c_str());
  EXPECT_EQ(wait_game(run, 10), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
}

// In a window the desktop's pointer shows over the picture; in full screen
// it does not.
TEST_F(Desktop, ThePointerShowsOverTheWindowAndNotInFullScreen) {
  ASSERT_TRUE(start_on_desktop());
  XScreen &x = *screen_;
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  x.pointer_to(b.x + 300, b.y + 300);
  sleep_ms(200);
  EXPECT_TRUE(x.pointer_visible()) << "in the window";
  x.tap("F11");
  const WindowBox full = box_sized(x, b.id, 1920, 1080, true);
  ASSERT_EQ(full.w, 1920);
  x.pointer_to(900, 500);
  sleep_ms(200);
  EXPECT_FALSE(x.pointer_visible()) << "in full screen";
  x.tap("F11");
  const WindowBox back = box_sized(x, b.id, 1280, 960);
  x.pointer_to(back.x + 300, back.y + 300);
  sleep_ms(200);
  EXPECT_TRUE(x.pointer_visible()) << "back in the window";
  x.view(back.x, back.y, 4);
  EXPECT_EQ(finish(x, run), 0);
}

// F11 during the intro's title switches at once, and the intro goes on.
TEST_F(Desktop, F11DuringTheTitleActsAtOnceAndTheIntroGoesOn) {
  ASSERT_TRUE(open_desktop("one", 600, 400));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  run = start_game({}, make_work_dir(), d.name);
  const unsigned long w = game_window(x);
  ASSERT_NE(w, 0u);
  const WindowBox b = box_sized(x, w, 1280, 960);
  ASSERT_EQ(b.w, 1280);
  x.pointer_to(b.x + 100, b.y + 100);
  sleep_ms(700);  // the title fades in
  const auto pressed = std::chrono::steady_clock::now();
  x.tap("F11", 50);
  const WindowBox full = box_sized(x, w, 1920, 1080, true);
  ASSERT_EQ(full.w, 1920);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1500))
      << "full screen came late";
  x.view(320, 60, 4);
  Player p(x);
  EXPECT_TRUE(p.wait_for(
      [](const Frame &f) { return shows_text(f, "Tarnik presents", art().big_font(), 40, 40, 47); }, 10))
      << "the intro did not go on";
  x.press_close_button(w);
  EXPECT_EQ(wait_game(run, 10), 0);
}

// F11 goes full screen on the monitor the window is on now, not the one it
// started on, and back from it the window is where the player had put it.
TEST_F(Desktop, F11GoesFullScreenOnTheWindowsMonitorNowAndBackToItsPlace) {
  ASSERT_TRUE(open_desktop("side by side", 500, 500));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  start(d);
  Player p(x);
  WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  ASSERT_LT(b.x, 1920) << "it started on the left monitor";
  std::system(("DISPLAY=" + d.name + " wmctrl -r 'RED KORA' -e 0,2200,40,-1,-1").c_str());
  WindowBox moved;
  for (int i = 0; i < 100 && moved.x < 1920; i++, sleep_ms(20)) moved = box_sized(x, b.id, 1280, 960);
  ASSERT_GE(moved.x, 1920) << "wmctrl did not move the window";
  x.pointer_to(moved.x + 100, moved.y + 100);
  x.tap("F11");
  const WindowBox full = box_sized(x, b.id, 1920, 1080, true);
  EXPECT_EQ(full.x, 1920) << "full screen on the right monitor";
  EXPECT_EQ(full.y, 0);
  x.tap("F11");
  const WindowBox back = box_sized(x, b.id, 1280, 960);
  EXPECT_NEAR(back.x, moved.x, 2) << "back where it was";
  EXPECT_NEAR(back.y, moved.y, 2);
  x.view(back.x, back.y, 4);
  EXPECT_EQ(finish(x, run), 0);
}

// The monitors changed while the game ran: F11 takes the monitor under the
// window as the list is now, here a wider one than the game opened on, with
// the picture at its centre; and back to the window.
TEST_F(Desktop, F11AfterTheMonitorsChangedGoesFullScreenOnTheMonitorAsItIsNow) {
  ASSERT_TRUE(open_desktop("side by side", 500, 500));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  start(d);
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  const Frame before = p.look();
  std::system(("xrandr --display " + d.name + " --delmonitor right >/dev/null 2>&1").c_str());
  std::system(("xrandr --display " + d.name + " --delmonitor left >/dev/null 2>&1").c_str());
  set_monitors(d.name, {"wide 2560/677x1080/286+0+0", "narrow 1280/339x1080/286+2560+0"});
  x.tap("F11");
  const WindowBox full = box_sized(x, b.id, 2560, 1080, true);
  EXPECT_EQ(full.x, 0);
  EXPECT_EQ(full.w, 2560) << "full screen of the monitor as it was";
  x.view(640, 60, 4);
  EXPECT_TRUE(p.wait_for([&](const Frame &f) { return same_frame(f, before); }, 5)) << "full screen";
  EXPECT_TRUE(x.blocks_uniform());
  x.tap("F11");
  const WindowBox back = box_sized(x, b.id, 1280, 960);
  EXPECT_EQ(back.w, 1280);
  x.view(back.x, back.y, 4);
  EXPECT_TRUE(p.wait_for([&](const Frame &f) { return same_frame(f, before); }, 5)) << "back in the window";
  EXPECT_EQ(finish(x, run), 0);
}

// REDKORA_SCALE=1 on a desktop: a managed 320 x 240 window like the others,
// which grabs neither the keyboard nor the pointer.
TEST_F(Desktop, FactorOneOnADesktopIsAManagedWindowThatGrabsNothing) {
  ASSERT_TRUE(open_desktop("one", 600, 400));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  start(d, "1");
  const unsigned long w = game_window(x);
  ASSERT_NE(w, 0u) << "no client window of the game's";
  const WindowBox b = box_sized(x, w, 320, 240);
  ASSERT_EQ(b.w, 320);
  EXPECT_EQ(x.items(w, "_NET_FRAME_EXTENTS").size(), 4u) << "not managed";
  x.view(b.x, b.y, 1);
  Player p(x);
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
  const unsigned long other = x.make_other_window(800, 500, 300, 200);
  sleep_ms(300);
  x.activate(other);
  sleep_ms(300);
  x.pointer_to(900, 600);
  x.tap("a");
  sleep_ms(300);
  EXPECT_EQ(x.key_presses_seen(other), 1) << "the game kept the keyboard";
  std::system(("DISPLAY=" + d.name + " wmctrl -c 'RED KORA'").c_str());
  EXPECT_EQ(wait_game(run, 10), 0);
}

// Without a window manager, full screen is the monitor's rectangle with the
// picture at its centre, not the whole X screen across both monitors.
TEST_F(Desktop, WithoutAWindowManagerFullScreenIsTheMonitorsRectangle) {
  PrivateDisplay d(3840, 1080);
  XScreen x(d.name);
  set_monitors(d.name, {"left 1920/508x1080/286+0+0", "right 1920/508x1080/286+1920+0"});
  x.pointer_to(2500, 500);
  start(d, "full");
  WindowBox b;
  for (int i = 0; i < 250 && b.w != 1920; i++, sleep_ms(20)) b = x.window("RED KORA");
  EXPECT_EQ(b.x, 1920);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.w, 1920);
  EXPECT_EQ(b.h, 1080);
  x.view(1920 + 320, 60, 4);
  Player p(x);
  EXPECT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }))
      << "the picture is not at the monitor's centre";
  EXPECT_TRUE(x.blocks_uniform());
  EXPECT_EQ(finish(x, run), 0);
}

TEST_F(Desktop, F11SwitchesToFullScreenAndBackKeepingThePicture) {
  ASSERT_TRUE(start_on_desktop());
  XScreen &x = *screen_;
  Player p(x);
  WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  const unsigned long w = b.id;
  x.tap("a");
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return shows_text(f, "a*", art().big_font(), 14, 154, 47); }));
  const Frame before = p.look();
  x.tap("F11");
  b = box_sized(x, w, 1920, 1080, true);
  EXPECT_EQ(b.w, 1920);
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.y, 0);
  EXPECT_TRUE(full_screen(x, w));
  x.view(b.x + 320, b.y + 60, 4);
  EXPECT_TRUE(p.wait_for([&](const Frame &f) { return same_frame(f, before); }, 5)) << "full screen";
  EXPECT_TRUE(x.blocks_uniform());
  x.tap("F11");
  b = box_sized(x, w, 1280, 960);
  EXPECT_EQ(b.w, 1280);
  EXPECT_FALSE(full_screen(x, w));
  x.view(b.x, b.y, 4);
  EXPECT_TRUE(p.wait_for([&](const Frame &f) { return same_frame(f, before); }, 5)) << "back in the window";
  // F11 added nothing to the name: ENTER takes "a".
  sleep_ms(500);
  x.tap("Return");
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, SHIPS_MESSAGE); }));
  EXPECT_TRUE(shows_text(p.look(), "a", art().big_font(), 14, 154, 47));
  p.press({"Escape"});
  ASSERT_TRUE(p.wait_for(highscores_complete));
  sleep_ms(300);
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10), 0);
}

// The whole screen grabbed as fast as the server gives it, on a thread of
// its own; each frame that differs from the one before is kept at half size
// for the game's monitor, and the other monitor is checked at full size for
// anything but black.
class FrameWatch {
 public:
  FrameWatch(const std::string &display, const WindowBox &game_monitor, const WindowBox &other)
      : display_(display), game_(game_monitor), other_(other), thread_([this] { run(); }) {}
  ~FrameWatch() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  struct Shot {
    std::vector<unsigned> px;  // the game's monitor, every second pixel of every second row
    bool other_dark = true;
  };
  std::vector<Shot> shots;
  int grabs = 0;

 private:
  void run() {
    Display *d = XOpenDisplay(display_.c_str());
    if (d == nullptr) return;
    const Window root = DefaultRootWindow(d);
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    while (!done_ && shots.size() < 150) {
      XImage *image =
          XGetImage(d, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      grabs++;
      auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t *>(image->data + y * image->bytes_per_line)[x] & 0xffffff;
      };
      Shot shot;
      for (int y = game_.y; y < game_.y + game_.h; y += 2)
        for (int x = game_.x; x < game_.x + game_.w; x += 2) shot.px.push_back(pixel(x, y));
      for (int y = other_.y; y < other_.y + other_.h && shot.other_dark; y++)
        for (int x = other_.x; x < other_.x + other_.w && shot.other_dark; x++)
          shot.other_dark = pixel(x, y) == 0;
      XDestroyImage(image);
      if (shots.empty() || shots.back().px != shot.px || shots.back().other_dark != shot.other_dark)
        shots.push_back(std::move(shot));
    }
    XCloseDisplay(d);
  }
  std::string display_;
  WindowBox game_, other_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Where the picture may stand on the game's monitor: its top left (screen
// coordinates), k screen pixels a picture pixel.
struct Layout {
  int x, y, k;
};

// What a kept frame of the game's monitor shows: "black" (nothing but the
// window manager's frame around the window's black), "picture" (the picture
// whole at one of the layouts, black around it but for that frame), or
// "other".
std::string shows(const FrameWatch::Shot &shot, const WindowBox &monitor, const Frame &picture,
                  const std::vector<Layout> &layouts, const WindowBox &window) {
  const int w = monitor.w / 2;
  auto at = [&](int x, int y) { return shot.px[((y - monitor.y) / 2) * w + (x - monitor.x) / 2]; };
  // Everything outside `inside` is black, but for the frame band of the window.
  auto dark_outside = [&](int x0, int y0, int x1, int y1, bool frame) {
    for (int y = monitor.y; y < monitor.y + monitor.h; y += 2)
      for (int x = monitor.x; x < monitor.x + monitor.w; x += 2) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
        const bool band = frame && x >= window.x - 8 && x < window.x + window.w + 8 && y >= window.y - 40 &&
                          y < window.y + window.h + 12;
        if (!band && at(x, y) != 0) return false;
      }
    return true;
  };
  for (const Layout &l : layouts) {
    int wrong = 0;
    for (int py = 0; py < 240; py++)
      for (int px = 0; px < 320; px++)
        wrong += at(l.x + px * l.k + l.k / 2, l.y + py * l.k + l.k / 2) != picture.raw(px, py);
    const bool windowed = l.x == window.x && l.y == window.y;
    if (wrong <= 320 * 240 / 50 && dark_outside(l.x, l.y, l.x + 320 * l.k, l.y + 240 * l.k, windowed))
      return "picture";
  }
  if (dark_outside(window.x, window.y, window.x, window.y, true)) return "black";
  return "other";
}

void save_shot(const FrameWatch::Shot &shot, const WindowBox &monitor, const std::string &path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6 " << monitor.w / 2 << " " << monitor.h / 2 << " 255\n";
  for (unsigned v : shot.px)
    out << static_cast<char>(v >> 16) << static_cast<char>(v >> 8) << static_cast<char>(v);
}

// From its start and through ten F11 switches on the second of two
// monitors, the game's monitor shows only black or the whole picture (in
// the window, or at full screen's centre), and the other monitor stays black.
TEST_F(Desktop, StartAndF11ShowOnlyBlackOrThePictureAndOnlyOnTheGamesMonitor) {
  ASSERT_TRUE(open_desktop("side by side", 2500, 500));
  PrivateDisplay &d = *display_;
  XScreen &x = *screen_;
  const WindowBox right{0, 1920, 0, 1920, 1080}, left{0, 0, 0, 1920, 1080};
  setenv("MALLOC_PERTURB_", "165", 1);  // what the window would show of memory not yet written
  auto watch = std::make_unique<FrameWatch>(d.name, right, left);
  start(d);
  unsetenv("MALLOC_PERTURB_");
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960, 0, 0);
  ASSERT_NE(b.id, 0u);
  ASSERT_GE(b.x, 1920);
  sleep_ms(300);
  const Frame picture = p.look();
  watch->stop();
  const std::vector<Layout> layouts = {{b.x, b.y, 4}, {1920 + 320, 60, 4}};
  auto check = [&](const FrameWatch &w, const char *when) {
    int pictures = 0;
    for (std::size_t i = 0; i < w.shots.size(); i++) {
      EXPECT_TRUE(w.shots[i].other_dark) << when << ": frame " << i << " shows on the other monitor";
      const std::string seen = shows(w.shots[i], right, picture, layouts, b);
      pictures += seen == "picture";
      if (seen == "other") {
        const std::string path = run.dir + "/" + when + "-" + std::to_string(i) + ".ppm";
        save_shot(w.shots[i], right, path);
        ADD_FAILURE() << when << ": frame " << i << " of " << w.shots.size()
                      << " is neither black nor the picture; see " << path;
      }
    }
    EXPECT_GT(pictures, 0) << when;
    std::printf("%s: %d grabs, %zu frames kept, %d of them the picture\n", when, w.grabs, w.shots.size(),
                pictures);
  };
  check(*watch, "start");
  watch = std::make_unique<FrameWatch>(d.name, right, left);
  for (int i = 0; i < 10; i++) {
    x.tap("F11");
    const WindowBox now = box_sized(x, b.id, i % 2 == 0 ? 1920 : 1280, i % 2 == 0 ? 1080 : 960, i % 2 == 0);
    EXPECT_EQ(now.x, i % 2 == 0 ? 1920 : b.x) << "switch " << i;
    sleep_ms(300);
  }
  watch->stop();
  check(*watch, "F11");
  EXPECT_EQ(finish(x, run), 0);
}

// F11 keeps the window and what the user made of it: the same window,
// never unmapped, still above the others after two switches there and back.
TEST_F(Desktop, F11KeepsTheWindowAndItsStates) {
  ASSERT_TRUE(start_on_desktop());
  XScreen &x = *screen_;
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  std::system(("DISPLAY=" + display_->name + " wmctrl -r 'RED KORA' -b add,above").c_str());
  auto above = [&] {
    for (unsigned long a : x.items(b.id, "_NET_WM_STATE"))
      if (x.atom_name(a) == "_NET_WM_STATE_ABOVE") return true;
    return false;
  };
  for (int i = 0; i < 50 && !above(); i++) sleep_ms(20);
  ASSERT_TRUE(above());
  x.watch_maps();
  for (int i = 0; i < 2; i++) {
    x.tap("F11");
    EXPECT_EQ(box_sized(x, b.id, 1920, 1080, true).w, 1920);
    EXPECT_TRUE(above()) << "in full screen";
    x.tap("F11");
    const WindowBox back = box_sized(x, b.id, 1280, 960);
    EXPECT_EQ(back.w, 1280);
    EXPECT_EQ(back.x, b.x);
    EXPECT_EQ(back.y, b.y);
    EXPECT_TRUE(above()) << "back in the window";
  }
  EXPECT_EQ(x.next_map(0.5).window, 0u) << "the window was mapped again";
  EXPECT_EQ(game_window(x), b.id);
  EXPECT_EQ(finish(x, run), 0);
}

// The close button right after F11, there or back, ends the run every time.
TEST_F(Desktop, ACloseRightAfterF11EndsTheRun) {
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(start_on_desktop());
    XScreen &x = *screen_;
    Player p(x);
    const WindowBox b = open_game(x, p, 1280, 960);
    ASSERT_NE(b.id, 0u);
    if (i % 2 == 1) {
      x.tap("F11");
      box_sized(x, b.id, 1920, 1080, true);
    }
    x.tap("F11", 20);
    x.press_close_button(b.id);
    EXPECT_EQ(wait_game(run, 5), 0) << "run " << i;
    EXPECT_EQ(read_file(run.output), "bye...\n\n") << "run " << i;
  }
}

// The window manager's own full screen (here through wmctrl) is followed as
// F11 would be: the picture at the monitor's centre, the pointer hidden, and
// back to the window; F11 then goes the right way.
TEST_F(Desktop, TheWindowManagersFullScreenIsFollowed) {
  ASSERT_TRUE(start_on_desktop());
  XScreen &x = *screen_;
  Player p(x);
  const WindowBox b = open_game(x, p, 1280, 960);
  ASSERT_NE(b.id, 0u);
  const Frame before = p.look();
  const std::string wmctrl = "DISPLAY=" + display_->name + " wmctrl -r 'RED KORA' -b ";
  std::system((wmctrl + "add,fullscreen").c_str());
  EXPECT_EQ(box_sized(x, b.id, 1920, 1080, true).w, 1920);
  x.view(320, 60, 4);
  EXPECT_TRUE(p.wait_for([&](const Frame &f) { return same_frame(f, before); }, 5)) << "full screen";
  x.pointer_to(900, 500);
  sleep_ms(200);
  EXPECT_FALSE(x.pointer_visible());
  std::system((wmctrl + "remove,fullscreen").c_str());
  const WindowBox back = box_sized(x, b.id, 1280, 960);
  EXPECT_EQ(back.w, 1280);
  x.view(back.x, back.y, 4);
  EXPECT_TRUE(p.wait_for([&](const Frame &f) { return same_frame(f, before); }, 5)) << "back in the window";
  x.tap("F11");
  EXPECT_EQ(box_sized(x, b.id, 1920, 1080, true).w, 1920) << "F11 after the window manager's switch";
  x.tap("F11");
  EXPECT_EQ(box_sized(x, b.id, 1280, 960).w, 1280);
  EXPECT_EQ(finish(x, run), 0);
}

// A game opened full screen and taken out of it by the window manager
// becomes the window it would have opened as, not one of the monitor's size.
TEST_F(Desktop, AGameOpenedFullScreenThatTheWindowManagerTakesOutOfItBecomesTheWindow) {
  ASSERT_TRUE(start_on_desktop("full"));
  XScreen &x = *screen_;
  Player p(x);
  const WindowBox f = open_game(x, p, 1920, 1080, 320, 60, true);
  ASSERT_NE(f.id, 0u);
  std::system(("DISPLAY=" + display_->name + " wmctrl -r 'RED KORA' -b remove,fullscreen").c_str());
  const WindowBox window = box_sized(x, f.id, 1280, 960);
  EXPECT_EQ(window.w, 1280);
  EXPECT_EQ(window.h, 960);
  x.view(window.x, window.y, 4);
  EXPECT_TRUE(p.wait_for([](const Frame &fr) { return message_is(fr, NAME_MESSAGE); }));
  EXPECT_EQ(finish(x, run), 0);
}

// A factor fits the room the window manager leaves: here openbox keeps 200
// rows at the top for a panel, so 4 x (960 rows and a title bar) does not fit
// 1080 and the game opens at 3 x, and says why when 4 was asked for.
TEST_F(Desktop, AFactorFitsTheWorkAreaWithTheFrame) {
  const std::string rc = make_work_dir(false) + "/rc.xml";
  std::ofstream(rc) << "<?xml version=\"1.0\"?>\n"
                       "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                       "  <margins><top>200</top><bottom>0</bottom><left>0</left><right>0</right></margins>\n"
                       "</openbox_config>\n";
  for (const char *scale : {"auto", "4"}) {
    PrivateDisplay d(1920, 1080);
    XScreen x(d.name);
    WindowManager wm(d.name, x, rc);
    ASSERT_TRUE(wm.ok());
    x.pointer_to(600, 400);
    start(d, scale);
    const unsigned long w = game_window(x);
    ASSERT_NE(w, 0u);
    const WindowBox b = box_sized(x, w, 960, 720);
    ASSERT_EQ(b.w, 960) << scale;
    EXPECT_GE(b.y, 200) << "under the panel's room";
    x.view(b.x, b.y, 3);
    Player p(x);
    ASSERT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); })) << scale;
    EXPECT_EQ(finish(x, run), 0);
    const std::string said = read_file(run.output + ".err");
    if (std::string(scale) == "4")
      EXPECT_NE(said.find("REDKORA_SCALE=4 does not fit the monitor"), std::string::npos) << said;
    else
      EXPECT_EQ(said.find("REDKORA_SCALE"), std::string::npos) << said;
  }
}

}  // namespace
