// How the picture reaches today's screens: the factor for a desktop, the
// player's REDKORA_SCALE, and the scaled copy itself.

#include <gtest/gtest.h>

#include <string>

#include "desktop.h"
#include "screen.h"
#include "support.h"

namespace {

TEST(Scale, TheFactorIsTheLargestWholeOneWithinNinetyPercentOfTheDesktop) {
  struct Case {
    int w, h, k;
  };
  const Case cases[] = {{320, 240, 1},   {640, 480, 1},   {1280, 1024, 3}, {1920, 1080, 4}, {2560, 1440, 5},
                        {3840, 2160, 8}, {1080, 1920, 3}, {0, 0, 1},       {-1, 768, 1},    {1600, 0, 1}};
  for (const Case &c : cases) EXPECT_EQ(scale_factor(c.w, c.h, 90), c.k) << c.w << " x " << c.h;
  // The whole desktop, for full screen: 1080 holds 4.5 pictures.
  EXPECT_EQ(scale_factor(1920, 1080, 100), 4);
  EXPECT_EQ(scale_factor(640, 480, 100), 2);
  // A desktop beyond reason still gets a factor that can be tried.
  EXPECT_EQ(scale_factor(1 << 30, 1 << 30, 90), SCALE_MOST);
}

TEST(Scale, TheSettingIsAutoFullOrAWholeNumberAndAnythingElseIsAutoWithOneLine) {
  struct Case {
    const char *text;
    int setting;
    bool complains;
  };
  const Case cases[] = {{nullptr, SCALE_AUTO, false},
                        {"auto", SCALE_AUTO, false},
                        {"full", SCALE_FULL, false},
                        {"1", 1, false},
                        {"2", 2, false},
                        {"8", 8, false},
                        {"03", 3, false},
                        {"", SCALE_AUTO, true},
                        {"0", SCALE_AUTO, true},
                        {"-2", SCALE_AUTO, true},
                        {"2x", SCALE_AUTO, true},
                        {" 2", SCALE_AUTO, true},
                        {"Full", SCALE_AUTO, true},
                        {"1.5", SCALE_AUTO, true},
                        {"99999999999", SCALE_AUTO, true}};
  for (const Case &c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(scale_setting(c.text), c.setting) << (c.text ? c.text : "unset");
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.complains) {
      EXPECT_EQ(err.find("REDKORA_SCALE="), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    } else {
      EXPECT_EQ(err, "") << c.text;
    }
  }
}

// Each picture pixel becomes a k x k block at the given place, the last row
// and column too, and nothing outside the rows asked for is touched.
TEST(Scale, ScaledRowsAreWholeBlocksOfTheirPixel) {
  start_headless();
  BITMAP *from = create_bitmap_ex(8, PICTURE_W, PICTURE_H);
  for (int y = 0; y < PICTURE_H; y++)
    for (int x = 0; x < PICTURE_W; x++) putpixel(from, x, y, (x * 7 + y * 13) % 255 + 1);
  for (int k : {2, 3}) {
    const int ox = 5, oy = 3;
    BITMAP *to = create_bitmap_ex(8, PICTURE_W * k + 2 * ox, PICTURE_H * k + 2 * oy);
    clear_to_color(to, 0);
    scale_rows(from, to, k, ox, oy, 0, PICTURE_H);
    int wrong = 0;
    for (int y = 0; y < to->h; y++)
      for (int x = 0; x < to->w; x++) {
        const bool inside = x >= ox && x < ox + PICTURE_W * k && y >= oy && y < oy + PICTURE_H * k;
        const int want = inside ? getpixel(from, (x - ox) / k, (y - oy) / k) : 0;
        wrong += getpixel(to, x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << k;
    EXPECT_EQ(getpixel(to, ox + PICTURE_W * k - 1, oy + PICTURE_H * k - 1), getpixel(from, 319, 239)) << k;

    // A band of rows leaves the rest as it was.
    clear_to_color(to, 0);
    scale_rows(from, to, k, ox, oy, 100, 2);
    for (int y = 0; y < to->h; y++) {
      const bool band = y >= oy + 100 * k && y < oy + 102 * k;
      EXPECT_EQ(getpixel(to, ox + 10 * k, y) != 0, band) << k << " row " << y;
    }
    destroy_bitmap(to);
  }
  destroy_bitmap(from);
}

}  // namespace

// The monitor the game opens on: the pointer's, else the primary, else the first.
TEST(Monitors, ThePointersMonitorThenThePrimaryThenTheFirst) {
  const monitor_box stacked[] = {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
  const monitor_box side[] = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  struct Case {
    const monitor_box *boxes;
    int count, primary, px, py, chosen;
  };
  for (const Case &c :
       {Case{stacked, 2, -1, 500, 1500, 1}, Case{stacked, 2, -1, 500, 1079, 0},
        Case{stacked, 2, 0, 0, 1080, 1}, Case{side, 2, -1, 1919, 0, 0}, Case{side, 2, -1, 1920, 1439, 1},
        Case{side, 2, -1, 1920, 1440, 0}, Case{side, 2, 1, -5, -5, 1}, Case{side, 2, 1, 4480, 0, 1},
        Case{side, 2, 7, 5000, 5000, 0}, Case{side, 0, -1, 0, 0, -1}})
    EXPECT_EQ(choose_monitor(c.boxes, c.count, c.primary, c.px, c.py), c.chosen)
        << c.px << "," << c.py << " primary " << c.primary;
}
