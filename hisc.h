#ifndef REDKORA_HISC_H
#define REDKORA_HISC_H

#include <cstdint>

constexpr int HISC_ROWS = 10;
constexpr int NAME_SIZE = 20;

struct score_entry {
  char name[NAME_SIZE];
  std::uint32_t score;
};

// The table is HISC_ROWS rows in one allocation; it lives until the process ends.
score_entry *makeTable();
int loadTable(score_entry *table, const char *file_name);
void saveTable(const score_entry *table, const char *file_name);
// saveTable that tells: 1 when the table is on the disk, else 0 with errno
// set and the old file as it was.
int writeTable(const score_entry *table, const char *file_name);
// The table's lock, for a save that reads the file again first: games that
// run side by side take it in turns. A file "<file>.lock" beside the table;
// -1 when none could be had within seconds (the save goes on without).
int lockTable(const char *file_name);
void unlockTable(int lock);
void resetTable(score_entry *table, const char *name, int top, int bottom);
int qualifyTable(const score_entry *table, score_entry entry);
void enterTable(score_entry *table, score_entry entry);
void sortTable(score_entry *table);

// The file's content: the ten rows as 240 bytes, row k at byte 24 * k, the
// name in 20 bytes and the score as a little-endian unsigned 32-bit integer.
constexpr int HISC_ROW_BYTES = NAME_SIZE + 4;
constexpr int HISC_FILE_BYTES = HISC_ROWS * HISC_ROW_BYTES;
void encodeTable(const score_entry *table, unsigned char *bytes);
void decodeTable(score_entry *table, const unsigned char *bytes);

#endif
