#ifndef REDKORA_TESTS_FUZZ_HISC_H
#define REDKORA_TESTS_FUZZ_HISC_H

#include <cstddef>
#include <cstdint>

// One input of the highscore-file fuzzer: the first byte chooses how the rest
// becomes "hiscores.sav" (the file's raw bytes, or content packed under the
// game's password or another one); then the table is loaded, used, saved,
// loaded again and shown. Aborts on any broken promise.
void fuzz_hisc_one(const std::uint8_t *bytes, std::size_t size);

#endif
