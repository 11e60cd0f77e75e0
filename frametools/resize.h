// Two-pass frame resizing: every source row to the destination width into a
// single-precision intermediate row (destination width, red, green, blue),
// then every destination row from the intermediate rows its weights name,
// into bytes red, green, blue, 0.
//
// Each product is the single-precision weight widened to double times the
// value; each sum is accumulated in double from weight 0 upwards. Sums of the
// second pass are truncated toward zero, then clamped to 0..255. The vector
// path and the plain path give the same bytes.
//
// The intermediate rows live in a ring: a source row is resized across when
// the first destination row that needs it comes up, into the slot of a row
// no later destination row needs. The ring holds as many rows as the
// destination rows' windows span (never more than the source height), so
// for the usual sizes it stays in the processor's cache.
//
// The weights depend only on the sizes and the algorithm, so a resize_state
// keeps them, and its buffers, for as long as those stay the same.
#pragma once
#include <cstddef>
#include <cstdint>

// The weights of every destination pixel along one axis.
struct axis_weights {
    uint32_t source_size = 0;
    uint32_t dest_size = 0;
    uint32_t algorithm = UINT32_MAX;  // none computed yet
    uint32_t *first = nullptr;        // dest_size source indices
    uint32_t *count = nullptr;        // dest_size tap counts
    size_t *offset = nullptr;         // dest_size + 1 positions in wide
    double *wide = nullptr;           // the single-precision weights, widened
};

// Fills `axis` for S source and D destination pixels (when it does not
// already hold them) with compute_coefficients. Ends the process on the
// kernel limits and when memory runs out.
void axis_weights_prepare(axis_weights &axis, uint32_t S, uint32_t D, uint32_t algorithm);
void axis_weights_release(axis_weights &axis);

// Source rows are resized across in groups of this many, the last group of
// a frame shorter.
constexpr uint32_t across_group = 8;

struct resize_state {
    axis_weights across;     // horizontal pass: SW -> W
    axis_weights down;       // vertical pass: SH -> H
    uint32_t ring_rows = 0;  // intermediate rows in the ring
    float *ring = nullptr;   // ring_rows * W * 3 values
    size_t ring_size = 0;
    const float **taps = nullptr;  // one destination row's intermediate rows
    size_t taps_size = 0;
    double *row = nullptr;  // a group of source rows widened to double, or
    size_t row_size = 0;    // one destination row of sums (plain path)
};

void resize_state_release(resize_state &state);

// The weights and blocks for resizing SW x SH into W x H, made (when the
// state does not hold them already) without touching any pixel. Ends the
// process on the kernel limits and when memory runs out, as resize_frame
// would for those sizes.
void resize_prepare(resize_state &state, uint32_t W, uint32_t H, uint32_t SW, uint32_t SH,
                    uint32_t algorithm);

// Resizes SW x SH pixel words (0x??RRGGBB) into W x H x 4 bytes. All sizes are
// at least 1. Ends the process on the kernel limits and when memory runs out.
void resize_frame(resize_state &state, uint8_t *destination, uint32_t W, uint32_t H,
                  const uint32_t *source, uint32_t SW, uint32_t SH, uint32_t algorithm);

// Pixel words straight to bytes red, green, blue, 0: the resize at equal sizes.
// destination may be the source itself (converted in place), or apart from it.
void convert_frame(uint8_t *destination, const uint32_t *source, size_t pixels);
