// The highscore table: its operations, its file and the saving that never
// loses the old file.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Zero-fills the row before copying at most NAME_SIZE - 1 bytes, so a longer name is cut and the
// last byte stays zero as its terminator.
score_entry entry(const char *name, std::uint32_t score) {
  score_entry e{};
  std::memcpy(e.name, name, strnlen(name, NAME_SIZE - 1));
  e.score = score;
  return e;
}

// A row by value. The name becomes a std::string that ends at the first zero byte, so whatever
// lies after the terminator plays no part in a comparison.
struct Row {
  std::string name;
  std::uint32_t score;
  bool operator==(const Row &o) const { return name == o.name && score == o.score; }
};

// Reads each name as a C string, so all HISC_ROWS names must be terminated before this is called.
std::vector<Row> rows(const score_entry *t) {
  std::vector<Row> out;
  for (int i = 0; i < HISC_ROWS; i++) out.push_back({t[i].name, t[i].score});
  return out;
}

std::vector<std::uint32_t> scores(const score_entry *t) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < HISC_ROWS; i++) out.push_back(t[i].score);
  return out;
}

// Gives each test a fresh table of ten equal rows, "RED KORA" with score 0. The tests rely on that
// start: the first offered score finds every row equally low.
class Table : public ::testing::Test {
 protected:
  void SetUp() override {
    start_headless();
    table = makeTable();
    ASSERT_NE(table, nullptr);
    resetTable(table, "RED KORA", 0, 0);
  }
  void TearDown() override { delete[] table; }
  // Fills scores from row 0 down and leaves the names alone. The list may hold fewer values than
  // the table has rows, but not more.
  void set_scores(std::initializer_list<std::uint32_t> s) {
    int i = 0;
    for (std::uint32_t v : s) table[i++].score = v;
  }
  // The three steps of adding a score. enterTable overwrites a row where it stands, so the table
  // may be out of order until sortTable has run.
  void offer(const score_entry &e) {
    if (qualifyTable(table, e)) {
      enterTable(table, e);
      sortTable(table);
    }
  }
  score_entry *table = nullptr;
};

struct Reset {
  int top, bottom;
  std::vector<std::uint32_t> expected;
};

class ResetTable : public Table, public ::testing::WithParamInterface<Reset> {};

TEST_P(ResetTable, StepsDownFromTopWithoutReachingBottom) {
  const Reset r = GetParam();
  resetTable(table, "RED KORA", r.top, r.bottom);
  EXPECT_EQ(scores(table), r.expected);
  for (int i = 0; i < HISC_ROWS; i++) EXPECT_STREQ(table[i].name, "RED KORA");
}

// The expected rows fit top - i * ((top - bottom) / 10) in whole-number division. From 19 to 0 the
// step is 1, giving 19 down to 10; from 5 to 0 it is 0, so all rows stay at 5; from 0 to 100 it is
// -10, so the rows climb to 90.
INSTANTIATE_TEST_SUITE_P(Steps, ResetTable,
                         ::testing::Values(Reset{0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                           Reset{100, 0, {100, 90, 80, 70, 60, 50, 40, 30, 20, 10}},
                                           Reset{19, 0, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10}},
                                           Reset{5, 0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
                                           Reset{0, 100, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}}));

TEST_F(Table, WinsEnterInPlaceOfTheFirstLowestRowAndSortStably) {
  offer(entry("ann", 57));
  EXPECT_EQ(rows(table)[0], (Row{"ann", 57}));
  EXPECT_EQ(scores(table), (std::vector<std::uint32_t>{57, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  offer(entry("bob", 40));
  EXPECT_EQ(rows(table)[1], (Row{"bob", 40}));
  EXPECT_EQ(scores(table), (std::vector<std::uint32_t>{57, 40, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Rows 8 and 9 both hold 10. The newcomer replaces row 8, the first of the two, and the stable
// sort leaves it above row 9. Naming row 9 "old" shows which one gave way.
TEST_F(Table, AnEqualLowestScoreQualifiesAndStaysAboveTheOlderOne) {
  set_scores({90, 80, 70, 60, 50, 40, 30, 20, 10, 10});
  std::strcpy(table[9].name, "old");
  EXPECT_EQ(qualifyTable(table, entry("x", 9)), 0);
  offer(entry("x", 9));
  EXPECT_EQ(scores(table), (std::vector<std::uint32_t>{90, 80, 70, 60, 50, 40, 30, 20, 10, 10}));
  EXPECT_EQ(qualifyTable(table, entry("new", 10)), 1);
  offer(entry("new", 10));
  EXPECT_EQ(rows(table)[8], (Row{"new", 10}));
  EXPECT_EQ(rows(table)[9], (Row{"old", 10}));
}

// Every row holds 10000000 or more here, so enterTable finds none to replace although qualifyTable
// says yes. enterTable is called directly because offer would also sort, and moving the 4000000000
// of row 9 to the top would change the rows by itself.
TEST_F(Table, RowsAtTheBoundAreNeverReplaced) {
  set_scores({10000000, 20000000, 10000000, 10000000, 10000000, 10000000, 10000000, 10000000, 10000000,
              4000000000u});
  const std::vector<Row> before = rows(table);
  ASSERT_EQ(qualifyTable(table, entry("x", 4000000000u)), 1);
  enterTable(table, entry("x", 4000000000u));
  EXPECT_EQ(rows(table), before);
}

// Only "a" has to move, below the two sevens. "b" must stay before "c", and the six zeros must
// keep their alphabetical order.
TEST_F(Table, SortKeepsTheOrderOfEqualScores) {
  const char *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  const std::uint32_t s[] = {5, 7, 7, 3, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < HISC_ROWS; i++) table[i] = entry(names[i], s[i]);
  sortTable(table);
  const std::vector<Row> expected = {{"b", 7}, {"c", 7}, {"a", 5}, {"d", 3}, {"e", 0},
                                     {"f", 0}, {"g", 0}, {"h", 0}, {"i", 0}, {"j", 0}};
  EXPECT_EQ(rows(table), expected);
}

// As a signed number 0x80000000 is negative and would rank below every row. It must come first
// instead, pushing out the 10 so that 20 becomes the lowest score.
TEST_F(Table, ScoresCompareAsUnsigned) {
  set_scores({100, 90, 80, 70, 60, 50, 40, 30, 20, 10});
  const score_entry top_bit = entry("big", 0x80000000u);
  EXPECT_EQ(qualifyTable(table, top_bit), 1);
  offer(top_bit);
  EXPECT_EQ(rows(table)[0], (Row{"big", 0x80000000u}));
  EXPECT_EQ(table[9].score, 20u);
}

// ---- the file

class File : public Table {
 protected:
  // The base SetUp runs first to build the table. The folder is new for each test, so anything
  // leftovers() finds in it was put there by that test.
  void SetUp() override {
    Table::SetUp();
    char pattern[] = "/tmp/redkora-hisc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/hiscores.sav";
  }
  // An override replaces the base version, so Table::TearDown is called by hand to free the table.
  void TearDown() override {
    std::system(("rm -rf " + dir).c_str());
    Table::TearDown();
  }
  // Writes `bytes` as a packed file under the game's password.
  void write_packed(const std::string &file, const std::vector<unsigned char> &bytes) {
    PACKFILE *f = pack_fopen(file.c_str(), "wp");
    ASSERT_NE(f, nullptr);
    // With no bytes the file is still opened and closed, which gives a packed file without
    // contents rather than no file.
    if (!bytes.empty()) pack_fwrite(bytes.data(), static_cast<long>(bytes.size()), f);
    pack_fclose(f);
  }
  // Returns the unpacked contents, or nothing if the file does not open. The loop keeps c as an
  // int so that a byte of 0xff is not taken for EOF.
  std::vector<unsigned char> read_packed(const std::string &file) {
    std::vector<unsigned char> out;
    PACKFILE *f = pack_fopen(file.c_str(), "rp");
    if (f == nullptr) return out;
    for (int c; (c = pack_getc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
    pack_fclose(f);
    return out;
  }
  // Files in the folder besides the table: a temporary left behind.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
      if (e.path().filename() != "hiscores.sav") out.push_back(e.path().filename());
    return out;
  }
  // The bytes as they lie on the disk, still packed, for byte-for-byte comparisons. A file that
  // cannot be opened gives an empty string.
  std::string raw(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string dir, path;
};

TEST_F(File, RoundTripsTheTable) {
  for (int i = 0; i < HISC_ROWS; i++)
    table[i] = entry(("player " + std::to_string(i)).c_str(), 1000u * i + 7);
  // Sets the top bit and gives all four bytes different values, so a lost, swapped or
  // sign-extended byte would show. It also puts the highest score in row 3: a whole file must come
  // back in its stored order, not sorted.
  table[3].score = 0xfedcba98u;
  // Nineteen characters are the longest name that still leaves room for the terminator in the 20
  // bytes.
  table[5] = entry("nineteen characters", 1);
  saveTable(table, path.c_str());
  score_entry *loaded = makeTable();
  ASSERT_EQ(loadTable(loaded, path.c_str()), 1);
  EXPECT_EQ(rows(loaded), rows(table));
  delete[] loaded;
  EXPECT_TRUE(leftovers().empty());
}

// Pins the layout: 20 bytes of name, then 4 of score, lowest byte first. So 0x01020304 is stored
// as 4, 3, 2, 1 at offsets 20 to 23, and row 9 starts at offset 216.
TEST_F(File, HoldsTenRowsOfTwentyFourBytesWithLittleEndianScores) {
  table[0] = entry("AB", 0x01020304u);
  std::memset(table[1].name, 'z', NAME_SIZE);  // bytes after the terminator are written as zeros
  table[1].name[2] = '\0';
  table[1].score = 57;
  saveTable(table, path.c_str());
  const std::vector<unsigned char> bytes = read_packed(path);
  ASSERT_EQ(bytes.size(), 240u);
  const unsigned char row0[24] = {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(bytes.data(), row0, 24), 0);
  const unsigned char row1[24] = {'z', 'z', 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,
                                  0,   0,   0, 0, 0, 0, 0, 0, 57, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 24, row1, 24), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + 9 * 24), 8), "RED KORA");
}

TEST_F(File, AMissingOrShortFileGivesTheDefaultRows) {
  // A row that no default table has, so the check fails if loading leaves the old contents in
  // place.
  table[0] = entry("stale", 99);
  EXPECT_EQ(loadTable(table, path.c_str()), 0);
  EXPECT_EQ(rows(table), std::vector<Row>(HISC_ROWS, Row{"RED KORA", 0}));
  // All sizes fall short of 240. A file of 100 bytes does hold four whole rows of 24, but their
  // names are all 'q' with no terminator, so these give way to default rows too.
  for (std::size_t size : {0, 1, 100, 239}) {
    table[0] = entry("stale", 99);
    write_packed(path, std::vector<unsigned char>(size, 'q'));
    EXPECT_EQ(loadTable(table, path.c_str()), 0) << size;
    EXPECT_EQ(rows(table), std::vector<Row>(HISC_ROWS, Row{"RED KORA", 0})) << size;
  }
}

// A row whose name has no terminator within its 20 bytes gives way to the
// default row; the others stay, and the table is sorted again.
TEST_F(File, ARowWithoutATerminatorGivesWayToTheDefaultRow) {
  std::vector<unsigned char> bytes(240, 0);
  for (int k = 0; k < HISC_ROWS; k++) {
    // Rows 1, 4 and 7 get 20 letters and so no terminator; the others get three letters followed
    // by zeros.
    const int length = k % 3 == 1 ? NAME_SIZE : 3;
    for (int n = 0; n < length; n++) bytes[24 * k + n] = static_cast<unsigned char>('a' + k);
    bytes[24 * k + 20] = static_cast<unsigned char>(k);
  }
  write_packed(path, bytes);
  // The result is 0 although seven rows survive: 1 is kept for a table taken whole. The file's
  // scores rise from 0 to 9, so the rows below also show the sort, with "aaa" staying ahead of the
  // default rows that share its 0.
  EXPECT_EQ(loadTable(table, path.c_str()), 0);
  EXPECT_EQ(rows(table), (std::vector<Row>{{"jjj", 9},
                                           {"iii", 8},
                                           {"ggg", 6},
                                           {"fff", 5},
                                           {"ddd", 3},
                                           {"ccc", 2},
                                           {"aaa", 0},
                                           {"RED KORA", 0},
                                           {"RED KORA", 0},
                                           {"RED KORA", 0}}));
}

// A save that the system stops part-way (here a file-size limit, in a child
// process) must leave the old file exactly as it was and no temporary
// behind, and say why it failed.
TEST_F(File, AFailedSaveKeepsTheOldFileByteForByte) {
  table[0] = entry("champion", 100);
  saveTable(table, path.c_str());
  const std::string before = raw(path);
  // Two empty strings would also compare equal, so the first save must have produced something.
  ASSERT_FALSE(before.empty());

  // The limit is set in a child because it holds for the whole process and would hamper the later
  // writes of the test program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail with
    // EFBIG, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    score_entry other[HISC_ROWS];
    for (int i = 0; i < HISC_ROWS; i++) {
      // Each name alternates two letters 13 apart: A and N in row 0, H and U in row 1. The ten
      // rows use twenty different letters between them, so even packed the table does not fit in
      // 16 bytes.
      for (int n = 0; n < NAME_SIZE - 1; n++)
        other[i].name[n] = static_cast<char>('A' + (i * 7 + n * 13) % 26);
      other[i].name[NAME_SIZE - 1] = '\0';
      other[i].score = 12345u * i;
    }
    const int saved = writeTable(other, path.c_str());
    // errno is read straight after writeTable, before another call can change it. _exit ends the
    // child here; returning would run TearDown in it and delete the folder the parent still
    // checks.
    _exit(saved == 0 && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // False if a signal killed the child, in which case there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
  EXPECT_EQ(raw(path), before);
  EXPECT_TRUE(leftovers().empty());
  score_entry *loaded = makeTable();
  ASSERT_EQ(loadTable(loaded, path.c_str()), 1);
  EXPECT_EQ(rows(loaded)[0], (Row{"champion", 100}));
  delete[] loaded;
}

TEST_F(File, ASaveThatCannotOpenItsFileWritesNothing) {
  const std::string nowhere = dir + "/missing-dir/hiscores.sav";
  saveTable(table, nowhere.c_str());
  EXPECT_FALSE(std::ifstream(nowhere).good());
}

// writeTable says whether the table reached the disk, and why not.
TEST_F(File, AWriteTellsItsFailureAndItsReason) {
  EXPECT_EQ(writeTable(table, path.c_str()), 1);
  const std::string nowhere = dir + "/missing-dir/hiscores.sav";
  // Cleared so that the ENOENT below can only come from this call.
  errno = 0;
  EXPECT_EQ(writeTable(table, nowhere.c_str()), 0);
  EXPECT_EQ(errno, ENOENT);
}

// Two saves take the table's lock in turns.
TEST_F(File, TheTablesLockIsHeldByOneGameAtATime) {
  // The child sends a byte once it has tried for the lock, and the parent's read waits for it.
  // Without the pipe the parent might ask first and get the lock with no wait.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int lock = lockTable(path.c_str());
    const char byte = lock >= 0 ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Held for 400 ms while the parent expects to wait at least 300. The difference allows for the
    // time between the child's byte and the parent's clock starting.
    usleep(400 * 1000);
    unlockTable(lock);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  const auto asked = std::chrono::steady_clock::now();
  const int lock = lockTable(path.c_str());
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(lock, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  unlockTable(lock);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // The lock is the folder itself: no file is left behind for it.
  EXPECT_TRUE(leftovers().empty());
  // Without its folder there is no lock to be had, and no wait either.
  EXPECT_EQ(lockTable((dir + "/missing-dir/hiscores.sav").c_str()), -1);
}

}  // namespace

namespace {

// Adds nothing to File; it only groups the tests below under a suite name of their own.
class Odd : public File {};

// Whatever stands at the file's name, loading either fills ten terminated
// rows from a whole table or refuses and leaves the table alone.
TEST_F(Odd, FilesThatAreNotATableAreRefused) {
  // These are the default rows from SetUp, the same ones a refused load fills in.
  const std::vector<Row> before = rows(table);
  std::system(("mkdir " + path).c_str());  // a directory
  EXPECT_EQ(loadTable(table, path.c_str()), 0);
  std::system(("rmdir " + path).c_str());
  std::ofstream(path).close();  // empty
  EXPECT_EQ(loadTable(table, path.c_str()), 0);
  write_packed(path, std::vector<unsigned char>(241, 'x'));  // too long
  EXPECT_EQ(loadTable(table, path.c_str()), 0);
  // The right length for a table, but without the header of a packed file.
  std::ofstream(path, std::ios::binary) << std::string(240, 'a');  // not packed at all
  EXPECT_EQ(loadTable(table, path.c_str()), 0);
  EXPECT_EQ(rows(table), before);
}

TEST_F(Odd, AFileWrittenUnderAnotherPasswordIsRefused) {
  for (int i = 0; i < HISC_ROWS; i++) table[i] = entry(("row " + std::to_string(i)).c_str(), 10u * i);
  const std::vector<Row> before = rows(table);
  for (const char *other : {"zz", "ab", "rl", "a", "hello"}) {
    // The password is a global setting of the library. It applies to the save here and must be set
    // back before the load, which has to read as the game would, and for the tests that follow.
    packfile_password(other);
    saveTable(table, path.c_str());
    packfile_password(REDKORA_DATA_PASSWORD);
    score_entry *loaded = makeTable();
    resetTable(loaded, "RED KORA", 0, 0);
    EXPECT_EQ(loadTable(loaded, path.c_str()), 0) << other;
    for (int i = 0; i < HISC_ROWS; i++) EXPECT_STREQ(loaded[i].name, "RED KORA") << other;
    delete[] loaded;
  }
  EXPECT_EQ(rows(table), before);
}

// Cut anywhere, a real table keeps the rows that are still whole in it, and
// only those: never a row twice, never one that was not there.
TEST_F(Odd, ARealFileCutAtAnyLengthKeepsTheRowsItStillHolds) {
  // Scores fall from 12345670 to 1234567, all above the 0 of a default row. The sort after a
  // partial load therefore leaves the kept rows first and in order, which the prefix count below
  // depends on.
  for (int i = 0; i < HISC_ROWS; i++)
    table[i] = entry(("cut " + std::to_string(i)).c_str(), 1234567u * (10 - i));
  saveTable(table, path.c_str());
  const std::vector<Row> whole_rows = rows(table);
  const std::string whole = raw(path);
  ASSERT_GT(whole.size(), 8u);
  int kept_before = 0;
  // Stops one byte short of the whole file, so every length tried is a real cut and must give 0.
  for (std::size_t n = 0; n < whole.size(); n++) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, n);
    score_entry *loaded = makeTable();
    EXPECT_EQ(loadTable(loaded, path.c_str()), 0) << n;
    // What is kept is the first rows, in order, then the default rows.
    const std::vector<Row> got = rows(loaded);
    int kept = 0;
    while (kept < HISC_ROWS && got[kept] == whole_rows[kept]) kept++;
    for (int i = kept; i < HISC_ROWS; i++) ASSERT_EQ(got[i], (Row{"RED KORA", 0})) << n << " " << i;
    // A longer piece must hold at least as many rows as a shorter one. After the loop kept_before
    // is the count for the file lacking only its last byte.
    EXPECT_GE(kept, kept_before) << n;
    kept_before = kept;
    delete[] loaded;
  }
  EXPECT_GT(kept_before, 5) << "a file cut near its end keeps most of its rows";
  // The uncut bytes written back the same way load with 1, so the refusals above came from the
  // cutting and not from the rewriting.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
  EXPECT_EQ(loadTable(table, path.c_str()), 1);
}

}  // namespace

namespace {

// A save onto a file system with no room left: the old table stays.
TEST_F(File, ASaveOntoAFullFileSystemKeepsTheOldFile) {
  const std::string mount = dir + "/full";
  std::system(("mkdir " + mount).c_str());
  // Mounting needs rights that the test may not have, so a failure skips the test. The file system
  // holds 16 kB, and the 64 kB asked of dd below use up whatever the first save left.
  if (std::system(("mount -t tmpfs -o size=16k tmpfs " + mount + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string saved = mount + "/hiscores.sav";
  table[0] = entry("champion", 100);
  saveTable(table, saved.c_str());
  const std::string before = raw(saved);
  // Fill what is left.
  std::system(("dd if=/dev/zero of=" + mount + "/filler bs=1k count=64 2>/dev/null").c_str());
  score_entry other[HISC_ROWS];
  for (int i = 0; i < HISC_ROWS; i++)
    other[i] = entry(("other player " + std::to_string(i)).c_str(), 777u * i);
  saveTable(other, saved.c_str());
  EXPECT_EQ(raw(saved), before);
  // The prefix ends in a dot, so it matches a temporary of the save but neither hiscores.sav
  // itself nor the filler.
  for (const auto &e : std::filesystem::directory_iterator(mount))
    EXPECT_NE(e.path().filename().string().rfind("hiscores.sav.", 0), 0u) << e.path();
  score_entry *loaded = makeTable();
  EXPECT_EQ(loadTable(loaded, saved.c_str()), 1);
  EXPECT_EQ(rows(loaded)[0], (Row{"champion", 100}));
  delete[] loaded;
  // TearDown's rm -rf cannot remove a mount point, so it has to be unmounted first. The checks
  // after the mount are all EXPECT, as a failed ASSERT would return before this line.
  std::system(("umount " + mount).c_str());
}

}  // namespace

namespace {

// ---- a save keeps what the player set up around the file

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(File, ALinkStaysALinkAndTheTableGoesToTheFileItPointsTo) {
  std::filesystem::create_directory(dir + "/kept");
  std::filesystem::create_directory(dir + "/kept/deeper");
  table[0] = entry("old", 1);
  saveTable(table, (dir + "/kept/deeper/real.sav").c_str());
  // hiscores.sav -> kept/link.sav -> deeper/real.sav, both relative.
  std::filesystem::create_symlink("deeper/real.sav", dir + "/kept/link.sav");
  // A relative target counts from the folder of the link that holds it. "deeper/real.sav"
  // therefore means kept/deeper/real.sav, although the save starts from the link one folder up.
  std::filesystem::create_symlink("kept/link.sav", path);
  table[0] = entry("new", 2);
  saveTable(table, path.c_str());
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/kept/link.sav"));
  score_entry *loaded = makeTable();
  ASSERT_EQ(loadTable(loaded, (dir + "/kept/deeper/real.sav").c_str()), 1);
  EXPECT_EQ(rows(loaded)[0], (Row{"new", 2}));
  delete[] loaded;
  // One entry, the table itself: the save leaves no temporary in the folder where the real file
  // lives.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/kept/deeper"), {}), 1);
  // A link to a file not yet there: the table is made where it points.
  std::filesystem::remove(dir + "/kept/deeper/real.sav");
  saveTable(table, path.c_str());
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/kept/deeper/real.sav"));
}

TEST_F(File, ThePermissionBitsStayAsTheyWere) {
  // 0664 is a telling case: under the common umask of 022 a newly made file would get 0644, so the
  // save has to carry the old bits over to keep the group's write bit.
  for (mode_t mode : {0600, 0640, 0664, 0604}) {
    saveTable(table, path.c_str());
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    table[0] = entry("again", mode);
    saveTable(table, path.c_str());
    EXPECT_EQ(mode_of(path), mode) << std::oct << mode;
    EXPECT_TRUE(leftovers().empty());
  }
  // A new file gets what the umask leaves of 0666, as any new file does.
  std::filesystem::remove(path);
  // 0666 without the bits of 027 is 0640. The umask belongs to the whole process, so it is put
  // back right after the save.
  const mode_t mask = umask(027);
  saveTable(table, path.c_str());
  umask(mask);
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST_F(File, AFileOfThePlayersCalledLikeTheOldTemporaryIsNeverTouched) {
  std::ofstream(path + ".tmp") << "my notes";
  table[0] = entry("saved", 5);
  saveTable(table, path.c_str());
  EXPECT_EQ(raw(path + ".tmp"), "my notes");
  score_entry *loaded = makeTable();
  ASSERT_EQ(loadTable(loaded, path.c_str()), 1);
  EXPECT_EQ(rows(loaded)[0], (Row{"saved", 5}));
  delete[] loaded;
}

// As a player who may write the folder but not the file: the file stays.
TEST_F(File, AFileThePlayerCannotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  table[0] = entry("owner", 9);
  saveTable(table, path.c_str());
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // mkdtemp makes the folder for its owner alone. Opened to all, it lets the other user create and
  // rename files in it, so only the mode of the file itself, 0644, stands against the save.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string before = raw(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups go first and the user id last, since a process that is no longer root may not change
    // its groups. Status 3 marks a failed switch.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(3);
    score_entry other[HISC_ROWS];
    for (score_entry &row : other) row = entry("intruder", 1);
    saveTable(other, path.c_str());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Shows that the child did become the other user and got past its save; otherwise an unchanged
  // file would prove nothing.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(raw(path), before);
  EXPECT_TRUE(leftovers().empty());
}

// The new file reaches the disk before the rename, the folder after it.
TEST(SaveOrder, TheFileIsSyncedThenRenamedThenTheFolderSynced) {
  char pattern[] = "/tmp/redkora-order-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, log = dir + "/trace";
  // The leak checker of a sanitizer build does not work under ptrace.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + log +
                              " -e trace=openat,fsync,rename,renameat,renameat2 " + SAVE_ONCE + " " + dir +
                              "/hiscores.sav >/dev/null 2>&1";
  // strace passes on the status of the program it ran, so this fails both when strace cannot run
  // and when the program reports an error.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(log);
  std::vector<std::string> calls;
  std::map<std::string, std::string> opened;  // what each descriptor was last opened on
  for (std::string line; std::getline(in, line);) {
    // The process id, padded to a width of its own.
    const std::size_t call = line.find_first_not_of(' ', line.find(' '));
    if (call == std::string::npos) continue;
    line = line.substr(call);
    // The result follows the last "= " of the line: a call ending in ") = 5" gives "5". A failed
    // open gives "-1" and the error's text, which no later fsync can name.
    const std::size_t result = line.rfind("= ");
    const std::string fd = result == std::string::npos ? "" : line.substr(result + 2);
    if (line.rfind("openat(", 0) == 0) {
      const bool temporary = line.find("hiscores.sav.") != std::string::npos;
      // The closing quote after the folder's path keeps out paths that go on below it.
      const bool folder =
          line.find("O_DIRECTORY") != std::string::npos && line.find(dir + "\"") != std::string::npos;
      // A later open that gets the same number overwrites the entry, so descriptors can be reused
      // without tracing close.
      opened[fd] = temporary ? "file" : folder ? "folder" : "other";
    } else if (line.rfind("fsync(", 0) == 0) {
      // Skips the 6 characters of "fsync(" and reads up to the bracket, so "fsync(5)" looks up
      // descriptor "5".
      calls.push_back("fsync " + opened[line.substr(6, line.find(')') - 6)]);
    } else if (line.rfind("rename", 0) == 0 && line.find("hiscores.sav.") != std::string::npos) {
      calls.push_back("rename");
    }
  }
  // The whole list is compared, so an extra sync or a second rename of a temporary fails the test
  // as well as a wrong order.
  EXPECT_EQ(calls, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
