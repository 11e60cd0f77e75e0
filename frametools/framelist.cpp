#include "frametools/framelist.h"

#include <cstdlib>
#include <cstring>

#include "common/report.h"
#include "frametools/pixvert_memory.h"
#include "common/number.h"

// Entries are checked from the last to the first, so that of several bad
// entries the last one is reported; the chain is built in one block.
framelist_range *parse_framelist(const char *text)
{
    if (!text || !*text)
        return nullptr;
    const size_t length = std::strlen(text);
    // A trailing comma ends the last entry and leaves nothing behind it.
    size_t entry_end = text[length - 1] == ',' ? length - 1 : length;
    size_t entries = 1;
    for (size_t i = 0; i < entry_end; i++)
        entries += text[i] == ',';

    framelist_range *list =
        static_cast<framelist_range *>(pixvert_alloc(entries, sizeof(framelist_range)));
    for (size_t e = entries; e-- > 0;) {
        size_t entry_start = entry_end;
        while (entry_start > 0 && text[entry_start - 1] != ',')
            entry_start--;
        const char *entry = text + entry_start;  // the rest of the list from here
        const void *dash = std::memchr(entry, '-', entry_end - entry_start);
        framelist_range &r = list[e];
        r.next = e + 1 < entries ? &list[e + 1] : nullptr;
        if (dash && static_cast<const char *>(dash) == text + length - 1) {
            r.start = read_number(entry, "framelist start", '-');
            r.end = 0;
        } else if (dash) {
            r.start = read_number(entry, "framelist start", '-');
            r.end = read_number(static_cast<const char *>(dash) + 1, "framelist end", ',');
            if (r.end < r.start)
                report_fatal("Bad framelist range %lu-%lu!\n", static_cast<unsigned long>(r.start),
                             static_cast<unsigned long>(r.end));
        } else {
            r.start = r.end = read_number(entry, "framelist entry", ',');
        }
        entry_end = entry_start - (entry_start > 0);  // before the comma
    }
    return list;
}

void framelist_free(framelist_range *list)
{
    std::free(list);
}

const framelist_range *default_framelist()
{
    static const framelist_range every = {1, 0, nullptr};
    return &every;
}

bool framelist_selects(const framelist_range *&cursor, uint64_t n)
{
    // A range is left only at the number just after its end; one that
    // ends at 0 is open and never left.
    while (cursor && n >= cursor->start && n == uint64_t(cursor->end) + 1 && n > 1)
        cursor = cursor->next;
    return cursor && n >= cursor->start;
}
