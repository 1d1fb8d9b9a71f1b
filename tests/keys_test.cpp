// Which keys act in a cycle: scripted histories of presses and releases,
// sampled at scripted cycle times. No display, no library thread.

#include "keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

struct History {
  const char *name;
  std::vector<key_event> events;  // in time order
  std::vector<long> cycles;       // when the cycles look
  std::vector<int> acts;          // whether the key acts in each cycle
};

std::vector<long> every_50_ms(long from, long to) {
  std::vector<long> out;
  for (long t = from; t <= to; t += 50) out.push_back(t);
  return out;
}

// Runs of equal values: {{1, 1}, {0, 4}} is 1, 0, 0, 0, 0.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> parts) {
  std::vector<int> out;
  for (auto [value, count] : parts) out.insert(out.end(), count, value);
  return out;
}

std::vector<key_event> repeating_hold(int scancode, long pressed, long released, long first_repeat,
                                      long rate) {
  std::vector<key_event> out = {{scancode, 1, pressed}};
  for (long t = first_repeat; t < released; t += rate) out.push_back({scancode, 1, t});
  out.push_back({scancode, 0, released});
  return out;
}

std::vector<History> histories() {
  const int R = KEY_RIGHT;
  return {
      {"TapInsideACycle", {{R, 1, 10}, {R, 0, 30}}, {50, 100}, {1, 0}},
      {"TapAcrossTwoCycles", {{R, 1, 40}, {R, 0, 70}}, {50, 100, 150}, {1, 0, 0}},
      {"TwoTapsInOneCycleActInTwo",
       {{R, 1, 5}, {R, 0, 15}, {R, 1, 25}, {R, 0, 35}},
       {50, 100, 150},
       {1, 1, 0}},
      {"Hold240ms", {{R, 1, 0}, {R, 0, 240}}, every_50_ms(10, 310), runs({{1, 1}, {0, 6}})},
      {"Hold260msSeenAt255",
       {{R, 1, 0}, {R, 0, 260}},
       {10, 60, 110, 160, 210, 255, 300},
       {1, 0, 0, 0, 0, 1, 0}},
      {"Hold260msNotSeenHeldPastTheDelay",
       {{R, 1, 0}, {R, 0, 260}},
       {10, 60, 110, 160, 210, 270, 320},
       {1, 0, 0, 0, 0, 0, 0}},
      // The press at 10; held past 250 ms, every cycle from 260 to 960.
      {"Hold1000ms",
       {{R, 1, 0}, {R, 0, 1000}},
       every_50_ms(10, 1060),
       runs({{1, 1}, {0, 4}, {1, 15}, {0, 2}})},
      {"AutoRepeatWhileHeldAddsNothing", repeating_hold(R, 0, 1000, 200, 20), every_50_ms(10, 1060),
       runs({{1, 1}, {0, 4}, {1, 15}, {0, 2}})},
      {"AHoldThenATapStartsAfresh",
       {{R, 1, 0}, {R, 0, 300}, {R, 1, 320}, {R, 0, 340}},
       {10, 260, 310, 360, 410, 600},
       {1, 1, 0, 1, 0, 0}},
      {"AReleaseWithoutAPressDoesNothing", {{R, 0, 10}}, {50, 100}, {0, 0}},
      {"NoEventsNoAction", {}, {50, 100}, {0, 0}},
  };
}

class KeysActing : public ::testing::TestWithParam<History> {};

TEST_P(KeysActing, OnePressOneActionAndAHeldKeyRepeats) {
  const History h = GetParam();
  key_hold holds[KEY_MAX] = {};
  std::size_t next = 0;
  std::vector<int> acted;
  for (long t : h.cycles) {
    std::vector<key_event> since;
    while (next < h.events.size() && h.events[next].ms <= t) since.push_back(h.events[next++]);
    int acts[KEY_MAX];
    keys_acting(holds, since.data(), static_cast<int>(since.size()), t, acts);
    acted.push_back(acts[KEY_RIGHT]);
    for (int k = 0; k < KEY_MAX; k++)
      if (k != KEY_RIGHT) {
        EXPECT_EQ(acts[k], 0) << "key " << k << " at " << t;
      }
  }
  EXPECT_EQ(acted, h.acts);
}

INSTANTIATE_TEST_SUITE_P(Histories, KeysActing, ::testing::ValuesIn(histories()),
                         [](const ::testing::TestParamInfo<History> &param) { return param.param.name; });

TEST(KeysActing, HoldingRightAcrossARowTakesAboutASecond) {
  // Nine steps from the first cell of a row to its last, at the default pause.
  key_hold holds[KEY_MAX] = {};
  const key_event press = {KEY_RIGHT, 1, 0};
  int steps = 0;
  long t = 0;
  for (bool first = true; steps < 9; t += 50, first = false) {
    int acts[KEY_MAX];
    keys_acting(holds, &press, first ? 1 : 0, t, acts);
    steps += acts[KEY_RIGHT];
  }
  EXPECT_GE(t, 600);
  EXPECT_LE(t, 1000);
}

TEST(KeysActing, EscapeTappedForFiveMsActsAndKeysActApart) {
  key_hold holds[KEY_MAX] = {};
  const key_event events[] = {{KEY_ESC, 1, 20}, {KEY_UP, 1, 21}, {KEY_ESC, 0, 25}};
  int acts[KEY_MAX];
  keys_acting(holds, events, 3, 50, acts);
  EXPECT_EQ(acts[KEY_ESC], 1);
  EXPECT_EQ(acts[KEY_UP], 1);
  EXPECT_EQ(acts[KEY_SPACE], 0);
  keys_acting(holds, nullptr, 0, 100, acts);
  EXPECT_EQ(acts[KEY_ESC], 0);
  EXPECT_EQ(acts[KEY_UP], 0);  // held, but not yet for the delay
}

// The final wait ends on a key pressed after it began. The X server's repeat
// of a key held since before reaches the game now and then as a release and
// a press (the library reads the two halves apart): that is no new key,
// whether the wait began before the pair or between its halves.
TEST(FinalWait, AHeldKeysRepeatSplitInTwoIsNoNewKeyAndAFreshPressIs) {
  start_headless();
  for (const bool watch_between_halves : {false, true}) {
    clear_keys();
    release_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    press_key(KEY_ESC);
    if (!watch_between_halves) watch_new_key();
    release_key(KEY_ESC);
    if (watch_between_halves) watch_new_key();
    EXPECT_EQ(new_key_pressed(), 0) << watch_between_halves;
    press_key(KEY_ESC);
    push_key(KEY_ESC, 27);
    EXPECT_EQ(new_key_pressed(), 0) << watch_between_halves;
    // Let go for good, then pressed again.
    release_key(KEY_ESC);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(new_key_pressed(), 0) << watch_between_halves;
    press_key(KEY_ESC);
    push_key(KEY_ESC, 27);
    EXPECT_EQ(new_key_pressed(), 1) << watch_between_halves;
  }
}

}  // namespace
