// What a frame shows, pixel by pixel: the boards, the status strip, the
// message line, the highscore screen and the typed intro lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "map.h"
#include "support.h"

namespace {

class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game();
    game_phase = PHASE_P1_SHIPS;
    scratch = create_bitmap_ex(8, 320, 240);
  }
  void TearDown() override {
    destroy_bitmap(scratch);
    free_game();
  }
  int at(int x, int y) { return getpixel(dblbuffer, x, y); }
  int on_screen(int x, int y) { return getpixel(screen, x, y); }
  // The pixels of `a` and `b` in the rectangle agree.
  static int differences(BITMAP *a, BITMAP *b, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) n += getpixel(a, i, j) != getpixel(b, i, j);
    return n;
  }
  static BITMAP *object(int i) { return static_cast<BITMAP *>(data[i].dat); }
  static FONT *game_font() { return static_cast<FONT *>(data[OBJ_FONT].dat); }
  BITMAP *scratch = nullptr;
};

// ---- the boards

// Top-left corner of a cell's box.
int box_x(int i) { return 14 * ((i - 1) % 10 + 1) + (i > 100 ? 152 : 0); }
int box_y(int i) { return 14 * (((i - 1) % 100) / 10 + 1); }

TEST_F(Draw, BoxesSitOnAPitchOfFourteenWithGapsLeftAlone) {
  clear_to_color(dblbuffer, 99);  // the gaps keep whatever the buffer held
  mark_abs(150);
  cells_draw(dblbuffer);
  struct Box {
    int index, x0, y0;
  };
  for (Box b : {Box{1, 14, 14}, Box{10, 140, 14}, Box{11, 14, 28}, Box{100, 140, 140}, Box{101, 166, 14},
                Box{200, 292, 140}}) {
    EXPECT_EQ(box_x(b.index), b.x0);
    EXPECT_EQ(box_y(b.index), b.y0);
    EXPECT_EQ(at(b.x0, b.y0), 47) << b.index;
    EXPECT_EQ(at(b.x0 + 12, b.y0 + 12), 47) << b.index;
    EXPECT_EQ(at(b.x0 + 13, b.y0), 99) << b.index;
    EXPECT_EQ(at(b.x0, b.y0 + 13), 99) << b.index;
    EXPECT_EQ(at(b.x0 - 1, b.y0 - 1), 99) << b.index;
  }
  EXPECT_EQ(at(159, 60), 99);  // between the boards
  EXPECT_EQ(at(160, 153), 99);
}

// The wave rows of a box: for k = 1..12 the pixel (x + k, y + 4n - 2 - k mod 2).
void expect_waves(BITMAP *b, int x, int y, bool present, int fill) {
  for (int n = 1; n <= 3; n++)
    for (int k = 1; k <= 12; k++) {
      const int wy = y + 4 * n - 2 - (k % 2);
      const int other = y + 4 * n - 2 - ((k + 1) % 2);
      EXPECT_EQ(getpixel(b, x + k, wy), present ? 52 : fill) << "n " << n << " k " << k;
      EXPECT_EQ(getpixel(b, x + k, other), fill) << "n " << n << " k " << k;
    }
  for (int row : {0, 3, 4, 7, 8, 11, 12}) EXPECT_EQ(getpixel(b, x + 6, y + row), fill) << row;
  for (int row = 0; row < 13; row++) EXPECT_EQ(getpixel(b, x, y + row), fill) << "column 0, row " << row;
}

struct Look {
  int index, status, cheat;
  int fill;
  bool waves;
};

class CellLook : public Draw, public ::testing::WithParamInterface<Look> {};

TEST_P(CellLook, FillAndWavesFollowStatusSideAndCheatMode) {
  const Look l = GetParam();
  mark_abs(l.index == 1 ? 2 : 1);
  set_status(l.index, l.status);
  cheat_active = l.cheat;
  cells_draw(dblbuffer);
  expect_waves(dblbuffer, box_x(l.index), box_y(l.index), l.waves, l.fill);
  EXPECT_EQ(at(box_x(l.index) + 12, box_y(l.index) + 12), l.fill);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CellLook,
    ::testing::Values(Look{55, ST_WATER, 0, 47, true}, Look{55, ST_SHIP, 0, 243, false},
                      Look{55, ST_ISLE, 1, 243, false}, Look{55, ST_WATER_SHOT, 0, 32, true},
                      Look{55, ST_SHIP_HIT, 0, 128, false}, Look{55, ST_ISLE_HIT, 0, 137, false},
                      Look{55, ST_ISLE_SUNK, 0, 128, false}, Look{155, ST_WATER, 0, 47, true},
                      Look{155, ST_SHIP, 0, 47, true}, Look{155, ST_ISLE, 0, 47, true},
                      Look{155, ST_SHIP, 1, 243, true}, Look{155, ST_ISLE, 1, 243, true},
                      Look{155, ST_WATER_SHOT, 0, 32, true}, Look{155, ST_SHIP_HIT, 1, 128, false},
                      Look{155, ST_ISLE_HIT, 0, 137, false}, Look{200, ST_ISLE_SUNK, 0, 128, false},
                      Look{100, ST_SHIP, 0, 243, false}, Look{101, ST_SHIP, 0, 47, true}));

void expect_outline(BITMAP *b, int x, int y, int colour) {
  for (int k = 0; k <= 12; k++) {
    EXPECT_EQ(getpixel(b, x + k, y), colour);
    EXPECT_EQ(getpixel(b, x + k, y + 12), colour);
    EXPECT_EQ(getpixel(b, x, y + k), colour);
    EXPECT_EQ(getpixel(b, x + 12, y + k), colour);
  }
}

TEST_F(Draw, CheatModeOutlinesLockedCellsAndTheCursorOutlineWins) {
  place(155, SIDE_COMPUTER, ST_SHIP);
  place(45, SIDE_HUMAN, ST_SHIP);
  mark_abs(156);  // locked beside the computer's ship
  cheat_active = 1;
  cells_draw(dblbuffer);
  expect_outline(dblbuffer, box_x(145), box_y(145), 0);
  expect_outline(dblbuffer, box_x(155), box_y(155), 0);
  expect_outline(dblbuffer, box_x(35), box_y(35), 0);
  expect_outline(dblbuffer, box_x(156), box_y(156), 243);
  EXPECT_EQ(at(box_x(155) + 1, box_y(155) + 1), 52);  // the shown ship keeps its waves inside
  EXPECT_EQ(at(box_x(155) + 6, box_y(155) + 4), 243);
  EXPECT_EQ(at(box_x(144), box_y(144)), 47);  // diagonal: not locked
  cheat_active = 0;
  cells_draw(dblbuffer);
  EXPECT_EQ(at(box_x(145), box_y(145)), 47);
  expect_outline(dblbuffer, box_x(156), box_y(156), 243);
  EXPECT_EQ(at(box_x(156) + 1, box_y(156) + 1), 52);  // a hidden ship under the cursor looks like water
}

// ---- the status strip and the message line

TEST_F(Draw, BeforeTheFirstCycleTheBufferIsShownUnchanged) {
  for (int cycles : {0, -5}) {
    game_cycles = cycles;
    p1_ships = p2_ships = 3;
    clear_to_color(dblbuffer, 77);
    clear_to_color(screen, 1);
    show_double_buffer();
    EXPECT_EQ(differences(dblbuffer, screen, 0, 0, 320, 240), 0);
    EXPECT_EQ(on_screen(14, 190), 77);
  }
}

TEST_F(Draw, TheStripShowsNamesPortraitCounterAndVersion) {
  game_cycles = 1234;
  std::strcpy(player1.name, "Nemo");
  kora = 1;
  clear_to_color(dblbuffer, 0);
  show_double_buffer();
  EXPECT_EQ(differences(dblbuffer, screen, 0, 0, 320, 240), 0);

  clear_to_color(scratch, 0);
  textprintf_ex(scratch, font, 240, 232, 7, 0, "%10d", 1234);
  textout_ex(scratch, font, "v2.0-250302", 0, 232, 7, 0);
  textout_ex(scratch, game_font(), "Nemo", 14, 154, 47, 0);
  const int width = text_length(game_font(), "RED KORA");
  textout_ex(scratch, game_font(), "RED KORA", 276 - width, 154, 47, 0);
  blit(object(OBJ_FACE1), scratch, 0, 0, 278, 154, 28, 28);
  EXPECT_EQ(differences(screen, scratch, 0, 150, 320, 90), 0);
}

TEST_F(Draw, KoraChoosesThePortraitAndNoOtherValueDrawsOne) {
  game_cycles = 1;
  for (int k : {0, 1, 2, 3}) {
    kora = k;
    clear_to_color(dblbuffer, 5);
    show_double_buffer();
    clear_to_color(scratch, 5);
    if (k <= 2) blit(object(OBJ_FACE0 + k), scratch, 0, 0, 278, 154, 28, 28);
    EXPECT_EQ(differences(screen, scratch, 278, 154, 28, 28), 0) << k;
  }
}

TEST_F(Draw, IconsStandAtTheirPlacesAndOverlapInDrawingOrder) {
  game_cycles = 1;
  p1_ships = p2_ships = 3;
  p1_isles = p2_isles = 2;
  clear_to_color(dblbuffer, 0);
  show_double_buffer();
  BITMAP *ship = object(OBJ_SHIP_ICON);
  BITMAP *isle = object(OBJ_ISLE_ICON);
  // Built in the order of the strip, then compared over the whole band.
  clear_to_color(scratch, 0);
  for (int x : {14, 35, 56, 285, 264, 243}) blit(ship, scratch, 0, 0, x, 189, 21, 21);
  for (int x : {77, 98, 222, 201}) blit(isle, scratch, 0, 0, x, 197, 25, 13);
  EXPECT_EQ(differences(screen, scratch, 0, 189, 320, 22), 0);
  // Overlaps: the second isle over the first, on both sides, and the right
  // side's first isle over the third ship.
  for (int y = 197; y <= 209; y++)
    for (int dx = 0; dx < 4; dx++) {
      EXPECT_EQ(on_screen(98 + dx, y), getpixel(isle, dx, y - 197));
      EXPECT_EQ(on_screen(222 + dx, y), getpixel(isle, 21 + dx, y - 197));
      EXPECT_EQ(on_screen(243 + dx, y), getpixel(isle, 21 + dx, y - 197));
    }
}

TEST_F(Draw, ASideWithNothingLeftHasABlankBand) {
  game_cycles = 1;
  p1_ships = 0;
  p1_isles = -1;
  p2_ships = 3;
  p2_isles = 0;
  clear_to_color(dblbuffer, 66);
  show_double_buffer();
  for (int x = 0; x < 320; x++) {
    if (x >= 243) continue;  // the computer's ships
    for (int y = 189; y <= 210; y++) ASSERT_EQ(on_screen(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(on_screen(100, 211), 66);
  EXPECT_EQ(on_screen(100, 188), 66);
}

TEST_F(Draw, AShorterMessageLeavesTheEndOfTheLongerOneVisible) {
  const std::string human = "PLAYER: Fire free!               ->SPACE";
  message(human.c_str());
  message("RED KOR: Fire free!");
  clear_to_color(scratch, 0);
  const std::string expected = "RED KOR: Fire free!" + human.substr(19);
  textout_ex(scratch, font, expected.c_str(), 0, 216, 243, 0);
  EXPECT_EQ(differences(dblbuffer, scratch, 0, 216, 320, 8), 0);
  EXPECT_EQ(expected.substr(33), "->SPACE");
}

TEST_F(Draw, OutputDrawsBoardsAndStripIntoTheBufferAndPresentsIt) {
  game_cycles = 3;
  place(12, SIDE_HUMAN, ST_ISLE);
  mark_abs(1);
  output();
  EXPECT_EQ(differences(dblbuffer, screen, 0, 0, 320, 240), 0);
  EXPECT_EQ(on_screen(box_x(12) + 5, box_y(12) + 5), 243);
  EXPECT_EQ(on_screen(box_x(1), box_y(1)), 243);  // cursor on an isle cell
}

// ---- the highscore screen

TEST_F(Draw, HighscoreRowsHaveShadowsBelowAndRight) {
  resetTable(hisc, "RED KORA", 0, 0);
  std::strcpy(hisc[0].name, "abcdefghijklmnopqrs");
  hisc[0].score = 100;
  clear_to_color(screen, 9);
  show_highscore();
  // Row 0: text at y 80, shadow 3 lower and 3 further right.
  bool text = false, shadow_right = false, shadow_below = false;
  for (int y = 80; y < 88; y++)
    for (int x = 40; x < 192; x++) text |= on_screen(x, y) == 47;
  for (int y = 83; y < 91; y++)
    for (int x = 192; x < 195; x++) shadow_right |= on_screen(x, y) == 19;
  for (int y = 88; y < 91; y++)
    for (int x = 43; x < 195; x++) shadow_below |= on_screen(x, y) == 19;
  EXPECT_TRUE(text && shadow_right && shadow_below);
  for (int y = 80; y < 91; y++)
    for (int x = 195; x < 240; x++) ASSERT_EQ(on_screen(x, y), 0) << x << "," << y;
  // The score "  100" ends at 280, its shadow at 283; nothing beyond.
  bool score = false, score_shadow = false;
  for (int y = 80; y < 88; y++)
    for (int x = 256; x < 280; x++) score |= on_screen(x, y) == 47;
  for (int y = 83; y < 91; y++)
    for (int x = 280; x < 283; x++) score_shadow |= on_screen(x, y) == 19;
  EXPECT_TRUE(score && score_shadow);
  for (int y = 0; y < 240; y++)
    for (int x = 284; x < 320; x++) ASSERT_EQ(on_screen(x, y), 0) << x << "," << y;
  // The last row stands at y 188; the heading is the data file's font at (40, 40).
  clear_to_color(scratch, 0);
  textout_ex(scratch, game_font(), "Highscores", 40, 40, 47, 0);
  EXPECT_EQ(differences(screen, scratch, 0, 0, 320, 80), 0);
  bool last_row = false;
  for (int x = 40; x < 110; x++) last_row |= on_screen(x, 188) == 47 || on_screen(x, 189) == 47;
  EXPECT_TRUE(last_row);
  for (int x = 0; x < 320; x++) EXPECT_EQ(on_screen(x, 200), 0);
}

// ---- names beyond ASCII

// Each byte is one character of the game's font, Latin-1 included, on the
// name line and on the highscore screen: drawn whole, a name shows exactly
// the glyphs of its bytes drawn one after the other. The last name is a run
// that, read as UTF-8, made the library write past its own allocation.
TEST_F(Draw, LatinOneNamesShowTheGlyphOfEveryByte) {
  const char *const names[] = {"Zo\xe9", "J\xfcrgen",
                               "\xd1"
                               "and\xfa",
                               "\xfc\xb2\xb2\xb2\xb2\xb2\xfc\xb2\xb2\xb2\xb2\xb2"};
  for (const char *name : names) {
    // Glyph by glyph, on a bitmap of its own.
    auto by_bytes = [&](FONT *f, int x, int y, int colour) {
      clear_to_color(scratch, 0);
      for (const char *c = name; *c != '\0'; c++) {
        const char one[2] = {*c, '\0'};
        EXPECT_GT(text_length(f, one), 0) << name << " byte " << (*c & 0xff);
        textout_ex(scratch, f, one, x, y, colour, 0);
        x += text_length(f, one);
      }
    };
    // Where the text colour stands, in the name's width.
    auto glyph_differences = [&](int x, int y, int w, int h) {
      int n = 0;
      for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
          n += (getpixel(screen, i, j) == 47) != (getpixel(scratch, i, j) == 47);
      return n;
    };
    game_cycles = 1;
    std::snprintf(player1.name, NAME_SIZE, "%s", name);
    clear(dblbuffer);
    cells_draw(dblbuffer);
    show_double_buffer();
    by_bytes(game_font(), 14, 154, 47);
    EXPECT_EQ(glyph_differences(14, 154, text_length(game_font(), name), text_height(game_font())), 0)
        << name;

    std::snprintf(hisc[0].name, NAME_SIZE, "%s", name);
    show_highscore();
    by_bytes(font, 40, 80, 47);
    EXPECT_EQ(glyph_differences(40, 80, text_length(font, name), 8), 0) << name;
  }
  // The Latin-1 glyphs are their own, not a stand-in.
  clear_to_color(scratch, 0);
  textout_ex(scratch, game_font(), "\xe9", 0, 0, 47, 0);
  textout_ex(scratch, game_font(), "^", 20, 0, 47, 0);
  textout_ex(scratch, game_font(), "e", 40, 0, 47, 0);
  int unlike_caret = 0, unlike_e = 0;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) {
      unlike_caret += getpixel(scratch, x, y) != getpixel(scratch, x + 20, y);
      unlike_e += getpixel(scratch, x, y) != getpixel(scratch, x + 40, y);
    }
  EXPECT_GT(unlike_caret, 0);
  EXPECT_GT(unlike_e, 0);
}

// ---- the intro's typed lines

TEST_F(Draw, TypedLinesGrowFromTheRightOnATwelvePixelPitch) {
  clear_to_color(screen, 0);
  right_typer("AB", 1);  // y 80
  clear_to_color(scratch, 0);
  textout_ex(scratch, font, "B", 271, 83, 19, 0);
  textout_ex(scratch, font, "B", 268, 80, 47, 0);
  textout_ex(scratch, font, "A", 259, 83, 19, 0);
  textout_ex(scratch, font, "A", 256, 80, 47, 0);
  EXPECT_EQ(differences(screen, scratch, 0, 0, 320, 240), 0);

  clear_to_color(screen, 0);
  right_typer("", 3);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(on_screen(x, y), 0);

  // 25 characters: the first two fall left of x 0.
  clear_to_color(screen, 0);
  right_typer("XXXXXXXXXXXXXXXXXXXXXXXXY", 10);
  clear_to_color(scratch, 0);
  const char *text = "XXXXXXXXXXXXXXXXXXXXXXXXY";
  for (int n = 24; n >= 0; n--) {
    const char ch[2] = {text[n], 0};
    textout_ex(scratch, font, ch, 283 - 12 * (25 - n), 191, 19, 0);
    textout_ex(scratch, font, ch, 280 - 12 * (25 - n), 188, 47, 0);
  }
  EXPECT_EQ(differences(screen, scratch, 0, 0, 320, 240), 0);
  EXPECT_EQ(280 - 12 * 25, -20);
}

TEST_F(Draw, ANewWorkingBufferReplacesOnlyTheOneItMade) {
  BITMAP *title = object(OBJ_TITLE);
  const int corner = getpixel(title, 0, 0);
  dblbuffer = title;  // as during the intro
  init_double_buffer();
  EXPECT_NE(dblbuffer, title);
  EXPECT_EQ(dblbuffer->w, 320);
  EXPECT_EQ(dblbuffer->h, 240);
  EXPECT_EQ(getpixel(dblbuffer, 0, 0), 0);
  EXPECT_EQ(getpixel(title, 0, 0), corner);
  EXPECT_EQ(title->w, 320);
}

}  // namespace

namespace {

TEST_F(Draw, ASmallerBitmapGetsTheSameBoardsClipped) {
  BITMAP *small = create_bitmap_ex(8, 100, 60);
  clear_to_color(small, 0);  // as the working buffer, whose gaps stay as they were
  set_status(2, ST_WATER_SHOT);
  cells_draw(small);
  cells_draw(dblbuffer);
  EXPECT_EQ(differences(small, dblbuffer, 0, 0, 100, 60), 0);
  destroy_bitmap(small);
}

}  // namespace
