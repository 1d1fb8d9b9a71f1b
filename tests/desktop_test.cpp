// The game on a real desktop: a window manager (openbox) on Xvfb, one or two
// monitors made with xrandr. The window's identity, the monitor it opens on,
// full screen through the window manager, and F11.

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "game.h"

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
  GameRun run;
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
  PrivateDisplay d(1920, 2160);
  XScreen x(d.name);
  set_monitors(d.name, {"top 1920/508x1080/286+0+0", "bottom 1920/508x1080/286+0+1080"});
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(500, 1500);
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
  PrivateDisplay d(3840, 1080);
  XScreen x(d.name);
  set_monitors(d.name, {"left 1920/508x1080/286+0+0", "right 1920/508x1080/286+1920+0"});
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(2500, 500);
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
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(600, 400);
  start(d);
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
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(600, 400);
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
  PrivateDisplay d(3840, 1080);
  XScreen x(d.name);
  set_monitors(d.name, {"left 1920/508x1080/286+0+0", "right 1920/508x1080/286+1920+0"});
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(500, 500);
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

// REDKORA_SCALE=1 on a desktop: a managed 320 x 240 window like the others,
// which grabs neither the keyboard nor the pointer.
TEST_F(Desktop, FactorOneOnADesktopIsAManagedWindowThatGrabsNothing) {
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(600, 400);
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

bool same_frame(const Frame &a, const Frame &b) { return a.px == b.px; }

TEST_F(Desktop, F11SwitchesToFullScreenAndBackKeepingThePicture) {
  PrivateDisplay d(1920, 1080);
  XScreen x(d.name);
  WindowManager wm(d.name, x);
  ASSERT_TRUE(wm.ok());
  x.pointer_to(600, 400);
  start(d);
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

}  // namespace
