// The end of a run's save and nothing else: storeTable() with one row, as
// the game calls it, for tests of games that save side by side.
//   store_once FILE NAME SCORE

#include <allegro.h>

#include <cstdlib>
#include <cstring>

#include "hisc.h"

int main(int argc, char *argv[]) {
  if (argc != 4 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  packfile_password(REDKORA_DATA_PASSWORD);
  score_entry *table = makeTable();
  score_entry row = {};
  std::strncpy(row.name, argv[2], NAME_SIZE - 1);
  row.score = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  loadTable(table, argv[1]);
  const int saved = storeTable(table, argv[1], &row);
  delete[] table;
  return saved ? 0 : 1;
}
