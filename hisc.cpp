#include "hisc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// The game has a clear() of its own, not the library's alias of clear_bitmap().
#define ALLEGRO_NO_CLEAR_BITMAP_ALIAS
#include <allegro.h>

namespace {

constexpr std::uint32_t ENTER_BOUND = 10000000;  // rows at or above it are never replaced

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

void saveTable(const score_entry *table, const char *file_name) {
  // Write beside the old file and swap it in only when every byte is out,
  // so that a failed save leaves the old table on disk.
  const std::string temporary = std::string(file_name) + ".tmp";
  unsigned char bytes[HISC_FILE_BYTES];
  encodeTable(table, bytes);
  PACKFILE *file = pack_fopen(temporary.c_str(), "wp");
  if (file == nullptr) return;
  bool ok = pack_fwrite(bytes, HISC_FILE_BYTES, file) == HISC_FILE_BYTES;
  ok = pack_fclose(file) == 0 && ok;
  // The library does not always report a write that the system cut short,
  // so the new file must read back as written before it replaces the old.
  ok = ok && reads_back(temporary.c_str(), bytes);
  if (!ok || std::rename(temporary.c_str(), file_name) != 0) std::remove(temporary.c_str());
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
