// Replays the highscore fuzzer's kept corpus: every input must leave a valid
// table and nothing may crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_hisc.h"

TEST(HiscoreCorpus, EveryKeptInputPasses) {
  int inputs = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/tests/corpus/hisc")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    fuzz_hisc_one(bytes.data(), bytes.size());
    inputs++;
  }
  EXPECT_GT(inputs, 10);
}
