// The allocation functions handed to zlib by the reader and the writer.
// A shortage ends the process with the library's own message, so zlib never
// sees a null block.
#pragma once
#include <zlib.h>

voidpf internal_alloc(voidpf opaque, uInt items, uInt size);
void internal_free(voidpf opaque, voidpf block);

// The text zlib left in a stream state, or "(null)" when it left none.
inline const char *zlib_text(const z_stream &z)
{
    return z.msg ? z.msg : "(null)";
}
