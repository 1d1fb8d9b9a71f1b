// The highscore file as the game finds it: only the player's own regular
// file is read or written, saves side by side lose no row, a damaged table
// keeps what it can, and a save keeps what the table is. Run as root, the
// player is a user of its own (65534) and another user's files are made.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

constexpr uid_t PLAYER = 65534;  // the player, when the tests run as root
constexpr uid_t OTHER = 65533;   // someone else

bool as_root() { return geteuid() == 0; }

struct Row {
  std::string name;
  std::uint32_t score;
  bool operator==(const Row &o) const { return name == o.name && score == o.score; }
};

std::ostream &operator<<(std::ostream &out, const Row &r) { return out << r.name << " " << r.score; }

const std::vector<Row> ROWS = {{"p0", 90}, {"p1", 80}, {"p2", 70}, {"p3", 60}, {"p4", 50},
                               {"p5", 40}, {"p6", 30}, {"p7", 20}, {"p8", 10}, {"p9", 0}};
const std::vector<Row> DEFAULT_ROWS(HISC_ROWS, Row{"RED KORA", 0});
const Row WINNER = {"winner", 77};

// The rows as the table's 240 bytes.
std::vector<unsigned char> content(const std::vector<Row> &rows) {
  std::vector<unsigned char> bytes(HISC_FILE_BYTES, 0);
  for (std::size_t k = 0; k < rows.size(); k++) {
    std::memcpy(&bytes[24 * k], rows[k].name.data(), rows[k].name.size());
    for (int b = 0; b < 4; b++) bytes[24 * k + 20 + b] = static_cast<unsigned char>(rows[k].score >> (8 * b));
  }
  return bytes;
}

void write_packed(const std::string &path, const std::vector<unsigned char> &bytes) {
  PACKFILE *f = pack_fopen(path.c_str(), "wp");
  ASSERT_NE(f, nullptr) << path;
  pack_fwrite(bytes.data(), static_cast<long>(bytes.size()), f);
  pack_fclose(f);
}

std::string raw(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<Row> rows_of(const score_entry *t) {
  std::vector<Row> out;
  for (int i = 0; i < HISC_ROWS; i++) out.push_back({t[i].name, t[i].score});
  return out;
}

std::vector<Row> load(const std::string &path) {
  score_entry t[HISC_ROWS];
  loadTable(t, path.c_str());
  return rows_of(t);
}

// The rows with `row` offered as the game offers a winner.
std::vector<Row> with_offer(const std::vector<Row> &rows, const Row &row) {
  score_entry t[HISC_ROWS];
  for (int i = 0; i < HISC_ROWS; i++) {
    std::memset(t[i].name, 0, NAME_SIZE);
    std::memcpy(t[i].name, rows[i].name.data(), rows[i].name.size());
    t[i].score = rows[i].score;
  }
  score_entry e = {};
  std::memcpy(e.name, row.name.data(), row.name.size());
  e.score = row.score;
  if (qualifyTable(t, e)) {
    enterTable(t, e);
    sortTable(t);
  }
  return rows_of(t);
}

// Hands a file to the player (when the tests run as root).
void mine(const std::string &path) {
  if (as_root()) {
    ASSERT_EQ(lchown(path.c_str(), PLAYER, PLAYER), 0) << path;
  }
}

// Everything under a folder, as the file system says: type, owner, mode,
// size, and what a file holds or a link points to.
std::map<std::string, std::string> snapshot(const std::string &dir) {
  std::map<std::string, std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    std::ostringstream what;
    what << std::oct << st.st_mode << std::dec << " " << st.st_uid << " " << st.st_size << " ";
    if (S_ISREG(st.st_mode)) what << raw(e.path());
    if (S_ISLNK(st.st_mode)) what << std::filesystem::read_symlink(e.path()).string();
    out[e.path().lexically_relative(dir).string()] = what.str();
  }
  return out;
}

class TableFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    start_headless();
    char pattern[] = "/tmp/redkora-shapes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/hiscores.sav";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    mine(dir);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  // Runs `work` as the player in a process of its own, with standard error
  // in `err`; its exit status, or -1 when it had to be killed after 20 s.
  int as_player(const std::function<int()> &work, std::string *err = nullptr) {
    const std::string err_file = dir + ".err";
    const pid_t child = fork();
    if (child == 0) {
      if (as_root() && (setgroups(0, nullptr) != 0 || setresgid(PLAYER, PLAYER, PLAYER) != 0 ||
                        setresuid(PLAYER, PLAYER, PLAYER) != 0))
        _exit(90);
      // The player works in the table's folder, as the launcher does.
      if (chdir(dir.c_str()) != 0) _exit(92);
      const int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(91);
      _exit(work());
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
      }
      usleep(10000);
    }
    if (err != nullptr) *err = raw(err_file);
    std::remove(err_file.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir, path;
};

// ---- what stands at the table's name

struct Shape {
  const char *name;
  bool needs_root;
  std::function<void(const std::string &dir, const std::string &path)> make;
  std::vector<Row> reads;  // what the game starts with
  int whole;               // loadTable's answer
  int saved;               // storeTable's answer
  const char *says;        // in what the save says on standard error ("" for nothing)
  const char *table;       // the file the save writes, from the folder ("" for none)
};

void packed_rows(const std::string &path, const std::vector<Row> &rows) {
  write_packed(path, content(rows));
  mine(path);
}

// ROWS with row k's place taken by the default row, sorted as the game sorts.
std::vector<Row> without_row(int k) {
  std::vector<Row> rows = ROWS;
  rows[k] = {"RED KORA", 0};
  std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.score > b.score; });
  return rows;
}

const std::vector<Shape> &shapes() {
  static const std::vector<Shape> all = {
      {"Missing", false, [](const std::string &, const std::string &) {}, DEFAULT_ROWS, 0, 1, "",
       "hiscores.sav"},
      {"Whole", false, [](const std::string &, const std::string &p) { packed_rows(p, ROWS); }, ROWS, 1, 1,
       "", "hiscores.sav"},
      {"DeviceThroughALink", true,
       [](const std::string &d, const std::string &p) {
         ASSERT_EQ(mknod((d + "/node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         ASSERT_EQ(symlink("node", p.c_str()), 0);
         mine(p);
       },
       DEFAULT_ROWS, 0, 0, "node is a device", ""},
      {"Fifo", false,
       [](const std::string &, const std::string &p) {
         ASSERT_EQ(mkfifo(p.c_str(), 0666), 0);
         mine(p);
       },
       DEFAULT_ROWS, 0, 0, "is a FIFO", ""},
      {"Socket", false,
       [](const std::string &, const std::string &p) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a = {};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
         close(s);
         mine(p);
       },
       DEFAULT_ROWS, 0, 0, "is a socket", ""},
      {"Folder", false,
       [](const std::string &, const std::string &p) {
         ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
         mine(p);
       },
       DEFAULT_ROWS, 0, 0, "is a folder", ""},
      {"AnotherUsersLinkToThePlayersFile", true,
       [](const std::string &d, const std::string &p) {
         packed_rows(d + "/mine.sav", ROWS);
         ASSERT_EQ(symlink("mine.sav", p.c_str()), 0);
         ASSERT_EQ(lchown(p.c_str(), OTHER, OTHER), 0);
       },
       DEFAULT_ROWS, 0, 0, "is a link of another user's", ""},
      {"AnotherUsersFile", true,
       [](const std::string &, const std::string &p) {
         write_packed(p, content(ROWS));
         ASSERT_EQ(chown(p.c_str(), OTHER, OTHER), 0);
         ASSERT_EQ(chmod(p.c_str(), 0666), 0);
       },
       DEFAULT_ROWS, 0, 0, "is another user's", ""},
      {"ALinkToItself", false,
       [](const std::string &, const std::string &p) {
         ASSERT_EQ(symlink("hiscores.sav", p.c_str()), 0);
         mine(p);
       },
       DEFAULT_ROWS, 0, 0, "Too many levels of symbolic links", ""},
      {"ALinkToThePlayersFileElsewhere", false,
       [](const std::string &d, const std::string &p) {
         ASSERT_EQ(mkdir((d + "/elsewhere").c_str(), 0755), 0);
         mine(d + "/elsewhere");
         packed_rows(d + "/elsewhere/real.sav", ROWS);
         ASSERT_EQ(symlink("elsewhere/real.sav", p.c_str()), 0);
         mine(p);
       },
       ROWS, 1, 1, "", "elsewhere/real.sav"},
      {"WritableButNotReadable", false,
       [](const std::string &, const std::string &p) {
         packed_rows(p, ROWS);
         ASSERT_EQ(chmod(p.c_str(), 0200), 0);
       },
       DEFAULT_ROWS, 0, 0, "Permission denied", ""},
      {"Truncated",
       false,
       [](const std::string &, const std::string &p) {
         std::vector<unsigned char> bytes = content(ROWS);
         bytes.resize(100);  // four whole rows and a part
         write_packed(p, bytes);
         mine(p);
       },
       {ROWS[0],
        ROWS[1],
        ROWS[2],
        ROWS[3],
        {"RED KORA", 0},
        {"RED KORA", 0},
        {"RED KORA", 0},
        {"RED KORA", 0},
        {"RED KORA", 0},
        {"RED KORA", 0}},
       0,
       1,
       "hiscores.sav was damaged; it is kept as ",
       "hiscores.sav"},
      {"TrailingBytes", false,
       [](const std::string &, const std::string &p) {
         std::vector<unsigned char> bytes = content(ROWS);
         bytes.insert(bytes.end(), 50, 'z');
         write_packed(p, bytes);
         mine(p);
       },
       ROWS, 1, 1, "", "hiscores.sav"},
      {"OneBadRow", false,
       [](const std::string &, const std::string &p) {
         std::vector<unsigned char> bytes = content(ROWS);
         std::memset(&bytes[24 * 4], 'x', NAME_SIZE);  // no terminator
         write_packed(p, bytes);
         mine(p);
       },
       without_row(4), 0, 1, "hiscores.sav was damaged; it is kept as ", "hiscores.sav"},
      {"RandomBytes", false,
       [](const std::string &, const std::string &p) {
         std::mt19937 random(7);
         std::string bytes(300, '\0');
         for (char &c : bytes) c = static_cast<char>(random());
         std::ofstream(p, std::ios::binary) << bytes;
         mine(p);
       },
       DEFAULT_ROWS, 0, 1, "hiscores.sav was damaged; it is kept as ", "hiscores.sav"},
  };
  return all;
}

class TableShape : public TableFolder, public ::testing::WithParamInterface<Shape> {};

TEST_P(TableShape, IsReadAndWrittenOnlyWhenItIsThePlayersOwnRegularFile) {
  const Shape &s = GetParam();
  if (s.needs_root && !as_root()) GTEST_SKIP() << "needs root to make another user's files and nodes";
  s.make(dir, path);
  const std::string table = s.table[0] ? dir + "/" + s.table : "";
  const std::string before_table = table.empty() ? "" : raw(table);
  std::map<std::string, std::string> before = snapshot(dir);
  if (!table.empty()) before.erase(s.table);

  // The game's start and its end, as the player: the rows it starts with,
  // then the save of a won game.
  const std::string rows_file = dir + "/../" + std::filesystem::path(dir).filename().string() + ".rows";
  std::string said;
  const int status = as_player(
      [&] {
        score_entry t[HISC_ROWS];
        const int whole = loadTable(t, "hiscores.sav");
        std::ofstream out(rows_file);
        out << whole << "\n";
        for (const Row &r : rows_of(t)) out << r.name << "\n" << r.score << "\n";
        out.close();
        score_entry row = {};
        std::memcpy(row.name, WINNER.name.data(), WINNER.name.size());
        row.score = WINNER.score;
        return 10 + storeTable(t, "hiscores.sav", &row);
      },
      &said);
  std::ifstream in(rows_file);
  int whole = -1;
  in >> whole;
  std::vector<Row> read;
  for (std::string name, score; std::getline(in >> std::ws, name) && std::getline(in, score);)
    read.push_back({name, static_cast<std::uint32_t>(std::stoul(score))});
  std::remove(rows_file.c_str());

  EXPECT_EQ(whole, s.whole);
  EXPECT_EQ(read, s.reads);
  EXPECT_EQ(status, 10 + s.saved) << said;
  if (s.says[0] == '\0')
    EXPECT_EQ(said, "");
  else
    EXPECT_NE(said.find(s.says), std::string::npos) << said;
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;

  std::map<std::string, std::string> after = snapshot(dir);
  if (!table.empty()) {
    after.erase(s.table);
    EXPECT_EQ(load(table), with_offer(s.reads, WINNER));
    if (s.whole == 0 && !before_table.empty()) {
      EXPECT_EQ(raw(table + ".damaged"), before_table) << "the damaged table's copy";
      after.erase(std::string(s.table) + ".damaged");
    }
  }
  EXPECT_EQ(after, before) << "something beside the table changed";
}

INSTANTIATE_TEST_SUITE_P(Shapes, TableShape, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape> &p) { return p.param.name; });

}  // namespace

namespace {

// ---- saves side by side

// Starts store_once for one row; with `slow_ms`, every fsync of it takes that
// much longer. Its standard error goes to `err`.
pid_t start_store(const std::string &path, const Row &row, int slow_ms, const std::string &err) {
  const pid_t child = fork();
  if (child == 0) {
    if (slow_ms > 0) {
      setenv("LD_PRELOAD", SLOW_FSYNC, 1);
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
      setenv("REDKORA_FSYNC_MS", std::to_string(slow_ms).c_str(), 1);
    }
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    execl(STORE_ONCE, STORE_ONCE, path.c_str(), row.name.c_str(), std::to_string(row.score).c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  return child;
}

int wait_status(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool has_row(const std::vector<Row> &rows, const Row &row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

class SideBySide : public TableFolder {};

// A game stopped inside its save (here in its slow fsync) holds the lock for
// as long as it is stopped: the next game waits for it, however long, and
// saves after it, so that neither row is lost.
TEST_F(SideBySide, AGameStoppedInsideItsSaveLosesNoRowOfTheNext) {
  packed_rows(path, DEFAULT_ROWS);
  const pid_t first = start_store(path, {"first", 50}, 700, dir + "/../first.err");
  usleep(300 * 1000);  // inside its save by now
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  const pid_t second = start_store(path, {"second", 60}, 0, dir + "/../second.err");
  // Longer than a lock used to be waited for.
  usleep(6000 * 1000);
  EXPECT_EQ(waitpid(second, nullptr, WNOHANG), 0) << "the second game saved while the first held the lock";
  ASSERT_EQ(kill(first, SIGCONT), 0);
  EXPECT_EQ(wait_status(first), 0);
  EXPECT_EQ(wait_status(second), 0);
  const std::vector<Row> saved = load(path);
  EXPECT_TRUE(has_row(saved, {"first", 50}));
  EXPECT_TRUE(has_row(saved, {"second", 60}));
  EXPECT_EQ(raw(dir + "/../second.err"), "redkora: waiting for another game to save its highscores\n");
  std::remove((dir + "/../first.err").c_str());
  std::remove((dir + "/../second.err").c_str());
}

TEST_F(SideBySide, FiveGamesAtOnceOnASlowDiskKeepEveryRow) {
  std::vector<pid_t> games;
  for (int g = 0; g < 5; g++)
    games.push_back(start_store(path, {"game " + std::to_string(g), 51u + g}, 300, "/dev/null"));
  for (pid_t g : games) EXPECT_EQ(wait_status(g), 0);
  const std::vector<Row> saved = load(path);
  for (int g = 0; g < 5; g++) EXPECT_TRUE(has_row(saved, {"game " + std::to_string(g), 51u + g})) << g;
}

// What an older game left for its lock, in any shape, neither stops a save
// nor is touched by it: the lock is the folder.
TEST_F(SideBySide, AStaleLockFileOfAnyShapeNeitherStopsNorSpoilsTheSave) {
  const std::string lock = path + ".lock";
  const std::vector<std::pair<const char *, std::function<void()>>> stale = {
      {"folder", [&] { mkdir(lock.c_str(), 0755); }},
      {"link", [&] { symlink("/nowhere/at/all", lock.c_str()); }},
      {"fifo", [&] { mkfifo(lock.c_str(), 0644); }},
      {"unreadable", [&] { close(open(lock.c_str(), O_CREAT | O_WRONLY, 0)); }},
      {"another user's",
       [&] {
         close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
         if (as_root()) chown(lock.c_str(), OTHER, OTHER);
       }},
  };
  std::uint32_t score = 60;
  for (const auto &[name, make] : stale) {
    std::filesystem::remove_all(lock);
    make();
    struct stat before;
    ASSERT_EQ(lstat(lock.c_str(), &before), 0) << name;
    score_entry t[HISC_ROWS];
    loadTable(t, path.c_str());
    score_entry row = {};
    std::snprintf(row.name, NAME_SIZE, "%s", name);
    row.score = ++score;
    EXPECT_EQ(storeTable(t, path.c_str(), &row), 1) << name;
    EXPECT_TRUE(has_row(load(path), {name, score})) << name;
    struct stat after;
    ASSERT_EQ(lstat(lock.c_str(), &after), 0) << name;
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(after.st_mode, before.st_mode) << name;
  }
  EXPECT_EQ(load(path).size(), 10u);
}

// A killed save leaves its temporary file; the next save, under the lock,
// takes it away, and a file of the player's named like one stays.
TEST_F(SideBySide, WhatKilledSavesLeftGoesAndThePlayersOwnFilesStay) {
  for (const char *left : {"hiscores.sav.saving-Ab12Cd", "hiscores.sav.Xy12Zq"}) {
    std::ofstream(dir + "/" + left) << "half a table";
    mine(dir + "/" + left);
  }
  for (const char *kept : {"hiscores.sav.backup", "hiscores.sav.tmp", "other.sav.Xy12Zq"})
    std::ofstream(dir + "/" + kept) << "the player's";
  score_entry t[HISC_ROWS];
  loadTable(t, path.c_str());
  ASSERT_EQ(storeTable(t, path.c_str(), nullptr), 1);
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"hiscores.sav", "hiscores.sav.backup", "hiscores.sav.tmp",
                                             "other.sav.Xy12Zq"}));
}

// ---- a save keeps what the table is

TEST_F(TableFolder, RootSavingInAPlayersFolderKeepsThePlayersTable) {
  if (!as_root()) GTEST_SKIP() << "needs root";
  packed_rows(path, ROWS);
  ASSERT_EQ(chown(path.c_str(), PLAYER, 100), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  score_entry t[HISC_ROWS];
  loadTable(t, path.c_str());
  score_entry row = {};
  std::strcpy(row.name, "root");
  row.score = 85;
  ASSERT_EQ(storeTable(t, path.c_str(), &row), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, PLAYER);
  EXPECT_EQ(st.st_gid, 100u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The player's next win is saved.
  const int status = as_player([&] {
    score_entry mine_now[HISC_ROWS];
    loadTable(mine_now, "hiscores.sav");
    score_entry win = {};
    std::strcpy(win.name, "player");
    win.score = 95;
    return storeTable(mine_now, "hiscores.sav", &win) == 1 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has_row(load(path), {"player", 95}));
  EXPECT_TRUE(has_row(load(path), {"root", 85}));
}

// A table with a second name, or in a folder the player may not write, is
// written in place: every name sees the new rows.
TEST_F(TableFolder, ATableWithTwoNamesOrInAClosedFolderIsWrittenInPlace) {
  packed_rows(path, ROWS);
  const std::string other = dir + "/second-name.sav";
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  score_entry t[HISC_ROWS];
  loadTable(t, path.c_str());
  score_entry row = {};
  std::strcpy(row.name, "linked");
  row.score = 65;
  ASSERT_EQ(storeTable(t, path.c_str(), &row), 1);
  EXPECT_TRUE(has_row(load(path), {"linked", 65}));
  EXPECT_TRUE(has_row(load(other), {"linked", 65}));
  EXPECT_TRUE(std::filesystem::equivalent(path, other));
  ASSERT_EQ(unlink(other.c_str()), 0);

  // The folder closed to the player: the table, writable, still takes the row.
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  const int status = as_player([&] {
    score_entry now[HISC_ROWS];
    loadTable(now, "hiscores.sav");
    score_entry win = {};
    std::strcpy(win.name, "closed");
    win.score = 75;
    return storeTable(now, "hiscores.sav", &win) == 1 ? 0 : 1;
  });
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  if (!as_root() && access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "the folder stays writable to this user";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has_row(load(path), {"closed", 75}));
}

}  // namespace
