// Saves a reset table to the file named on the command line, as the game
// does at its end: for tracing the system calls of a save.

#include <allegro.h>

#include "hisc.h"

int main(int argc, char *argv[]) {
  if (argc != 2 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  packfile_password(REDKORA_DATA_PASSWORD);
  score_entry *table = makeTable();
  resetTable(table, "RED KORA", 0, 0);
  saveTable(table, argv[1]);
  delete[] table;
  return 0;
}
