#ifndef REDKORA_TESTS_FUZZ_DATA_H
#define REDKORA_TESTS_FUZZ_DATA_H

#include <cstddef>
#include <cstdint>

// One input of the data-file fuzzer: the bytes are packed under the game's
// password as a data file, which the start-up check must refuse or the
// library must load; a loaded file is then drawn with, object by object and
// through the game's own drawing when it has the game's eight objects.
// Crashes, leaks and sanitizer reports are the failures.
void fuzz_data_one(const std::uint8_t *bytes, std::size_t size);

#endif
