/*
 * Gives zlib zeroed heap blocks and keeps the latest refused request in the caller's alloc_note,
 * from which fail_zlib later picks its message.
 */
#include "framestream/internal_alloc.h"

#include "framestream/failure.h"

#include <cstdint>
#include <cstdlib>

voidpf internal_alloc(voidpf opaque, uInt items, uInt size)
{
    alloc_note *note = static_cast<alloc_note *>(opaque);
    // Dividing avoids a product that wraps: with a 32-bit size_t, 65536 * 65536 would come out as
    // 0.
    const bool overflows = size != 0 && items > SIZE_MAX / size;
    void *block = overflows ? nullptr : std::calloc(items, size);
    if (!block && note) {
        note->refused = true;
        note->overflows = overflows;
        note->items = items;
        note->size = size;
    }
    return block;
}

void internal_free(voidpf, voidpf block)
{
    std::free(block);
}

void fail_zlib(frame_error &record, const alloc_note &note, const z_stream &z, int code,
               const char *prefix)
{
    if (note.refused && note.overflows)
        fail_with(record, FRAME_MEM_ERROR, "internal_alloc: %lu*%lu bytes overflows VM space.\n",
                  note.items, note.size);
    // This product cannot wrap, since overflowing requests have already unwound above.
    if (note.refused)
        fail_with(record, FRAME_MEM_ERROR, "internal_alloc: Can't allocate %zu bytes.\n",
                  (size_t)note.items * note.size);
    fail_with(record, code, "%s%s\n", prefix, zlib_text(z));
}
