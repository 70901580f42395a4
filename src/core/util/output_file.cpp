#include "util/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Closes fd without losing the errno of the step that failed.
FILE* give_up(int fd, int error) {
  close(fd);
  errno = error;
  return nullptr;
}

}  // namespace

FILE* open_output(const char* path) {
  // No O_TRUNC: the file is emptied only after the checks and the lock, so
  // that a refused file, or one that another run is writing, is left as it
  // is. O_NONBLOCK makes the open of a FIFO without a reader fail at once
  // instead of waiting for one; on a regular file it changes nothing.
  const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                                O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0)
    return give_up(fd, errno);
  if (!S_ISREG(status.st_mode))
    return give_up(fd, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  // flock, not fcntl's record locks: its lock belongs to this open file, so
  // two threads of one process that open the same name exclude each other
  // as two processes do.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return give_up(fd, errno);
  if (ftruncate(fd, 0) != 0)
    return give_up(fd, errno);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return give_up(fd, errno);
  FILE* file = fdopen(fd, "wb");
  if (!file)
    return give_up(fd, errno);
  return file;
}
