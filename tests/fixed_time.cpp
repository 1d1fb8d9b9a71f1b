// Preloaded into the game so that two runs seed their random stream alike
// and so place the computer's pieces on the same cells.

#include <ctime>

extern "C" time_t time(time_t *out) {
  const time_t fixed = 1766000000;
  if (out != nullptr) *out = fixed;
  return fixed;
}
