// Refusing to write over the input: an output name that resolves to the
// very file being read (same device and inode) would truncate it.
#pragma once
#include <cstdio>

// True when `name` names an existing file that is the same file as the
// open stream `input`. A name that does not exist yet is never the input.
bool is_same_file(const char *name, FILE *input);

// Same, for two names.
bool is_same_file(const char *name, const char *other);
