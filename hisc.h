#ifndef REDKORA_HISC_H
#define REDKORA_HISC_H

#include <cstdint>

constexpr int HISC_ROWS = 10;
constexpr int NAME_SIZE = 20;

struct score_entry {
  char name[NAME_SIZE];
  std::uint32_t score;
};

// The rows of a table that has no file yet, or rows that do not read.
inline constexpr const char *HISC_DEFAULT_NAME = "RED KORA";

// The table is HISC_ROWS rows in one allocation; it lives until the process ends.
score_entry *makeTable();
// Fills all ten rows: those of the file that read right (a whole row with a
// terminated name, in the file's first 240 bytes), the default row in the
// others, sorted when any was put in. 1 when all ten read right; 0 for a
// damaged file, a missing one and one that is not to be used (not the
// player's own regular file, or reached through another user's link).
int loadTable(score_entry *table, const char *file_name);
void saveTable(const score_entry *table, const char *file_name);
// saveTable that tells: 1 when the table is on the disk, else 0 with errno
// set and the old file as it was. A table the player may not write stays;
// one that is not to be used is not written (EPERM).
int writeTable(const score_entry *table, const char *file_name);
// The table's lock: the folder that holds its file, locked with flock, so
// that games that run side by side save in turns. Waits up to 30 s, saying
// on standard error that it waits; -1 when it cannot be had.
int lockTable(const char *file_name);
void unlockTable(int lock);
void resetTable(score_entry *table, const char *name, int top, int bottom);
int qualifyTable(const score_entry *table, score_entry entry);
void enterTable(score_entry *table, score_entry entry);
void sortTable(score_entry *table);

// The end of a run: under the table's lock, the table as its file holds it
// now (another game may have saved meanwhile), `row` entered where it
// qualifies (nullptr for none), written back. A damaged table is kept once
// as "<file>.damaged" first, and what killed saves left beside it goes.
// `table` then holds what was saved. 1 when saved; else 0, with a line on
// standard error saying why; a table that is not to be used is left alone.
int storeTable(score_entry *table, const char *file_name, const score_entry *row);

// The file's content: the ten rows as 240 bytes, row k at byte 24 * k, the
// name in 20 bytes and the score as a little-endian unsigned 32-bit integer.
constexpr int HISC_ROW_BYTES = NAME_SIZE + 4;
constexpr int HISC_FILE_BYTES = HISC_ROWS * HISC_ROW_BYTES;

#endif
