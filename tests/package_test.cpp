// The game's Debian package, as dpkg-buildpackage made it (debian_checks.sh
// build, into DEB_DIR): checked with lintian and the desktop, AppStream and
// manual-page tools, installed on this machine, played
// through its launcher from unrelated folders, and removed again. Installing
// needs root (CI runs as root on a machine of its own); otherwise it skips.
// The tests run in this order, in one process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "game.h"

namespace {

const char *const LAUNCHER = "/usr/games/redkora";
const std::string BANNER = "RED KORA v2.0-250302 by the RED KORA crew\n\n";

struct Result {
  int status;
  std::string out;
};

// Runs a shell command; its standard output and error together. A player's
// PATH has /usr/games in it; root's, as here, need not.
Result sh(const std::string &command) {
  Result r{-1, ""};
  std::FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string temporary_dir() {
  char pattern[] = "/tmp/redkora-package-XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "";
}

std::string deb_file;  // the built package, once the set-up has made it
std::string skip_reason;

// Builds the package and installs it, once for all the tests.
class InstalledPackage : public ::testing::Environment {
 public:
  void SetUp() override {
    if (geteuid() != 0) {
      skip_reason = "installing the package needs root";
      return;
    }
    deb_file = DEB_DIR "/redkora_2.0.250302_" + sh("dpkg --print-architecture").out;
    deb_file.erase(deb_file.find_last_not_of('\n') + 1);
    deb_file += ".deb";
    if (!std::filesystem::exists(deb_file)) {
      skip_reason = "no package was built: " + deb_file;
      return;
    }
    sh("dpkg -r redkora");  // a copy left by an earlier run
    const Result installed = sh("DEBIAN_FRONTEND=noninteractive apt-get install -y '" + deb_file + "'");
    if (installed.status != 0) skip_reason = "the package did not install:\n" + installed.out;
  }
  void TearDown() override {
    if (geteuid() == 0) sh("dpkg -r redkora");
  }
};

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!skip_reason.empty()) {
      if (geteuid() != 0) GTEST_SKIP() << skip_reason;
      FAIL() << skip_reason;
    }
  }
};

TEST_F(Package, ItsFilesFollowTheGamesLayout) {
  // The package's regular files and their modes; directories are not listed.
  const std::map<std::string, std::string> expected = {
      {"/usr/games/redkora", "-rwxr-xr-x"},
      {"/usr/lib/games/redkora/redkora", "-rwxr-xr-x"},
      {"/usr/share/games/redkora/data/data2.dat", "-rw-r--r--"},
      {"/usr/share/man/man6/redkora.6.gz", "-rw-r--r--"},
      {"/usr/share/applications/redkora.desktop", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/32x32/apps/redkora.png", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/48x48/apps/redkora.png", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/64x64/apps/redkora.png", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/128x128/apps/redkora.png", "-rw-r--r--"},
      {"/usr/share/metainfo/net.tarnik.redkora.metainfo.xml", "-rw-r--r--"},
      {"/usr/share/doc/redkora/copyright", "-rw-r--r--"},
      {"/usr/share/doc/redkora/changelog.gz", "-rw-r--r--"},
  };
  std::map<std::string, std::string> found;
  for (const std::string &line : lines(sh("dpkg-deb -c '" + deb_file + "'").out)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << path;
    if (mode[0] == '-') found[path.substr(1)] = mode;
  }
  EXPECT_EQ(found, expected);

  const Result fields = sh("dpkg-deb -f '" + deb_file + "' Package Version Section Maintainer Depends");
  EXPECT_NE(fields.out.find("Version: 2.0.250302\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Section: games\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("liballegro4.4"), std::string::npos) << "depends computed from the libraries";
}

// The package's version is the game's own: v2.0-250302 gives 2.0.250302.
TEST_F(Package, TheChangelogsVersionIsTheGames) {
  std::string version = VERSION_TEXT + 1;
  version[version.find('-')] = '.';
  EXPECT_EQ(sh("dpkg-parsechangelog -l '" SOURCE_DIR "/debian/changelog' -S Version").out, version + "\n");
}

TEST_F(Package, LintianFindsNothingEvenPedantic) {
  // Its word on running as root goes to standard error; every tag to standard output.
  const Result r = sh("lintian --pedantic -I '" + deb_file + "' 2>/dev/null | cat");
  EXPECT_EQ(r.out, "");
}

TEST_F(Package, TheMenuEntryAppStreamDataAndManualPageValidate) {
  Result r = sh("desktop-file-validate /usr/share/applications/redkora.desktop");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = sh("appstreamcli validate --no-net --pedantic /usr/share/metainfo/net.tarnik.redkora.metainfo.xml");
  EXPECT_EQ(r.status, 0) << r.out;
  // Warnings of man and groff go to standard error, the page itself away.
  r = sh("man --warnings -l /usr/share/man/man6/redkora.6.gz 2>&1 >/dev/null");
  EXPECT_EQ(r.out, "");
  r = sh("zcat /usr/share/man/man6/redkora.6.gz | groff -man -ww -z");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Its sections, and every option and setting of the game.
  const std::string page = sh("zcat /usr/share/man/man6/redkora.6.gz").out;
  for (const char *part :
       {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH KEYS", ".SH FILES",
        ".SH ENVIRONMENT", ".SH \"EXIT STATUS\"", "\\-nointro", "\\-cheat", "\\-cycledelay", "\\-version",
        "\\-help", "REDKORA_SCALE", "XDG_DATA_HOME", "hiscores.sav"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  EXPECT_NE(sh("man -w redkora").out.find("/usr/share/man/man6/redkora.6.gz"), std::string::npos);
  // Dated as the changelog's newest entry.
  const std::string date =
      sh("date -u -d \"$(sed -n 's/^ -- .*  //p' '" SOURCE_DIR "/debian/changelog' | head -n 1)\" +%F").out;
  EXPECT_EQ(page.rfind(".TH REDKORA 6 \"" + date.substr(0, 10) + "\"", 0), 0u) << date << page.substr(0, 60);
}

// ---- the launcher, run by an unprivileged player of the tests' own

const char *const PLAYER = "redkora-player";

// Makes the player with a home folder of its own; gone again at the end.
class PlayerAccount : public ::testing::Environment {
 public:
  void SetUp() override {
    if (geteuid() != 0) return;
    home = temporary_dir();
    sh(std::string("userdel ") + PLAYER);
    if (sh("useradd --system --no-create-home --home-dir " + home + " --shell /bin/sh " + PLAYER).status != 0)
      return;
    sh("chown " + std::string(PLAYER) + ": " + home);
    uid = sh(std::string("id -u ") + PLAYER).out;
    uid.erase(uid.find_last_not_of('\n') + 1);
  }
  void TearDown() override {
    if (!uid.empty()) sh(std::string("userdel ") + PLAYER);
    if (!home.empty()) sh("rm -rf " + home);
  }
  static std::string home, uid;
};
std::string PlayerAccount::home, PlayerAccount::uid;

// The launcher as the player, from `cwd`, with only the environment named
// (HOME and XDG_DATA_HOME among it, or not) and no display.
Result as_player(const std::string &args, const std::string &env, const std::string &cwd = "/") {
  return sh("cd '" + cwd + "' && setpriv --reuid=" + PlayerAccount::uid + " --regid=" + PlayerAccount::uid +
            " --clear-groups env -i PATH=/usr/games:/usr/bin:/bin " + env + " redkora " + args);
}

class Launcher : public Package {
 protected:
  void SetUp() override {
    Package::SetUp();
    if (PlayerAccount::uid.empty()) GTEST_SKIP() << "no player account";
    sh("rm -rf " + PlayerAccount::home + "/.local " + PlayerAccount::home + "/elsewhere");
    folder = PlayerAccount::home + "/.local/share/redkora";
  }
  // A folder of the player's.
  std::string players(const std::string &name) {
    const std::string dir = PlayerAccount::home + "/" + name;
    sh("mkdir -p '" + dir + "' && chown -R " + std::string(PLAYER) + ": '" + PlayerAccount::home + "'");
    return dir;
  }
  std::string link_of(const std::string &path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
  }
  std::string folder;
};

TEST_F(Launcher, VersionAndHelpNeedNoFolder) {
  for (const std::string &home : {PlayerAccount::home, std::string("/nonexistent/player")}) {
    Result r = as_player("-version", "HOME=" + home);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER);
    r = as_player("-help", "HOME=" + home);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(BANNER + "available shell options:", 0), 0u) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(PlayerAccount::home + "/.local"));
}

// Without a display the game ends at once, after the launcher made the folder.
TEST_F(Launcher, MakesThePlayersFolderWithTheDataLinkedIn) {
  const std::string cwd = players("elsewhere");
  const Result r = as_player("-nointro", "HOME=" + PlayerAccount::home, cwd);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(link_of(folder + "/data"), "/usr/share/games/redkora/data");
  EXPECT_TRUE(std::filesystem::is_empty(cwd));
}

TEST_F(Launcher, AnAbsoluteXdgDataHomeChoosesTheFolderARelativeOneDoesNot) {
  const std::string xdg = players("xdg"), cwd = players("elsewhere");
  as_player("-nointro", "HOME=" + PlayerAccount::home + " XDG_DATA_HOME=" + xdg, cwd);
  EXPECT_TRUE(std::filesystem::is_symlink(xdg + "/redkora/data"));
  EXPECT_FALSE(std::filesystem::exists(PlayerAccount::home + "/.local"));
  as_player("-nointro", "HOME=" + PlayerAccount::home + " XDG_DATA_HOME=relative/share", cwd);
  EXPECT_TRUE(std::filesystem::is_empty(cwd))
      << "a relative XDG_DATA_HOME is taken from the folder it ran in";
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/data"));
}

TEST_F(Launcher, WithoutAUsableHomeThePasswordDatabaseNamesIt) {
  for (const std::string &env : {std::string(""), std::string("HOME=/nonexistent/player"),
                                 std::string("HOME=" + PlayerAccount::home + "/not-a-folder")}) {
    sh("rm -rf " + PlayerAccount::home + "/.local");
    as_player("-nointro", env);
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/data")) << "'" << env << "'";
  }
}

TEST_F(Launcher, AFolderThatCannotBeMadeGivesOneLineAndStatusOne) {
  // The home in the password database is read-only to the player too.
  sh("chmod 555 " + PlayerAccount::home);
  const Result r = as_player("-nointro", "HOME=/nonexistent/player");
  sh("chmod 755 " + PlayerAccount::home);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(r.out, "redkora: cannot make the folder " + folder + " for the highscores\n");
}

TEST_F(Launcher, ThePlayersOwnDataLinkStaysAMissingOrDanglingOneIsMade) {
  const std::string own = players("my-pictures");
  sh("cp /usr/share/games/redkora/data/data2.dat " + own + "/");
  players(".local/share/redkora");
  sh("ln -s " + own + " " + folder + "/data");
  as_player("-nointro", "HOME=" + PlayerAccount::home);
  EXPECT_EQ(link_of(folder + "/data"), own);
  sh("rm " + folder + "/data && ln -s " + PlayerAccount::home + "/gone " + folder + "/data");
  as_player("-nointro", "HOME=" + PlayerAccount::home);
  EXPECT_EQ(link_of(folder + "/data"), "/usr/share/games/redkora/data");
}

// A `data` of the player's that is a plain file: the launcher says so in one
// line and leaves it, rather than the game's "Sorry, can't load data...".
TEST_F(Launcher, ADataThatIsAFileGivesOneLineAndStatusOne) {
  players(".local/share/redkora");
  sh("echo notes > " + folder + "/data && chown " + std::string(PLAYER) + ": " + folder + "/data");
  const Result r = as_player("-nointro", "HOME=" + PlayerAccount::home);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "redkora: " + folder +
                       "/data is not a folder: move it away, and the game links its own data there\n");
  EXPECT_EQ(read_file(folder + "/data"), "notes\n");
}

// A read-only folder that already holds the link: the game starts, plays,
// and says at the end that it could not save.
TEST_F(Launcher, AReadOnlyFolderWithTheLinkStartsTheGame) {
  as_player("-nointro", "HOME=" + PlayerAccount::home);
  ASSERT_TRUE(std::filesystem::is_symlink(folder + "/data"));
  sh("chmod 555 " + folder);
  PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  XScreen x(display.name);
  x.pointer_to(160, 120);
  art();
  const std::string uid = PlayerAccount::uid;
  game_binary = LAUNCHER;
  setenv("HOME", PlayerAccount::home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  const std::string out = temporary_dir();
  GameRun run = start_game({"-nointro"}, out, display.name,
                           {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"});
  game_binary = GAME_BINARY;
  Player p(x);
  EXPECT_TRUE(p.wait_for([](const Frame &f) { return message_is(f, NAME_MESSAGE); }));
  EXPECT_EQ(finish(x, run), 0);
  sh("chmod 755 " + folder);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");
  EXPECT_EQ(
      read_file(run.output + ".err").rfind("redkora: the highscores could not be saved to hiscores.sav: ", 0),
      0u)
      << read_file(run.output + ".err");
  sh("rm -rf " + out);
}

// The command of the menu entry, found on the PATH of a desktop session.
std::string menu_command() {
  const Result exec = sh("sed -n 's/^Exec=//p' /usr/share/applications/redkora.desktop");
  const std::string name = exec.out.substr(0, exec.out.find_first_of(" \n"));
  const Result found = sh("PATH=/usr/local/bin:/usr/bin:/bin:/usr/games command -v " + name);
  return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

// A short game started as the menu entry starts it: the table in the
// player's folder is the one shown, and the saved one; nothing under /usr
// changes.
TEST_F(Package, AGameFromTheMenuEntryKeepsThePlayersOwnTable) {
  const std::string home = temporary_dir(), elsewhere = temporary_dir();
  const std::string folder = home + "/.local/share/redkora";
  std::filesystem::create_directories(folder);
  art();
  score_entry table[HISC_ROWS];
  resetTable(table, "RED KORA", 0, 0);
  std::strcpy(table[0].name, "keeper");
  table[0].score = 4242;
  saveTable(table, (folder + "/" + HISCORE_FILE).c_str());
  const std::string stamp = elsewhere + "/../redkora-stamp-" + std::to_string(getpid());
  sh("touch " + stamp + " && sleep 1");

  PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  XScreen x(display.name);
  x.pointer_to(160, 120);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  game_binary = menu_command();
  ASSERT_EQ(game_binary, LAUNCHER);
  GameRun run = start_game({"-nointro"}, elsewhere, display.name);
  game_binary = GAME_BINARY;
  Player p(x);
  ASSERT_TRUE(
      p.wait_for([](const Frame &f) { return message_is(f, "PLAYER: Please enter your name.  ->ENTER"); }));
  x.tap("Return");
  ASSERT_TRUE(
      p.wait_for([](const Frame &f) { return message_is(f, "PLAYER: Please set your ships.   ->SPACE"); }));
  p.press({"Escape"});
  ASSERT_TRUE(p.wait_for([](const Frame &f) { return shows_text(f, "RED KORA", font, 40, 188, 47); }));
  EXPECT_TRUE(shows_text(p.look(), "keeper", font, 40, 80, 47));
  EXPECT_TRUE(shows_text(p.look(), " 4242", font, 240, 80, 47));
  sleep_ms(300);
  x.tap("space", 100);
  EXPECT_EQ(wait_game(run, 10), 0);
  EXPECT_EQ(read_file(run.output), "bye...\n\n");

  score_entry saved[HISC_ROWS];
  ASSERT_EQ(loadTable(saved, (folder + "/" + HISCORE_FILE).c_str()), 1);
  EXPECT_STREQ(saved[0].name, "keeper");
  // The folder the game ran from holds only what the test put there.
  for (const auto &e : std::filesystem::directory_iterator(elsewhere))
    EXPECT_NE(e.path().filename(), HISCORE_FILE) << e.path();
  EXPECT_EQ(sh("find /usr -xdev -newer " + stamp).out, "");
  EXPECT_EQ(sh("dpkg --verify redkora").out, "");
  sh("rm -rf " + home + " " + elsewhere + " " + stamp);
}

// Last (its suite is the last defined): removing the package takes every
// file of it away.
class Removal : public Package {};

TEST_F(Removal, LeavesNoFileOfThePackageBehind) {
  std::vector<std::string> files;
  for (const std::string &path : lines(sh("dpkg -L redkora").out))
    if (std::filesystem::is_regular_file(path)) files.push_back(path);
  ASSERT_GE(files.size(), 12u);
  ASSERT_EQ(sh("dpkg -r redkora").status, 0);
  for (const std::string &path : files) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_NE(sh("dpkg -s redkora").status, 0);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new InstalledPackage);
  ::testing::AddGlobalTestEnvironment(new PlayerAccount);
  return RUN_ALL_TESTS();
}
