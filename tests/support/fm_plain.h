// A plain renderer of the FM chip model, for tests and fuzz targets: the
// sample generation written out one operator at a time, block by block and
// part by part, with no plan, no lanes and no vectors. It works on the
// chip's own state (registers, operator records, oscillator positions), so
// the chip's register writes drive it; its envelope handlers take every
// native tick one by one. Run it in place of adlib_getsample on a chip that
// adlib_getsample has not rendered since adlib_init, and compare the frames.
#pragma once

// Writes `count` stereo frames (left, right) to `buffer`, as
// adlib_getsample does.
void fm_plain_getsample(short *buffer, int count);
