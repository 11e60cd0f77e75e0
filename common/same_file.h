// Refusing to write over the input: an output name that resolves to the
// very file being read (same device and inode) would truncate it.
#pragma once
#include <cstdio>

// True when `name` names an existing file that is the same file as the
// open stream `input`. A name that does not exist yet is never the input.
bool is_same_file(const char *name, FILE *input);

// Same, for a file descriptor (such as standard output) and the stream.
bool is_same_file(int fd, FILE *input);

// Same, for two names.
bool is_same_file(const char *name, const char *other);

// True when `name` names the very file, named pipe, pipe or socket that is
// open as `fd` (for example /dev/stdout, or a file that standard output
// was redirected to). Devices such as /dev/null or a terminal never count.
bool is_same_stream(const char *name, int fd);
