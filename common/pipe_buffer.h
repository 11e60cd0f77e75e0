// A pipe's buffer as large as the system lets this process make it, so
// that a writer and the reader at the other end overlap instead of taking
// turns over a few pages. The bytes and their order do not change.
#pragma once

// When `fd` is a pipe or named pipe: on Linux, its buffer raised towards
// /proc/sys/fs/pipe-max-size (halved until the system accepts a size, and
// never made smaller than it is); elsewhere, and for anything that is not a
// pipe, nothing. Failures are silent: the pipe works as it did.
void widen_pipe(int fd);
