#include "hisc.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>  // _pack_fdopen: the packed-file layer on a descriptor
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t ENTER_BOUND = 10000000;  // rows at or above it are never replaced
constexpr int LINKS_MOST = 40;                   // as the kernel follows them
constexpr long LOCK_WAIT_MS = 30000;             // a slow disk's save, and more
constexpr long LOCK_PAUSE_MS = 10;
constexpr long COPY_MOST = 1L << 20;  // what a damaged table's copy keeps of it

// ---- what stands at the table's name

// The table's file, its links followed: a regular file of the player's, the
// place where a new one is to be made, or something that is not to be used.
enum class Found { TABLE, MISSING, UNUSABLE };
struct Place {
  Found found = Found::MISSING;
  std::string path;  // no link: the file itself, or where it is to be made
  std::string why;   // UNUSABLE: why it is not read or written
  struct stat st = {};
};

std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char *kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Follows the links as the kernel's protected-symlinks rule would in a
// shared folder: each link must be the player's or root's. What it ends on
// must be a regular file of the player's; root may use any player's.
Place find_table(const char *file_name) {
  Place p;
  p.path = file_name;
  const uid_t me = geteuid();
  for (int hops = 0; hops <= LINKS_MOST; hops++) {
    struct stat st;
    if (lstat(p.path.c_str(), &st) != 0) {
      if (errno == ENOENT) return p;
      p.found = Found::UNUSABLE;
      p.why = std::strerror(errno);
      return p;
    }
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != me && st.st_uid != 0) {
        p.found = Found::UNUSABLE;
        p.why = p.path + " is a link of another user's";
        return p;
      }
      std::vector<char> to(4096);
      const ssize_t length = readlink(p.path.c_str(), to.data(), to.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= to.size()) {
        p.found = Found::UNUSABLE;
        p.why = length < 0 ? std::strerror(errno) : "a link too long to follow";
        return p;
      }
      std::string next(to.data(), static_cast<std::size_t>(length));
      if (next[0] != '/' && p.path.find('/') != std::string::npos) next = folder_of(p.path) + "/" + next;
      p.path = next;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      p.found = Found::UNUSABLE;
      p.why = p.path + " is " + kind_of(st.st_mode);
      return p;
    }
    if (me != 0 && st.st_uid != me) {
      p.found = Found::UNUSABLE;
      p.why = p.path + " is another user's";
      return p;
    }
    p.found = Found::TABLE;
    p.st = st;
    return p;
  }
  p.found = Found::UNUSABLE;
  p.why = std::strerror(ELOOP);
  return p;
}

// Opens the file that find_table() found, without following a link or
// waiting on anything that is not a regular file, and only if it is still
// that file; -1 with errno set otherwise.
int open_table(const Place &p, int flags) {
  const int fd = open(p.path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != p.st.st_dev || st.st_ino != p.st.st_ino) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// ---- the rows

void default_row(score_entry &row) {
  std::memset(row.name, 0, NAME_SIZE);
  std::memcpy(row.name, HISC_DEFAULT_NAME, std::strlen(HISC_DEFAULT_NAME));
  row.score = 0;
}

void encode_table(const score_entry *table, unsigned char *bytes) {
  for (int k = 0; k < HISC_ROWS; k++) {
    unsigned char *row = bytes + k * HISC_ROW_BYTES;
    std::memset(row, 0, NAME_SIZE);
    const char *name = table[k].name;
    for (int n = 0; n < NAME_SIZE - 1 && name[n] != '\0'; n++) row[n] = static_cast<unsigned char>(name[n]);
    const std::uint32_t score = table[k].score;
    for (int b = 0; b < 4; b++) row[NAME_SIZE + b] = static_cast<unsigned char>(score >> (8 * b));
  }
}

// Rows from the first `got` bytes of a table: each row that is whole there
// with its name terminated is kept, every other row is the default one.
// How many were kept.
int decode_rows(score_entry *table, const unsigned char *bytes, long got) {
  int kept = 0;
  for (int k = 0; k < HISC_ROWS; k++) {
    const unsigned char *row = bytes + k * HISC_ROW_BYTES;
    if ((k + 1) * HISC_ROW_BYTES > got || std::memchr(row, 0, NAME_SIZE) == nullptr) {
      default_row(table[k]);
      continue;
    }
    std::memset(table[k].name, 0, NAME_SIZE);
    std::memcpy(table[k].name, row, std::strlen(reinterpret_cast<const char *>(row)));
    std::uint32_t score = 0;
    for (int b = 0; b < 4; b++) score |= static_cast<std::uint32_t>(row[NAME_SIZE + b]) << (8 * b);
    table[k].score = score;
    kept++;
  }
  return kept;
}

// The packed content of an open file, as the library's reader gives it:
// its first 240 bytes, whatever follows ignored. -1 when it is no packed file.
long read_packed(int fd, unsigned char *bytes) {
  lseek(fd, 0, SEEK_SET);
  const int own = dup(fd);  // the packed-file layer closes what it is given
  if (own < 0) return -1;
  PACKFILE *file = _pack_fdopen(own, F_READ_PACKED);
  if (file == nullptr) return -1;
  const long got = pack_fread(bytes, HISC_FILE_BYTES, file);
  pack_fclose(file);
  return got;
}

// Fills the table from an open file; the rows kept, as decode_rows().
int read_rows(int fd, score_entry *table) {
  unsigned char bytes[HISC_FILE_BYTES] = {};
  const int kept = decode_rows(table, bytes, read_packed(fd, bytes));
  if (kept < HISC_ROWS) sortTable(table);
  return kept;
}

// ---- writing

int write_all(int fd, const std::vector<unsigned char> &bytes, off_t at) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The table as the library packs it under the password in force, made in
// memory and read back before anything reaches the disk. 0, or an errno.
int pack_table(const score_entry *table, std::vector<unsigned char> &packed) {
  unsigned char bytes[HISC_FILE_BYTES];
  encode_table(table, bytes);
  const int memory = memfd_create("redkora-table", MFD_CLOEXEC);
  if (memory < 0) return errno;
  int error = 0;
  const int own = dup(memory);
  PACKFILE *file = own < 0 ? nullptr : _pack_fdopen(own, F_WRITE_PACKED);
  bool ok = file != nullptr;
  if (ok) {
    ok = pack_fwrite(bytes, HISC_FILE_BYTES, file) == HISC_FILE_BYTES;
    ok = pack_fclose(file) == 0 && ok;
  }
  unsigned char check[HISC_FILE_BYTES];
  if (!ok || read_packed(memory, check) != HISC_FILE_BYTES ||
      std::memcmp(check, bytes, HISC_FILE_BYTES) != 0) {
    // The library does not say why its write failed; a plain one does.
    const std::vector<unsigned char> probe(2 * HISC_FILE_BYTES);
    error = write_all(memory, probe, 0);
    if (error == 0) error = EIO;
  }
  struct stat st;
  if (error == 0 && fstat(memory, &st) != 0) error = errno;
  if (error == 0) {
    packed.resize(static_cast<std::size_t>(st.st_size));
    if (pread(memory, packed.data(), packed.size(), 0) != static_cast<ssize_t>(packed.size())) error = EIO;
  }
  close(memory);
  return error;
}

void sync_folder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The owner, group and mode a file beside `p` gets: the old table's, or a
// new file's.
void give_table_shape(int fd, const Place &p) {
  if (p.found == Found::TABLE) {
    // Root keeps the player's table the player's; anyone else keeps its group where allowed.
    if (geteuid() == 0) {
      if (fchown(fd, p.st.st_uid, p.st.st_gid) != 0) {
        // The mode below still holds.
      }
    } else if (p.st.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), p.st.st_gid) != 0) {
      // Not one of the player's groups: the file keeps the player's own.
    }
    fchmod(fd, p.st.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
}

// Writes `bytes` to a new file beside `p.path` and renames it over the
// name, so that a failed save leaves the old file as it was. 0, or an errno.
int replace_file(const Place &p, const std::string &name, const std::vector<unsigned char> &bytes) {
  std::string temporary = name + ".saving-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes, 0);
  if (error == 0) {
    give_table_shape(fd, p);
    // On the disk before the rename, and the rename after it, so that a
    // power cut leaves one table or the other.
    if (fsync(fd) != 0) error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  sync_folder(folder_of(name));
  return 0;
}

// Writes the table where find_table() found its place. A table with more
// names than one, or in a folder the player may not write, is written in
// place, so that every name sees the new rows. 0, or an errno.
int write_table(const score_entry *table, const Place &p) {
  // A table the player may not write stays as it is, as it would have had
  // its old file been opened for writing.
  if (p.found == Found::TABLE && access(p.path.c_str(), W_OK) != 0) return errno;
  std::vector<unsigned char> packed;
  if (const int error = pack_table(table, packed)) return error;
  const bool in_place =
      p.found == Found::TABLE && (p.st.st_nlink > 1 || access(folder_of(p.path).c_str(), W_OK | X_OK) != 0);
  if (!in_place) return replace_file(p, p.path, packed);
  const int fd = open_table(p, O_WRONLY);
  if (fd < 0) return errno;
  int error = write_all(fd, packed, 0);
  if (error == 0 && ftruncate(fd, static_cast<off_t>(packed.size())) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// ---- the lock and what killed saves left

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The lock is the table's folder itself (flock on its descriptor): there is
// no lock file that anyone could spoil or leave behind. -1 with a reason
// when it cannot be had.
int lock_folder(const std::string &folder, std::string &why) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  const long until = now_ms() + LOCK_WAIT_MS;
  bool said = false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = std::strerror(errno);
      break;
    }
    if (now_ms() >= until) {
      why = "another game kept the table locked for 30 s";
      break;
    }
    if (!said) std::fputs("redkora: waiting for another game to save its highscores\n", stderr);
    said = true;
    usleep(LOCK_PAUSE_MS * 1000);
  }
  close(fd);
  return -1;
}

// A name that one of our saves gives its temporary file: "<table>.saving-"
// and six characters, or as older saves did, "<table>." and six characters
// of mkstemp's (a name of letters alone, as a player might give a copy, is
// not one).
bool leftover_name(const std::string &name, const std::string &table) {
  const std::string ours = table + ".saving-";
  if (name.size() == ours.size() + 6 && name.compare(0, ours.size(), ours) == 0) return true;
  if (name.size() != table.size() + 7 || name.compare(0, table.size() + 1, table + ".") != 0) return false;
  bool mixed = false;
  for (std::size_t i = table.size() + 1; i < name.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c)) return false;
    mixed = mixed || std::isdigit(c) || std::isupper(c);
  }
  return mixed;
}

// Under the lock no other save is writing: what killed saves of the
// player's left beside the table goes.
void remove_leftovers(const std::string &path) {
  const std::string folder = folder_of(path), table = base_of(path);
  DIR *d = opendir(folder.c_str());
  if (d == nullptr) return;
  const uid_t me = geteuid();
  while (const dirent *e = readdir(d)) {
    if (!leftover_name(e->d_name, table)) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (st.st_uid == me || me == 0) && st.st_size <= 4096)
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// Keeps a table that did not read whole beside it, once, as "<table>.damaged".
bool keep_damaged(int fd, const Place &p, std::string &copy) {
  std::vector<unsigned char> bytes(
      static_cast<std::size_t>(p.st.st_size < COPY_MOST ? p.st.st_size : COPY_MOST));
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
  if (got < 0) return false;
  bytes.resize(static_cast<std::size_t>(got));
  copy = p.path + ".damaged";
  return replace_file(p, copy, bytes) == 0;
}

void say_not_saved(const char *file_name, const std::string &why) {
  std::fprintf(stderr, "redkora: the highscores could not be saved to %s: %s\n", file_name, why.c_str());
}

}  // namespace

score_entry *makeTable() { return new (std::nothrow) score_entry[HISC_ROWS]; }

int loadTable(score_entry *table, const char *file_name) {
  const Place p = find_table(file_name);
  const int fd = p.found == Found::TABLE ? open_table(p, O_RDONLY) : -1;
  if (fd < 0) {
    for (int k = 0; k < HISC_ROWS; k++) default_row(table[k]);
    return 0;
  }
  const int kept = read_rows(fd, table);
  close(fd);
  return kept == HISC_ROWS ? 1 : 0;
}

int writeTable(const score_entry *table, const char *file_name) {
  const Place p = find_table(file_name);
  if (p.found == Found::UNUSABLE) {
    errno = EPERM;
    return 0;
  }
  const int error = write_table(table, p);
  errno = error;
  return error == 0 ? 1 : 0;
}

void saveTable(const score_entry *table, const char *file_name) { writeTable(table, file_name); }

int storeTable(score_entry *table, const char *file_name, const score_entry *row) {
  Place p = find_table(file_name);
  if (p.found == Found::UNUSABLE) {
    say_not_saved(file_name, p.why);
    return 0;
  }
  std::string why;
  const int lock = lock_folder(folder_of(p.path), why);
  if (lock < 0) {
    say_not_saved(file_name, why);
    return 0;
  }
  remove_leftovers(p.path);
  // The table as it is now: another game may have saved it meanwhile.
  p = find_table(file_name);
  const int fd = p.found == Found::TABLE ? open_table(p, O_RDONLY) : -1;
  if (p.found == Found::UNUSABLE || (p.found == Found::TABLE && fd < 0)) {
    say_not_saved(file_name, p.found == Found::UNUSABLE ? p.why : std::strerror(errno));
    close(lock);
    return 0;
  }
  int kept = HISC_ROWS;
  if (fd >= 0) {
    kept = read_rows(fd, table);
  } else {
    for (int k = 0; k < HISC_ROWS; k++) default_row(table[k]);
  }
  std::string copy;
  if (kept < HISC_ROWS) {
    if (keep_damaged(fd, p, copy))
      std::fprintf(stderr, "redkora: %s was damaged; it is kept as %s\n", file_name, copy.c_str());
    else
      std::fprintf(stderr, "redkora: %s was damaged, and no copy of it could be kept\n", file_name);
  }
  if (fd >= 0) close(fd);
  if (row != nullptr && qualifyTable(table, *row)) {
    enterTable(table, *row);
    sortTable(table);
  }
  const int error = write_table(table, p);
  close(lock);
  if (error != 0) say_not_saved(file_name, std::strerror(error));
  return error == 0 ? 1 : 0;
}

int lockTable(const char *file_name) {
  std::string why;
  return lock_folder(folder_of(find_table(file_name).path), why);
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
