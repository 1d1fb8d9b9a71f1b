// Preloaded to make every fsync() take REDKORA_FSYNC_MS milliseconds more, as
// on a slow disk: saves that run side by side then overlap.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  using real_fsync = int (*)(int);
  static const real_fsync real = reinterpret_cast<real_fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (const char *ms = std::getenv("REDKORA_FSYNC_MS")) usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
  return real(fd);
}
