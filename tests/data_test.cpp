// The built data file: its password, its objects, the colours a player must
// tell apart, and the start-up check that refuses a file of the wrong shape.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bombs.h"
#include "datafile.h"
#include "datawriter.h"
#include "support.h"

namespace {

TEST(DataFile, LoadsOnlyUnderItsPassword) {
  start_headless();
  packfile_password("zz");
  DATAFILE *wrong = load_datafile(DATA_FILE_PATH);
  // The password is one setting for the whole process, so the right one goes back before any check
  // can fail and leave later tests with the wrong one.
  packfile_password(REDKORA_DATA_PASSWORD);
  EXPECT_EQ(wrong, nullptr);
  if (wrong != nullptr) unload_datafile(wrong);
  DATAFILE *right = load_datafile(DATA_FILE_PATH);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(check_data(right), 1);
  unload_datafile(right);
}

// Each entry of DATA_OBJECTS says which index it describes, and the sizes are compared for bitmaps
// only. DAT_END must follow directly after the last object, since that is how a walk over the
// array knows where to stop.
TEST(DataFile, HoldsEightObjectsOfTheRightKindsAndSizes) {
  start_headless();
  for (const data_object &expected : DATA_OBJECTS) {
    const int i = expected.number;
    EXPECT_EQ(data[i].type, expected.kind) << i;
    EXPECT_STREQ(get_datafile_property(&data[i], DAT_ID('N', 'A', 'M', 'E')), expected.name) << i;
    if (expected.kind == DAT_BITMAP) {
      const BITMAP *b = static_cast<const BITMAP *>(data[i].dat);
      EXPECT_EQ(b->w, expected.w) << i;
      EXPECT_EQ(b->h, expected.h) << i;
      EXPECT_EQ(bitmap_color_depth(const_cast<BITMAP *>(b)), 8) << i;
    }
  }
  EXPECT_EQ(data[OBJ_COUNT].type, DAT_END);
  // The font covers printable ASCII and fits the rows under the boards.
  FONT *f = static_cast<FONT *>(data[OBJ_FONT].dat);
  EXPECT_LE(text_height(f), 35);
  for (int c = 32; c < 127; c++) {
    const char s[2] = {static_cast<char>(c), 0};
    EXPECT_GT(text_length(f, s), 0) << c;
  }
  // W is typically a wide letter, so nineteen of them make a long text. Together with the other
  // text they may take at most 276 - 14 = 262 pixels.
  EXPECT_LE(text_length(f, "WWWWWWWWWWWWWWWWWWW") + text_length(f, "RED KORA"), 276 - 14);
}

// ---- colour difference, as the eye and as two colour-vision deficiencies see it

struct Lab {
  // A colour in CIELAB: l is lightness from 0 to 100, a runs from green to red and b from blue to
  // yellow.
  double l, a, b;
};

// Turns an sRGB channel of 0 to 255 into linear light of 0 to 1. Dark values use the straight part
// of the curve and the others the power part.
double to_linear(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double to_srgb(double c) {
  // The matrices can leave the range: full green alone gives a red of 1.052583 for protanopia, and
  // full red gives a blue of -0.003882. Clamping keeps the result within 0 to 255.
  c = std::clamp(c, 0.0, 1.0);
  return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

using Matrix = std::array<std::array<double, 3>, 3>;
// Machado, Oliveira and Fernandes (2009), severity 1, on linear RGB.
const Matrix PROTANOPIA = {
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
const Matrix DEUTERANOPIA = {
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
// The identity matrix sends normal sight through the same steps as the other two, so one loop
// serves all three. The rows of the other matrices add up to 1 within rounding, which leaves greys
// as they are.
const Matrix NORMAL = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// The matrices hold for linear light, so each channel is decoded first, then mixed, then encoded
// again and rounded to a whole value.
Rgb simulate(Rgb c, const Matrix &m) {
  const double lin[3] = {to_linear(c.r), to_linear(c.g), to_linear(c.b)};
  double out[3];
  for (int i = 0; i < 3; i++) out[i] = m[i][0] * lin[0] + m[i][1] * lin[1] + m[i][2] * lin[2];
  return {static_cast<int>(std::lround(to_srgb(out[0]))), static_cast<int>(std::lround(to_srgb(out[1]))),
          static_cast<int>(std::lround(to_srgb(out[2])))};
}

// Goes from linear RGB to XYZ, divided by the D65 white point, and then to Lab. White comes out
// near l = 100 with a and b near 0.
Lab to_lab(Rgb c) {
  const double r = to_linear(c.r), g = to_linear(c.g), b = to_linear(c.b);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  // Below 216/24389 a straight line replaces the cube root, whose slope grows without limit
  // towards 0. For black it gives 16/116, which makes l exactly 0.
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double deg(double r) { return r * 180 / M_PI; }
double rad(double d) { return d * M_PI / 180; }

// The CIEDE2000 difference of two colours with all three weighting factors at 1. It works on
// lightness, chroma and hue separately and joins them at the end.
double ciede2000(Lab p, Lab q) {
  const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b), cm = (c1 + c2) / 2;
  // Stretches a for colours near grey. At a mean chroma of 0 the factor is 1.5, and it falls
  // towards 1 as chroma grows.
  const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
  const double c1p = std::hypot(a1, p.b), c2p = std::hypot(a2, q.b);
  // Hue in degrees from 0 up to 360. A pure grey has no hue and gets 0, which the mean hue below
  // relies on.
  auto hue = [](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = deg(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  const double dl = q.l - p.l, dc = c2p - c1p;
  // Takes the short way round the circle: from 350 to 10 the plain difference is -340, which
  // becomes 20. With a grey on either side the difference stays 0.
  double dh = 0;
  if (c1p * c2p != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(rad(dh / 2));
  const double lm = (p.l + q.l) / 2, cmp = (c1p + c2p) / 2;
  // If one colour is grey its hue is 0, so the plain sum is already the other's hue. Otherwise the
  // mean must lie on the shorter arc: 300 and 20 differ by 280 and add up to 320, so the mean is
  // (320 + 360) / 2 = 340 and not 160.
  double hm = h1 + h2;
  if (c1p * c2p != 0) {
    if (std::fabs(h1 - h2) <= 180)
      hm = (h1 + h2) / 2;
    else
      hm = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                   0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  // The rotation term matters for blues, being strongest at a mean hue of 275, and it grows with
  // chroma. It ties the chroma and hue differences together in the last sum.
  const double dtheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  const double rc = 2 * std::sqrt(std::pow(cmp, 7) / (std::pow(cmp, 7) + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * std::pow(lm - 50, 2) / std::sqrt(20 + std::pow(lm - 50, 2));
  const double sc = 1 + 0.045 * cmp, sh = 1 + 0.015 * cmp * t;
  const double rt = -std::sin(rad(2 * dtheta)) * rc;
  return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dc / sc) * (dH / sh));
}

// Relative luminance as WCAG defines it, 0 for black and 1 for white. The callers add the 0.05 of
// the contrast formula, which gives 1.05 / 0.05 = 21 for white on black.
double luminance(Rgb c) {
  return 0.2126 * to_linear(c.r) + 0.7152 * to_linear(c.g) + 0.0722 * to_linear(c.b);
}

// The tolerance of 1e-4 fits reference values given to four decimals. The colour tests below rest
// on these functions, so a failure here makes their figures meaningless.
TEST(ColourMath, MatchesPublishedReferenceValues) {
  // Pairs from Sharma, Wu and Dalal's CIEDE2000 test data.
  EXPECT_NEAR(ciede2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
  EXPECT_NEAR(ciede2000({50, -1.3802, -84.2814}, {50, 0, -82.7485}), 1.0000, 1e-4);
  EXPECT_NEAR(ciede2000({2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}), 0.9082, 1e-4);
  // WCAG: white on black is 21.
  EXPECT_NEAR((luminance({255, 255, 255}) + 0.05) / (luminance({0, 0, 0}) + 0.05), 21.0, 1e-9);
}

TEST(DataFile, BoardColoursStayApartForRedGreenDeficienciesAndTextIsReadable) {
  start_headless();
  const int board[] = {47, 32, 243, 128, 137};
  // Five board colours make ten pairs. Colour 52 is compared only with 47 and 32, so there are
  // twelve pairs, each seen in three ways.
  std::vector<std::pair<int, int>> pairs = {{52, 47}, {52, 32}};
  for (int i = 0; i < 5; i++)
    for (int j = i + 1; j < 5; j++) pairs.push_back({board[i], board[j]});
  const std::pair<const char *, const Matrix *> visions[] = {
      {"normal", &NORMAL}, {"protanopia", &PROTANOPIA}, {"deuteranopia", &DEUTERANOPIA}};
  double worst = 1e9;
  std::string worst_pair;
  for (auto [vision, matrix] : visions)
    for (auto [a, b] : pairs) {
      const double d =
          ciede2000(to_lab(simulate(shown_colour(a), *matrix)), to_lab(simulate(shown_colour(b), *matrix)));
      // A failed pair does not stop the loop, so one run names all pairs that are too close. The
      // closest pair is kept and printed even when the test passes, which shows how much room a
      // palette change has.
      EXPECT_GE(d, 20.0) << vision << " " << a << " against " << b;
      if (d < worst) {
        worst = d;
        worst_pair = std::string(vision) + " " + std::to_string(a) + "/" + std::to_string(b);
      }
    }
  std::printf("closest board colours: %s, CIEDE2000 %.1f\n", worst_pair.c_str(), worst);
  for (int text : {47, 243, 7}) {
    // The text's luminance is on top, so this expects text lighter than colour 0. Darker text
    // would give a ratio below 1 and fail.
    const double ratio = (luminance(shown_colour(text)) + 0.05) / (luminance(shown_colour(0)) + 0.05);
    EXPECT_GE(ratio, 4.5) << text;
    std::printf("contrast of %d on 0: %.2f\n", text, ratio);
  }
}

// ---- the start-up check

class BadShape : public ::testing::Test {
 protected:
  void SetUp() override {
    start_headless();
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    path = "/tmp/redkora-shape-" + std::to_string(getpid()) + ".dat";
  }
  void TearDown() override { std::remove(path.c_str()); }
  // Writes the objects of the real file, minus `drop`, with `swap` a bitmap instead.
  void write_file(int drop, int swap) {
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
    ASSERT_NE(f, nullptr);
    // The announced count must match what the loop writes, so it is one less when an object is
    // dropped. -1 for drop or swap means none.
    write_header(f, drop < 0 ? OBJ_COUNT : OBJ_COUNT - 1);
    BITMAP *stand_in = static_cast<BITMAP *>(data[OBJ_SHIP_ICON].dat);
    for (int i = 0; i < OBJ_COUNT; i++) {
      if (i == drop) continue;
      const std::string name = "OBJ" + std::to_string(i);
      // A swapped object is written as the ship icon whatever its kind, so swapping the palette or
      // the font gives a file that is well formed but has the wrong type at that index.
      if (i == swap || DATA_OBJECTS[i].kind == DAT_BITMAP) {
        write_bitmap(f, name.c_str(), i == swap ? stand_in : static_cast<BITMAP *>(data[i].dat));
      } else if (DATA_OBJECTS[i].kind == DAT_PALETTE) {
        write_palette(f, name.c_str(), static_cast<RGB *>(data[i].dat));
      } else {
        write_font(f, name.c_str(),
                   {{32, {{4, 4, std::vector<std::vector<bool>>(4, std::vector<bool>(4, true))}}}});
      }
    }
    pack_fclose(f);
  }
  std::string path;
};

// The objects are named OBJ0, OBJ1 and so on, and the font has a single glyph. Passing therefore
// needs check_data() to accept a file without the real names or the full font.
TEST_F(BadShape, AFileOfTheRightShapePasses) {
  write_file(-1, -1);
  DATAFILE *d = load_datafile(path.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(check_data(d), 1);
  unload_datafile(d);
}

TEST_F(BadShape, SevenObjectsOrAMistypedOneAreRefused) {
  struct Case {
    int drop, swap;
  };
  // Dropping object 7 leaves the end marker in its place, while dropping object 0 moves each later
  // object down by one index. The library must load all four files, so that the refusal comes from
  // check_data() alone.
  for (Case c : {Case{7, -1}, Case{0, -1}, Case{-1, OBJ_PALETTE}, Case{-1, OBJ_FONT}}) {
    write_file(c.drop, c.swap);
    DATAFILE *d = load_datafile(path.c_str());
    ASSERT_NE(d, nullptr) << c.drop << " " << c.swap;
    EXPECT_EQ(check_data(d), 0) << c.drop << " " << c.swap;
    unload_datafile(d);
  }
  EXPECT_EQ(check_data(nullptr), 0);
}

}  // namespace

namespace {

// Reads in blocks until fread() returns 0. The byte count goes to append(), so zero bytes are
// kept. The path must name a file that can be opened.
std::string slurp(const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// The library's own loader crashes on some cut files, so start-up reads the
// file's structure first and hands only a whole file to the loader.
TEST(DataFile, ACutFileIsRefusedBeforeTheLibraryLoadsIt) {
  start_headless();
  EXPECT_EQ(data_file_intact(DATA_FILE_PATH), 1);
  const std::string whole = slurp(DATA_FILE_PATH);
  const std::string path = "/tmp/redkora-cut-" + std::to_string(getpid()) + ".dat";
  std::vector<std::size_t> lengths;
  // Cuts at each eleventh length, then at each of the last 24, where only the tail is missing. The
  // full length is never among them. The file must have at least 24 bytes, or the unsigned
  // subtraction would wrap.
  for (std::size_t n = 0; n < whole.size(); n += 11) lengths.push_back(n);
  for (std::size_t n = whole.size() - 24; n < whole.size(); n++) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(whole.data(), 1, n, f);
    std::fclose(f);
    ASSERT_EQ(data_file_intact(path.c_str()), 0) << n;
  }
  // A wrong password must look like a damaged file. The right one is put back at once for the
  // tests that follow.
  packfile_password("zz");
  EXPECT_EQ(data_file_intact(DATA_FILE_PATH), 0);
  packfile_password(REDKORA_DATA_PASSWORD);
  std::remove(path.c_str());
  EXPECT_EQ(data_file_intact("/tmp/redkora-no-such-file.dat"), 0);
}

// The start-up reads the data file once, from a regular file of bounded
// size, and refuses whatever would block, never end or cost the library's
// loader minutes or gigabytes: each at once.
class Refused : public ::testing::Test {
 protected:
  void SetUp() override {
    start_headless();
    // mkdtemp() writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/redkora-refused-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  // Refused, and within a second.
  void expect_refused(const std::string &path) {
    // The steady clock is not moved by changes to the system time. The limit is checked only after
    // the call returns, so a load that blocked for ever would hang the test and not fail it.
    const auto start = std::chrono::steady_clock::now();
    DATAFILE *file = load_data_file(path.c_str());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(file, nullptr) << path;
    if (file != nullptr) unload_datafile(file);
    EXPECT_LT(took, std::chrono::seconds(1)) << path;
  }
  std::string dir;
};

// Opening a FIFO for reading normally waits for a writer, and none comes here. The link leads to a
// device that delivers zeros without end. The huge file repeats the real one until it holds at
// least 9 MiB.
TEST_F(Refused, AFifoADeviceAndAnOversizedFile) {
  const std::string fifo = dir + "/fifo.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  expect_refused(fifo);
  const std::string device = dir + "/zero.dat";
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  expect_refused(device);
  const std::string huge = dir + "/huge.dat";
  std::FILE *f = std::fopen(huge.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string whole = slurp(DATA_FILE_PATH);
  for (long written = 0; written < 9L << 20; written += static_cast<long>(whole.size()))
    std::fwrite(whole.data(), 1, whole.size(), f);
  std::fclose(f);
  expect_refused(huge);
  expect_refused(dir);  // a folder
  expect_refused(dir + "/missing.dat");
}

TEST_F(Refused, APropertyBombAndABitmapBomb) {
  const std::string properties = dir + "/properties.dat";
  // At twelve bytes each, 300000 empty properties are 3.6 MB before packing, and being all alike
  // they pack to very little.
  ASSERT_TRUE(write_property_bomb(properties, 300000, data));
  expect_refused(properties);
  // Three 2.4 MB pictures: more than all objects together may decode to.
  const std::string bitmaps = dir + "/bitmaps.dat";
  ASSERT_TRUE(write_bitmap_bomb(bitmaps, 3, 2048, 1200));
  expect_refused(bitmaps);
}

// Under a tight memory limit (20 to 32 MiB of address space) the real file
// still loads, and a hostile one that wants more is refused with status 1,
// never aborted. The sanitizers need far more address space than that.
TEST_F(Refused, UnderATightMemoryLimitAHostileFileIsRefusedNotAborted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run in 32 MiB of address space";
#endif
  // Runs the loader program under a limit that holds only for that shell. exec puts the program in
  // the shell's place, so its own end is what system() reports. Death by a signal becomes 128 plus
  // its number: an abort, signal 6, gives 134.
  auto status_of = [](const std::string &file, int kib) {
    const std::string command =
        "ulimit -v " + std::to_string(kib) + "; exec '" LOAD_ONCE "' '" + file + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  std::vector<std::string> hostile;
  ASSERT_TRUE(write_property_bomb(dir + "/properties.dat", 300000, data));
  ASSERT_TRUE(write_bitmap_bomb(dir + "/bitmaps.dat", 3, 2048, 1200));
  // One picture of 4096 x 4096 needs 16 MiB for its pixels alone, out of the 20 to 32 MiB that the
  // whole process may use.
  ASSERT_TRUE(write_bitmap_bomb(dir + "/one-big.dat", 1, 4096, 4096));
  hostile = {dir + "/properties.dat", dir + "/bitmaps.dat", dir + "/one-big.dat"};
  // A file just under the size limit, and the fuzzers' kept inputs, packed as files.
  const std::string whole = slurp(DATA_FILE_PATH);
  std::string big;
  while (big.size() + whole.size() < (8u << 20)) big += whole;
  std::FILE *f = std::fopen((dir + "/big.dat").c_str(), "wb");
  std::fwrite(big.data(), 1, big.size(), f);
  std::fclose(f);
  hostile.push_back(dir + "/big.dat");
  for (const auto &e : std::filesystem::directory_iterator(CORPUS_DIR "/data")) {
    const std::string input = slurp(e.path().c_str());
    const std::string packed = dir + "/" + e.path().filename().string();
    // The kept inputs are unpacked bytes, so each is packed under the current password before the
    // loader can read it as a file.
    PACKFILE *out = pack_fopen(packed.c_str(), F_WRITE_PACKED);
    ASSERT_NE(out, nullptr);
    pack_fwrite(input.data(), static_cast<long>(input.size()), out);
    pack_fclose(out);
    hostile.push_back(packed);
  }
  for (int kib : {20480, 24576, 32768}) {
    EXPECT_EQ(status_of(DATA_FILE_PATH, kib), 0) << "the real file in " << kib << " KiB";
    for (const std::string &file : hostile) {
      const int status = status_of(file, kib);
      // Status 0 is allowed because a kept input may be a loadable file. What must not appear is
      // another status, above all one from 128 up, which means a signal ended the program.
      EXPECT_TRUE(status == 0 || status == 1) << file << " in " << kib << " KiB: status " << status;
    }
  }
}

// In a mount namespace without /proc the sealed copy has no name; the real
// file still loads, and a cut one is still refused.
TEST_F(Refused, WithoutProcTheRealFileStillLoads) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
  const std::string cut = dir + "/cut.dat";
  const std::string whole = slurp(DATA_FILE_PATH);
  std::FILE *f = std::fopen(cut.c_str(), "wb");
  std::fwrite(whole.data(), 1, whole.size() / 2, f);
  std::fclose(f);
  // The mounts are made in a child process, so the test process keeps its own /proc. The child
  // answers through its exit status: 3 for no namespace, 4 for a /proc still visible, 5 for a
  // wrong load result.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: the namespace is split off first, then its mounts are made private, and
    // only then is /proc covered. With shared mounts the empty tmpfs could spread to the /proc of
    // the host.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(3);
    if (access("/proc/self/fd", F_OK) == 0) _exit(4);
    DATAFILE *real = load_data_file(DATA_FILE_PATH);
    DATAFILE *half = load_data_file(cut.c_str());
    // _exit() skips the exit handlers and buffered output copied from the parent, which would
    // otherwise run or be printed twice.
    _exit(real != nullptr && check_data(real) && half == nullptr ? 0 : 5);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 3 means the system allowed no such namespace, which says nothing about the loader, so
  // the test is skipped and not failed.
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace to be had here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing of the private copy is left in the temporary folder.
  for (const auto &e : std::filesystem::directory_iterator("/tmp"))
    EXPECT_NE(e.path().filename().string().rfind("redkora-", 0) == 0 &&
                  std::filesystem::exists(e.path() / "data2.dat"),
              true)
        << e.path();
}

TEST_F(Refused, TheRealFileAndOneWithAOnePixelTitleStillLoad) {
  DATAFILE *real = load_data_file(DATA_FILE_PATH);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(check_data(real), 1);
  // The real objects with a 1 x 1 title: the game draws it over its own area.
  const std::string path = dir + "/small-title.dat";
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
  ASSERT_NE(f, nullptr);
  write_header(f, OBJ_COUNT);
  BITMAP *dot = create_bitmap_ex(8, 1, 1);
  clear_to_color(dot, 47);
  for (const data_object &object : DATA_OBJECTS) {
    const int i = object.number;
    if (object.kind == DAT_FONT)
      write_font(f, object.name,
                 {{32, {{4, 4, std::vector<std::vector<bool>>(4, std::vector<bool>(4, true))}}}});
    else if (object.kind == DAT_PALETTE)
      write_palette(f, object.name, static_cast<RGB *>(real[i].dat));
    else
      write_bitmap(f, object.name, i == OBJ_TITLE ? dot : static_cast<BITMAP *>(real[i].dat));
  }
  pack_fclose(f);
  destroy_bitmap(dot);
  // The real file can go only now, because its palette and pictures were the source of the objects
  // just written.
  unload_datafile(real);
  DATAFILE *small = load_data_file(path.c_str());
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(check_data(small), 1);
  // The width of 1 shows that the small title itself was loaded, so the accepted file is not
  // simply the real one again.
  EXPECT_EQ(static_cast<BITMAP *>(small[OBJ_TITLE].dat)->w, 1);
  unload_datafile(small);
}

}  // namespace
