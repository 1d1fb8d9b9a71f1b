// Loads a data file as the game does and says whether it was taken: for
// loading under limits the test process itself cannot have (memory).
//   load_once DATA_FILE    status 0 loaded, 1 refused

#include <allegro.h>

#include "datafile.h"

int main(int argc, char *argv[]) {
  if (argc != 2 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  packfile_password(REDKORA_DATA_PASSWORD);
  DATAFILE *file = load_data_file(argv[1]);
  const bool loaded = file != nullptr && check_data(file);
  if (file != nullptr) unload_datafile(file);
  return loaded ? 0 : 1;
}
