// Seeds for the data-file fuzzer: the built data file's content, cut, and
// with its font's fields and its objects' sizes altered.
//   fuzz_seeds DATA_FILE OUTPUT_DIR

#include <allegro.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void write(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 3 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  packfile_password(REDKORA_DATA_PASSWORD);
  PACKFILE *in = pack_fopen(argv[1], F_READ_PACKED);
  if (in == nullptr) return 1;
  std::vector<unsigned char> whole;
  for (int c; (c = pack_getc(in)) != EOF;) whole.push_back(static_cast<unsigned char>(c));
  pack_fclose(in);
  const std::string dir = argv[2];
  write(dir + "/whole", whole);
  for (std::size_t n : {8ul, 40ul, 100ul, 2000ul, whole.size() / 2, whole.size() - 1})
    write(dir + "/cut-" + std::to_string(n), std::vector<unsigned char>(whole.begin(), whole.begin() + n));
  // The font's payload starts after the header (8 bytes), its name property
  // (16) and its kind and sizes (12): height, ranges, depth, first, last, w, h.
  struct Change {
    const char *name;
    std::size_t at;
    std::vector<unsigned char> bytes;
  };
  const Change changes[] = {{"font-fixed-8", 36, {0, 8}},
                            {"font-prop", 36, {0xff, 0xf0}},
                            {"font-ranges-0", 38, {0, 0}},
                            {"font-ranges-999", 38, {3, 0xe7}},
                            {"font-colour", 40, {8}},
                            {"font-depth-32", 40, {32}},
                            {"font-first-huge", 41, {0x7f, 0xff}},
                            {"font-last-huge", 45, {0x7f, 0xff}},
                            {"font-wide-glyph", 49, {0x7f, 0xff}},
                            {"font-tall-glyph", 51, {0x40, 0}},
                            {"font-size-short", 28, {0, 0, 0, 9}},
                            {"font-unpacked-big", 32, {0x7f, 0, 0, 0}},
                            {"font-packed", 32, {0xff, 0xff, 0xf0, 0}}};
  for (const Change &c : changes) {
    std::vector<unsigned char> bytes = whole;
    for (std::size_t i = 0; i < c.bytes.size() && c.at + i < bytes.size(); i++) bytes[c.at + i] = c.bytes[i];
    write(dir + "/" + c.name, bytes);
  }
  return 0;
}
