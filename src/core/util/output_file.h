// Opening a file that a program writes, safely in a folder that others can
// write to, such as /tmp: the one way every program of the family opens its
// output files.
//
// What it guards against, for the file named itself (the folders on the way
// are the caller's choice, as ever):
//   - a symbolic link at the name is never followed, so a link planted there
//     cannot choose which file a run overwrites or creates;
//   - only a regular file is written: a FIFO, a device, a socket or a folder
//     at the name is refused at once, and a FIFO never makes the run wait
//     for a reader;
//   - two runs (or two threads) never write one file at once: the file is
//     locked for its writer, and emptied only once the lock is held;
//   - a file with other names (hard links) is never written through: the
//     name gets a new file, and the other names keep their bytes.
#pragma once

#include <cstdio>

// Opens path for writing, as fopen(path, "wb") would: a missing file is
// created with mode 0666 less the umask, an existing regular file is emptied
// and then replaced by what the caller writes. An existing file with more
// than one name is not emptied: path is unlinked from it, once it is
// locked, and a new file created in its place (exclusively, never through
// a link, mode 0666 less the umask), so its other names keep their
// content. Unlike fopen, it returns null and leaves whatever stands at path
// untouched when path names a symbolic link (dangling or not) or anything
// but a regular file, or when another open file holds the file's lock. The
// stream returned holds an exclusive flock(2) lock on the file until the
// caller closes it with fclose, which the caller owns; its buffering is
// stdio's default.
//
// The lock is taken without waiting: a run that finds the file locked fails
// instead of waiting, since whoever can open a file can hold its lock for
// ever. It is advisory, so only writers that lock as this one does are kept
// out.
//
// Thread-safe: no state is kept between calls. Prints nothing; on failure
// errno is that of the failed step (ELOOP for a link, ENXIO for a FIFO
// without a reader, EISDIR for a folder, EWOULDBLOCK for a locked file,
// EINVAL for another kind of file; for a file of several names, that of
// the unlink or the create, EEXIST when another run made the name first,
// EWOULDBLOCK when the name no longer named the file opened).
FILE* open_output(const char* path);
