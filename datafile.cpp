#include "datafile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// What a data file may cost. The game's own file has eight objects, eight
// names and about 100 KiB of pictures, font and colours; these bounds cover
// it many times over and still refuse quickly what would keep the library's
// loader busy for minutes or take gigabytes (it is quadratic in the number
// of properties, and frees its objects twice when memory runs out).
constexpr long FILE_MOST = 8L << 20;  // bytes of the packed file
constexpr long OBJECTS_MOST = 16;
constexpr long PROPERTIES_MOST = 256;  // in the whole file
constexpr long PROPERTY_BYTES_MOST = 64L << 10;
constexpr long DECODED_MOST = 4L << 20;  // all objects' payloads together
constexpr long BITMAP_SIDE_MOST = 4096;
constexpr long GLYPH_SIDE_MOST = 64;
constexpr long FONT_RANGES_MOST = 64;
constexpr long FONT_GLYPHS_MOST = 4096;
constexpr long OLD_FONT_GLYPHS = 224;  // the older layouts hold the characters 32 to 255
constexpr long LAST_CODE_POINT = 0x10FFFF;

// An object's payload, read as the library reads it: big-endian numbers.
// Reading past the end turns `ok` false.
struct Payload {
  std::vector<unsigned char> bytes;
  std::size_t at = 0;
  bool ok = true;

  unsigned long take(std::size_t n) {
    if (bytes.size() - at < n) {
      ok = false;
      return 0;
    }
    unsigned long value = 0;
    for (std::size_t i = 0; i < n; i++) value = value << 8 | bytes[at++];
    return value;
  }
  long word() { return static_cast<long>(take(2)); }
  long signed_word() { return static_cast<std::int16_t>(take(2)); }
  long dword() { return static_cast<std::int32_t>(take(4)); }
  bool skip(long n) {
    if (n < 0 || bytes.size() - at < static_cast<std::size_t>(n)) ok = false;
    if (ok) at += static_cast<std::size_t>(n);
    return ok;
  }
  bool done() const { return ok && at == bytes.size(); }
};

// A glyph's size, then its pixels: one-bit rows padded to bytes, or a byte a pixel.
bool glyph_intact(Payload &p, bool one_bit) {
  const long w = p.word(), h = p.word();
  if (!p.ok || w < 1 || h < 1 || w > GLYPH_SIDE_MOST || h > GLYPH_SIDE_MOST) return false;
  return p.skip(one_bit ? (w + 7) / 8 * h : w * h);
}

// The library takes a font in three layouts, told apart by the first word:
// a positive height (224 fixed 8-pixel-wide glyphs), a negative one (up to
// 224 8-bit glyphs, to the payload's end) or 0 (character ranges). Every
// glyph must be bounded and lie within the payload, with nothing left over.
bool font_intact(Payload &p) {
  const long height = p.signed_word();
  if (height > 0) return height <= GLYPH_SIDE_MOST && p.skip(OLD_FONT_GLYPHS * height) && p.done();
  if (height < 0) {
    long glyphs = 0;
    for (; glyphs < OLD_FONT_GLYPHS && p.ok && p.at < p.bytes.size(); glyphs++)
      if (!glyph_intact(p, false)) return false;
    return glyphs > 0 && p.done();
  }
  const long ranges = p.word();
  if (!p.ok || ranges < 1 || ranges > FONT_RANGES_MOST) return false;
  long glyphs = 0;
  int kind = -1;
  for (long r = 0; r < ranges; r++) {
    const long depth = static_cast<long>(p.take(1));
    const bool one_bit = depth == 1 || depth == 255;
    if (!one_bit && depth != 0 && depth != 8) return false;
    // The library draws all of a font's ranges the way of its last one.
    if (kind != -1 && kind != one_bit) return false;
    kind = one_bit;
    const long first = p.dword(), last = p.dword();
    if (!p.ok || first < 0 || first > last || last > LAST_CODE_POINT) return false;
    glyphs += last - first + 1;
    if (glyphs > FONT_GLYPHS_MOST) return false;
    for (long c = first; c <= last; c++)
      if (!glyph_intact(p, one_bit)) return false;
  }
  return p.done();
}

// 8 bits per pixel: the depth, the size, then w x h bytes.
bool bitmap_intact(Payload &p) {
  const long bits = p.signed_word(), w = p.word(), h = p.word();
  if (!p.ok || bits != 8 || w < 1 || h < 1 || w > BITMAP_SIDE_MOST || h > BITMAP_SIDE_MOST) return false;
  return p.skip(w * h) && p.done();
}

// 256 entries of red, green, blue and a filler; the colours run from 0 to 63.
bool palette_intact(const Payload &p) {
  if (p.bytes.size() != 4 * PAL_SIZE) return false;
  for (std::size_t i = 0; i < p.bytes.size(); i++)
    if (i % 4 != 3 && p.bytes[i] > 63) return false;
  return true;
}

// What the objects read so far have cost.
struct Spent {
  long properties = 0, property_bytes = 0, decoded = 0;
};

// One object: its properties, its kind and its payload, read through the
// library's own chunk reader so that the bytes checked are the bytes it loads.
bool object_intact(PACKFILE *file, Spent &spent) {
  long type = pack_mgetl(file);
  while (type == DAT_PROPERTY) {
    pack_mgetl(file);
    const long size = pack_mgetl(file);
    if (size < 0 || ++spent.properties > PROPERTIES_MOST || size > PROPERTY_BYTES_MOST - spent.property_bytes)
      return false;
    spent.property_bytes += size;
    std::vector<unsigned char> skipped(static_cast<std::size_t>(size));
    if (size > 0 && pack_fread(skipped.data(), size, file) != size) return false;
    type = pack_mgetl(file);
  }
  if (type != DAT_FONT && type != DAT_BITMAP && type != DAT_PALETTE) return false;
  PACKFILE *chunk = pack_fopen_chunk(file, FALSE);
  if (chunk == nullptr) return false;
  Payload p;
  const long size = chunk->normal.todo;
  bool ok = size >= 0 && size <= DECODED_MOST - spent.decoded;
  if (ok) spent.decoded += size;
  if (ok) {
    p.bytes.resize(static_cast<std::size_t>(size));
    ok = size == 0 || pack_fread(p.bytes.data(), size, chunk) == size;
  }
  pack_fclose_chunk(chunk);
  if (!ok || pack_ferror(file)) return false;
  if (type == DAT_FONT) return font_intact(p);
  if (type == DAT_BITMAP) return bitmap_intact(p);
  return palette_intact(p);
}

// The file's bytes, read once: a regular file only (a FIFO would block the
// start-up, a device never end), of at most FILE_MOST bytes.
bool read_regular(const char *path, std::vector<unsigned char> &bytes) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= FILE_MOST;
  while (ok) {
    unsigned char buffer[1 << 16];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
    ok = bytes.size() <= static_cast<std::size_t>(FILE_MOST);
  }
  close(fd);
  return ok;
}

// The bytes in a sealed file in memory, that nobody can change any more.
int sealed_copy(const std::vector<unsigned char> &bytes) {
  const int fd = memfd_create("redkora-data", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    at += static_cast<std::size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int data_file_intact(const char *path) {
  PACKFILE *file = pack_fopen(path, F_READ_PACKED);
  if (file == nullptr) return 0;
  bool ok = pack_mgetl(file) == DAT_MAGIC;
  const long count = ok ? pack_mgetl(file) : 0;
  ok = ok && count > 0 && count <= OBJECTS_MOST;
  Spent spent;
  for (long i = 0; ok && i < count; i++) ok = object_intact(file, spent);
  pack_fclose(file);
  return ok ? 1 : 0;
}

namespace {

// Checks and loads the file at `name`, which nobody else can change.
DATAFILE *load_checked(const char *name) { return data_file_intact(name) ? load_datafile(name) : nullptr; }

// Without /proc the sealed copy has no name the loader could open: the bytes
// go to a file of their own in a folder only this process's user may enter.
DATAFILE *load_through_private_file(const std::vector<unsigned char> &bytes) {
  const char *tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/redkora-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return nullptr;
  const std::string name = folder + "/data2.dat";
  DATAFILE *file = nullptr;
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) at += static_cast<std::size_t>(n);
    }
    if (close(fd) == 0 && ok) file = load_checked(name.c_str());
    unlink(name.c_str());
  }
  rmdir(folder.c_str());
  return file;
}

}  // namespace

DATAFILE *load_data_file(const char *path) {
  // Running out of memory on a hostile file is a refusal like any other.
  try {
    // Read once, checked and loaded from the same sealed copy: a file swapped
    // in after the check never reaches the library's loader, which can crash
    // on a damaged one.
    std::vector<unsigned char> bytes;
    if (!read_regular(path, bytes)) return nullptr;
    const int fd = sealed_copy(bytes);
    if (fd < 0) return nullptr;
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    DATAFILE *file = nullptr;
    if (access(name.c_str(), R_OK) == 0) {
      file = load_checked(name.c_str());
    } else {
      file = load_through_private_file(bytes);
    }
    close(fd);
    return file;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

int check_data(const DATAFILE *file) {
  if (file == nullptr) return 0;
  for (const data_object &object : DATA_OBJECTS) {
    const DATAFILE &got = file[object.number];
    if (got.type == DAT_END || got.type != object.kind || got.dat == nullptr) return 0;
  }
  return 1;
}
