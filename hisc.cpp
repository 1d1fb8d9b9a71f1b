#include "hisc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The game has a clear() of its own, not the library's alias of clear_bitmap().
#define ALLEGRO_NO_CLEAR_BITMAP_ALIAS
#include <allegro.h>

namespace {

constexpr std::uint32_t ENTER_BOUND = 10000000;  // rows at or above it are never replaced
constexpr int LOCK_TRIES = 500;                  // 5 s in steps of 10 ms
constexpr int LOCK_PAUSE_US = 10000;

// Cuts a name that has no terminator to 19 characters and zeroes what follows it.
void tidy_name(char *name) {
  name[NAME_SIZE - 1] = '\0';
  const std::size_t length = std::strlen(name);
  std::memset(name + length, 0, NAME_SIZE - length);
}

// The packed file holds exactly these bytes.
bool reads_back(const char *file_name, const unsigned char *bytes) {
  PACKFILE *file = pack_fopen(file_name, "rp");
  if (file == nullptr) return false;
  unsigned char check[HISC_FILE_BYTES + 1];
  const long got = pack_fread(check, HISC_FILE_BYTES + 1, file);
  pack_fclose(file);
  return got == HISC_FILE_BYTES && std::memcmp(check, bytes, HISC_FILE_BYTES) == 0;
}

// Where a save must write: a symbolic link stays a link, so the table goes
// to the file it points to, through any chain of links.
std::string link_target(const char *file_name) {
  std::string path = file_name;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> to(4096);
    const ssize_t length = readlink(path.c_str(), to.data(), to.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= to.size()) return path;
    std::string next(to.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
  return path;
}

std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the library's write did not reach the file, which it does not say
// itself: the system's answer to a plain write of as many bytes.
int write_failure(const char *path) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno;
  const unsigned char zeros[2 * HISC_FILE_BYTES] = {};
  const ssize_t written = write(fd, zeros, sizeof zeros);
  const int error = written < 0 ? errno : EIO;
  close(fd);
  return error;
}

// Gives the file its mode and puts its bytes on the disk.
bool settle(const char *path, mode_t mode) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, mode) == 0 && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

void sync_folder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

score_entry *makeTable() { return new (std::nothrow) score_entry[HISC_ROWS]; }

void encodeTable(const score_entry *table, unsigned char *bytes) {
  for (int k = 0; k < HISC_ROWS; k++) {
    unsigned char *row = bytes + k * HISC_ROW_BYTES;
    std::memset(row, 0, NAME_SIZE);
    const char *name = table[k].name;
    for (int n = 0; n < NAME_SIZE - 1 && name[n] != '\0'; n++) row[n] = static_cast<unsigned char>(name[n]);
    const std::uint32_t score = table[k].score;
    for (int b = 0; b < 4; b++) row[NAME_SIZE + b] = static_cast<unsigned char>(score >> (8 * b));
  }
}

void decodeTable(score_entry *table, const unsigned char *bytes) {
  for (int k = 0; k < HISC_ROWS; k++) {
    const unsigned char *row = bytes + k * HISC_ROW_BYTES;
    std::memcpy(table[k].name, row, NAME_SIZE);
    tidy_name(table[k].name);
    std::uint32_t score = 0;
    for (int b = 0; b < 4; b++) score |= static_cast<std::uint32_t>(row[NAME_SIZE + b]) << (8 * b);
    table[k].score = score;
  }
}

int loadTable(score_entry *table, const char *file_name) {
  PACKFILE *file = pack_fopen(file_name, "rp");
  if (file == nullptr) return 0;
  // One byte more than a table, to see that the file holds exactly one.
  unsigned char bytes[HISC_FILE_BYTES + 1];
  const long got = pack_fread(bytes, HISC_FILE_BYTES + 1, file);
  pack_fclose(file);
  // A short or long file (cut, or unpacked under another password) is as
  // good as none: the caller resets the table.
  if (got != HISC_FILE_BYTES) return 0;
  decodeTable(table, bytes);
  return 1;
}

int writeTable(const score_entry *table, const char *file_name) {
  const std::string target = link_target(file_name);
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  // A table the player may not write stays as it is, as it would have had
  // its old file been opened for writing.
  if (exists && access(target.c_str(), W_OK) != 0) return 0;
  mode_t mode = old.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // Write beside the old file, under a name no other file has, and swap it
  // in only when every byte is out, so that a failed save leaves the old
  // table on disk.
  std::string name = target + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return 0;
  close(fd);
  unsigned char bytes[HISC_FILE_BYTES];
  encodeTable(table, bytes);
  PACKFILE *file = pack_fopen(name.c_str(), "wp");
  bool ok = file != nullptr;
  if (ok) {
    ok = pack_fwrite(bytes, HISC_FILE_BYTES, file) == HISC_FILE_BYTES;
    ok = pack_fclose(file) == 0 && ok;
  }
  // The library does not always report a write that the system cut short,
  // so the new file must read back as written before it replaces the old;
  // it is on the disk before the rename, and the rename after it, so that a
  // power cut leaves one table or the other.
  int error = 0;
  if (!ok || !reads_back(name.c_str(), bytes)) error = write_failure(name.c_str());
  if (error == 0 && !settle(name.c_str(), mode)) error = errno != 0 ? errno : EIO;
  if (error == 0 && std::rename(name.c_str(), target.c_str()) != 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    std::remove(name.c_str());
    errno = error;
    return 0;
  }
  sync_folder(folder_of(target));
  return 1;
}

void saveTable(const score_entry *table, const char *file_name) { writeTable(table, file_name); }

int lockTable(const char *file_name) {
  const std::string lock_name = link_target(file_name) + ".lock";
  const int fd = open(lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // Another game's save takes milliseconds; one that hangs for seconds is
  // not waited for.
  for (int tries = 0; tries < LOCK_TRIES; tries++) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    usleep(LOCK_PAUSE_US);
  }
  close(fd);
  return -1;
}

void unlockTable(int lock) {
  if (lock >= 0) close(lock);
}

void resetTable(score_entry *table, const char *name, int top, int bottom) {
  const int step = (top - bottom) / 10;
  for (int i = 0; i < HISC_ROWS; i++) {
    std::memset(table[i].name, 0, NAME_SIZE);
    std::memcpy(table[i].name, name, strnlen(name, NAME_SIZE - 1));
    table[i].score = static_cast<std::uint32_t>(top - i * step);
  }
}

int qualifyTable(const score_entry *table, score_entry entry) {
  for (int i = 0; i < HISC_ROWS; i++)
    if (table[i].score <= entry.score) return 1;
  return 0;
}

void enterTable(score_entry *table, score_entry entry) {
  std::uint32_t bound = ENTER_BOUND;
  int chosen = -1;
  for (int i = 0; i < HISC_ROWS; i++) {
    if (table[i].score < bound) {
      chosen = i;
      bound = table[i].score;
    }
  }
  if (chosen != -1) table[chosen] = entry;
}

void sortTable(score_entry *table) {
  for (int i = 1; i < HISC_ROWS; i++) {
    const score_entry moving = table[i];
    int j = i;
    for (; j > 0 && moving.score > table[j - 1].score; j--) table[j] = table[j - 1];
    table[j] = moving;
  }
}
