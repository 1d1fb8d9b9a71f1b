// Replays the highscore fuzzer's kept corpus: every input must leave a valid
// table and nothing may crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_data.h"
#include "fuzz_hisc.h"

namespace {

// Runs `one` on every input kept in tests/corpus/NAME; returns their number.
int replay(const char *name, void (*one)(const std::uint8_t *, std::size_t)) {
  int inputs = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/tests/corpus/" + name)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    one(bytes.data(), bytes.size());
    inputs++;
  }
  return inputs;
}

}  // namespace

TEST(HiscoreCorpus, EveryKeptInputPasses) { EXPECT_GT(replay("hisc", fuzz_hisc_one), 10); }

// A data file is refused, or loads and draws without a sanitizer's report.
TEST(DataCorpus, EveryKeptInputIsRefusedOrDrawnCleanly) { EXPECT_GT(replay("data", fuzz_data_one), 10); }
