/*
 * Collects timed register writes and turns them into a dump. The helpers work out register numbers
 * and append through reg, so calls may come in any time order. write_fm_dump sorts a copy and
 * stores each write as the gap since the one before.
 */
#include "examples/fm_song.h"

#include "common/bigendian.h"

#include <algorithm>

void fm_song::reg(uint64_t time, unsigned index, unsigned value)
{
    commands.push_back({time, (uint16_t)index, (uint16_t)value});
}

unsigned op_offset(unsigned ch, bool second)
{
    static const unsigned base[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    // Channel 12, second operator: base[3] = 8, plus 0x100, plus 3 gives 0x10B.
    return base[ch % 9] + (ch >= 9 ? 0x100 : 0) + (second ? 3 : 0);
}

unsigned ch_offset(unsigned ch)
{
    return ch % 9 + (ch >= 9 ? 0x100 : 0);
}

void set_op(fm_song &song, uint64_t t, unsigned o, const patch_op &p)
{
    song.reg(t, 0x20 + o, p.r20);
    song.reg(t, 0x40 + o, p.r40);
    song.reg(t, 0x60 + o, p.r60);
    song.reg(t, 0x80 + o, p.r80);
    song.reg(t, 0xE0 + o, p.rE0);
}

void set_voice(fm_song &song, uint64_t t, unsigned ch, const patch_op &a, const patch_op &b,
               uint8_t c0)
{
    set_op(song, t, op_offset(ch, false), a);
    set_op(song, t, op_offset(ch, true), b);
    song.reg(t, 0xC0 + ch_offset(ch), c0);
}

void key(fm_song &song, uint64_t t, unsigned ch, unsigned fnum, unsigned block, bool on)
{
    unsigned k = ch_offset(ch);
    song.reg(t, 0xA0 + k, fnum & 0xFF);
    // Needs fnum up to 1023 and block up to 7, or the fields overlap. With fnum 0x244, block 4 and
    // key on, the two writes are 0x44 and 0x32.
    song.reg(t, 0xB0 + k, (on ? 0x20 : 0) | block << 2 | fnum >> 8);
}

bool write_fm_dump(const fm_song &song, FILE *out)
{
    // Writes at the same time keep the order they were made in.
    std::vector<fm_song::command> sorted = song.commands;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const fm_song::command &a, const fm_song::command &b) { return a.time < b.time; });
    uint64_t time = 0;
    bool written = true;
    for (const fm_song::command &c : sorted) {
        uint64_t delta = c.time - time;
        unsigned char record[8];
        // A delta of exactly 0xFFFFFFFF must be split too, as that value marks an advance record.
        // A gap of 5000000000 ns becomes one advance and a delta of 705032705.
        while (delta >= 0xFFFFFFFF) {  // an advance record
            put_be32(record, 0xFFFFFFFF);
            written &= fwrite(record, 1, 4, out) == 4;
            delta -= 0xFFFFFFFF;
        }
        put_be32(record, (uint32_t)delta);
        put_be16(record + 4, c.word);
        put_be16(record + 6, c.argument);
        written &= fwrite(record, 1, 8, out) == 8;
        time = c.time;
    }
    return written;
}
