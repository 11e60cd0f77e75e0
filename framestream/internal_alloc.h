// The allocation functions handed to zlib by the reader and the writer.
// A shortage never ends the process and never unwinds through zlib: the
// block comes back null, the request is noted, and the code that called
// zlib reports it with the library's own message.
#pragma once
#include <zlib.h>

#include "framestream/frame_error.h"

// A request that internal_alloc could not meet; zlib's opaque value points
// to it.
struct alloc_note {
    bool refused;    // a request came back null
    bool overflows;  // ... because items * size does not fit a size_t
    unsigned long items;
    unsigned long size;
};

voidpf internal_alloc(voidpf opaque, uInt items, uInt size);
void internal_free(voidpf opaque, voidpf block);

// The text zlib left in a stream state, or "(null)" when it left none.
inline const char *zlib_text(const z_stream &z)
{
    return z.msg ? z.msg : "(null)";
}

// After a zlib call failed: internal_alloc's message when it refused a
// request, otherwise `prefix` and zlib's text, with `code`.
[[noreturn]] void fail_zlib(frame_error &record, const alloc_note &note, const z_stream &z,
                            int code, const char *prefix);
