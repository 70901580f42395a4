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

// The file at path, held open and locked (held is its status), has other
// names: path is taken away from it and a new file made there, so that the
// other names keep what they hold (snapshots made with cp -al or rsync
// --link-dest share their files so). The name is removed only while it
// still names the file held: one put there since is neither removed nor
// written. A run that makes the name between the removal and the new file
// has it, and this one fails (EEXIST). Returns the new file's descriptor,
// locked, or -1 with errno set.
int replace_linked(const char* path, const struct stat& held) {
  struct stat named;
  if (lstat(path, &named) != 0)
    return -1;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    errno = EWOULDBLOCK;  // the name changed hands while this run opened it
    return -1;
  }
  if (unlink(path) != 0)
    return -1;
  const int fresh = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                   O_NONBLOCK | O_CLOEXEC, 0666);
  if (fresh < 0)
    return -1;
  if (flock(fresh, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fresh);
    errno = error;
    return -1;
  }
  return fresh;
}

}  // namespace

FILE* open_output(const char* path) {
  // No O_TRUNC: the file is emptied only after the checks and the lock, so
  // that a refused file, or one that another run is writing, is left as it
  // is. O_NONBLOCK makes the open of a FIFO without a reader fail at once
  // instead of waiting for one; on a regular file it changes nothing.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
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
  if (status.st_nlink > 1) {
    // The old file stays locked until the new one is: no other run can
    // take the name's file between the two.
    const int fresh = replace_linked(path, status);
    if (fresh < 0)
      return give_up(fd, errno);
    close(fd);
    fd = fresh;
  } else if (ftruncate(fd, 0) != 0) {
    return give_up(fd, errno);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return give_up(fd, errno);
  FILE* file = fdopen(fd, "wb");
  if (!file)
    return give_up(fd, errno);
  return file;
}
