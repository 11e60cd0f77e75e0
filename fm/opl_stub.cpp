// Placeholder until the chip model lands: a silent chip.
#include "fm/opl.h"

void adlib_init(unsigned) {}
void adlib_write(unsigned, unsigned char) {}
void adlib_write_index(unsigned, unsigned char) {}
unsigned adlib_reg_read(unsigned) { return 0; }
void adlib_getsample(short *buffer, int count)
{
    for (int i = 0; i < 2 * count; i++)
        buffer[i] = 0;
}
