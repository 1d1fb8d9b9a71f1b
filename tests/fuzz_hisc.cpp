/*
 * Writes the input to a save file, loads it as a highscore table and checks the result after each
 * operation. One table goes through load, enter, sort, save and display, and a second one read
 * back from the saved file must match it. A failed check aborts, which the fuzzer records as a
 * crash.
 */
#include "fuzz_hisc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support.h"

namespace {

void require(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The search stops at NAME_SIZE, so a name without its zero is found without reading past the
// field. The strcmp calls below rely on this check.
bool terminated(const score_entry *t) {
  for (int i = 0; i < HISC_ROWS; i++)
    if (std::memchr(t[i].name, 0, NAME_SIZE) == nullptr) return false;
  return true;
}

void write_file(const std::string &path, int mode, const std::uint8_t *bytes, std::size_t size) {
  if (mode == 0) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (size > 0) std::fwrite(bytes, 1, size, f);
    std::fclose(f);
    return;
  }
  // The password is library-wide state, so the game's own is set again below, before loadTable
  // opens the file.
  if (mode == 2) packfile_password("zz");
  PACKFILE *f = pack_fopen(path.c_str(), "wp");
  if (size > 0) pack_fwrite(bytes, static_cast<long>(size), f);
  pack_fclose(f);
  packfile_password(REDKORA_DATA_PASSWORD);
}

}  // namespace

void fuzz_hisc_one(const std::uint8_t *bytes, std::size_t size) {
  start_headless();
  static const std::string path = "/tmp/redkora-fuzz-" + std::to_string(getpid()) + ".sav";
  if (size == 0) return;
  const int mode = bytes[0] % 3;
  write_file(path, mode, bytes + 1, size - 1);

  score_entry *table = makeTable();
  resetTable(table, "before", 7, 0);
  const int loaded = loadTable(table, path.c_str());
  // Whatever the file, every row is set: read, or the default one.
  require(terminated(table), "a loaded row without a terminator");
  for (int i = 0; i < HISC_ROWS; i++)
    require(std::strcmp(table[i].name, "before") != 0, "a row left as it was before the load");
  const std::uint8_t *content = bytes + 1;
  // Content is whole when it has at least HISC_FILE_BYTES, extra bytes allowed, and a zero in each
  // name field. The length is tested first, so the loop stays inside the input.
  bool whole = mode == 1 && size - 1 >= HISC_FILE_BYTES;
  for (int k = 0; whole && k < HISC_ROWS; k++)
    whole = std::memchr(content + k * HISC_ROW_BYTES, 0, NAME_SIZE) != nullptr;
  if (loaded && mode == 1) require(size - 1 >= HISC_FILE_BYTES, "a table loaded from a file too short");
  if (whole) require(loaded == 1, "a whole table was refused");

  // The other operations on whatever was loaded.
  score_entry e{};
  std::memcpy(e.name, "fuzz", 5);
  // Lowest byte first: 0x10 0x27 0 0 gives 10000. The top byte is cast before the shift because
  // 128 or more would not fit an int.
  e.score =
      size > 4 ? bytes[1] | bytes[2] << 8 | bytes[3] << 16 | static_cast<std::uint32_t>(bytes[4]) << 24 : 1;
  if (qualifyTable(table, e)) enterTable(table, e);
  sortTable(table);
  for (int i = 1; i < HISC_ROWS; i++) require(table[i - 1].score >= table[i].score, "an unsorted table");
  require(terminated(table), "a row without a terminator after use");
  saveTable(table, path.c_str());
  score_entry *again = makeTable();
  require(loadTable(again, path.c_str()) == 1, "a saved table did not load");
  for (int i = 0; i < HISC_ROWS; i++)
    require(std::strcmp(again[i].name, table[i].name) == 0 && again[i].score == table[i].score,
            "a saved table came back different");
  score_entry *shown = hisc;
  // The global pointer is put back before this table is deleted.
  hisc = table;
  show_highscore();
  hisc = shown;
  delete[] again;
  delete[] table;
  std::remove(path.c_str());
}

#ifdef REDKORA_FUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  fuzz_hisc_one(bytes, size);
  return 0;
}
#endif
