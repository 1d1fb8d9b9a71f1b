/*
 * Packs arbitrary bytes into a temporary file, loads it with load_data_file and draws with
 * whatever came out. The objects are drawn in file order on two shared bitmaps, 8 and 32 bits
 * deep. A file that also passes check_data then takes the place of the global data while the game
 * draws itself. A refused file simply ends the run.
 */
#include "fuzz_data.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "datafile.h"
#include "support.h"

namespace {

// Every byte from 1 to 255 once: with one byte a character, each is a glyph.
std::string every_character() {
  std::string s;
  // Starts at 1 because a zero would end the text at c_str().
  for (int c = 1; c < 256; c++) s.push_back(static_cast<char>(c));
  return s;
}

void draw_with(const DATAFILE &object, BITMAP *eight, BITMAP *true_colour) {
  if (object.type == DAT_FONT) {
    FONT *f = static_cast<FONT *>(object.dat);
    const std::string text = every_character();
    // Starts 40 pixels left of the bitmap, so the text has to be clipped at that edge.
    textout_ex(eight, f, text.c_str(), -40, 3, 47, 0);
    textprintf_right_ex(true_colour, f, 300, 20, makecol32(200, 10, 10), -1, "%s", text.c_str());
    text_length(f, text.c_str());
    text_height(f);
  } else if (object.type == DAT_BITMAP) {
    BITMAP *b = static_cast<BITMAP *>(object.dat);
    blit(b, eight, 0, 0, 5, 5, b->w, b->h);
    blit(b, true_colour, 0, 0, -3, -3, b->w, b->h);
    masked_blit(b, eight, 0, 0, 0, 0, 28, 28);
  } else if (object.type == DAT_PALETTE) {
    // Colours reach a true-colour bitmap through the palette's table.
    select_palette(static_cast<RGB *>(object.dat));
    blit(eight, true_colour, 0, 0, 0, 0, eight->w, eight->h);
    unselect_palette();
  }
}

}  // namespace

void fuzz_data_one(const std::uint8_t *bytes, std::size_t size) {
  start_headless();
  static const std::string path = "/tmp/redkora-fuzz-" + std::to_string(getpid()) + ".dat";
  PACKFILE *out = pack_fopen(path.c_str(), F_WRITE_PACKED);
  if (out == nullptr) return;
  if (size > 0) pack_fwrite(bytes, static_cast<long>(size), out);
  pack_fclose(out);

  DATAFILE *file = load_data_file(path.c_str());
  std::remove(path.c_str());
  if (file == nullptr) return;
  BITMAP *eight = create_bitmap_ex(8, 320, 240);
  BITMAP *true_colour = create_bitmap_ex(32, 320, 240);
  // New bitmaps hold undefined pixels, and a palette object may copy this one before anything is
  // drawn on it.
  clear_to_color(eight, 5);
  for (int i = 0; file[i].type != DAT_END; i++) draw_with(file[i], eight, true_colour);
  if (check_data(file)) {
    // The game's own drawing with these objects.
    DATAFILE *own = data;
    // Swapped in for this block only: the old pointer is put back before file is unloaded, so data
    // is not left pointing at freed objects.
    data = file;
    reset_game();
    game_cycles = 1;
    kora = 1;
    std::snprintf(player1.name, NAME_SIZE, "%s", "\xfc\xb2\xb2\xb2\xb2\xb2\xfc\xb2\xb2\xb2\xb2\xb2");
    output();
    show_highscore();
    free_game();
    data = own;
  }
  destroy_bitmap(eight);
  destroy_bitmap(true_colour);
  unload_datafile(file);
}

#ifdef REDKORA_FUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  fuzz_data_one(bytes, size);
  return 0;
}
#endif
