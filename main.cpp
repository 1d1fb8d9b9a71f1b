// The process's entry. Debian builds the library without a main() of its
// own, so the program hands over to the game's entry itself.

#include "game.h"

int main(int argc, char *argv[]) { return _mangled_main(argc, argv); }
END_OF_MAIN()
