// renameat2 of include/web_posix.h, and pthread_setschedparam, which
// Emscripten declares but leaves out without threads. The web build runs one
// program in one process (Node's, or the page's), so the test for an existing
// name and the rename cannot be raced by another writer of its snapshots.
#include <web_posix.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

extern "C" int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
                         unsigned flags) {
  if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0) {
    errno = EINVAL;
    return -1;
  }
  struct stat st {};
  if ((flags & RENAME_NOREPLACE) != 0 &&
      ::fstatat(new_dir, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(old_dir, old_name, new_dir, new_name);
}

// A page or Node cannot change how it is scheduled: the request is refused as
// not permitted, and the run says so as it does where it is not permitted.
extern "C" int pthread_setschedparam(pthread_t, int, const struct sched_param*) {
  return EPERM;
}
