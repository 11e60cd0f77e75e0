/*
 * Runs a frame file through the library's reader or the reference reader and reduces the result to
 * a comparable text of frames plus the final code and message. One template drives both readers
 * through function pointers, so they are read by the same loop, and the comparison at the end
 * checks full and headers-only reading against the reference.
 */
#include "tests/support/reader_outcome.h"

#include "framestream/frame_input_stream.h"
#include "tests/support/reference_frame_reader.h"

#include <gtest/gtest.h>

std::ostream &operator<<(std::ostream &o, const outcome &r)
{
    return o << "code " << r.code << ", message \"" << r.message << "\", frames:\n" << r.frames;
}

// The hash is a polynomial modulo 2^64, so pixel order matters: pixels {1, 2} give 1 * 1000003 + 2
// = 1000005. A null `pixels` gives 0.
std::string frame_line(uint64_t timeseq, uint32_t width, uint32_t height, const uint32_t *pixels)
{
    uint64_t hash = 0;
    for (uint64_t i = 0; pixels && i < (uint64_t)width * height; i++)
        hash = hash * 1000003 + pixels[i];
    return std::to_string(timeseq) + " " + std::to_string(width) + "x" + std::to_string(height) +
           " " + std::to_string(hash) + "\n";
}

template <class stream> static outcome read_through(stream *s, const frame_error &opened,
                                                    frame *(*next)(stream *, frame_error *),
                                                    void (*close)(stream *), bool pixels)
{
    outcome o;
    // `opened` has to be a reference: callers name the same variable in the open call and as this
    // argument, and the order in which arguments are evaluated is unspecified. Copied here, it
    // already holds the result of opening, which stands if `s` is null.
    frame_error error = opened;
    if (s) {
        while (frame *f = next(s, &error)) {
            o.frames += frame_line(f->timeseq, f->width, f->height, pixels ? f->pixels() : nullptr);
            frame_release(f);
        }
        close(s);
    }
    o.code = error.code;
    o.message = error.message;
    return o;
}

outcome read_with(const std::string &path, reader r)
{
    frame_error error;
    switch (r) {
    case reader::frames:
        return read_through(fis_open(path.c_str(), &error), error, fis_next_frame, fis_close, true);
    case reader::headers:
        return read_through(fis_open(path.c_str(), &error), error, fis_next_header, fis_close,
                            false);
    case reader::reference_frames:
        return read_through(reference_open(path.c_str(), &error), error, reference_next_frame,
                            reference_close, true);
    case reader::reference_headers:
        return read_through(reference_open(path.c_str(), &error), error, reference_next_header,
                            reference_close, false);
    }
    return {};
}

// Replaces what follows the last space of each line, so "5 2x1 1000005" becomes "5 2x1 0". Every
// line must end in a newline, as frame_line writes it, or the loop would start over from offset 0.
outcome without_pixels(outcome o)
{
    std::string lines;
    for (size_t at = 0; at < o.frames.size();) {
        size_t end = o.frames.find('\n', at);
        std::string line = o.frames.substr(at, end - at);
        lines += line.substr(0, line.rfind(' ')) + " 0\n";
        at = end + 1;
    }
    o.frames = lines;
    return o;
}

outcome expect_same(const std::string &path, const std::string &what)
{
    outcome want = read_with(path, reader::reference_frames);
    // EXPECT rather than ASSERT: after a mismatch the headers are still compared and the outcome
    // is still returned.
    EXPECT_EQ(read_with(path, reader::frames), want) << what;
    // Headers need no room for pixels: where the reference found no memory
    // for a frame's, its reading of headers goes on past that frame.
    outcome headers = want.code == FRAME_MEM_ERROR ? read_with(path, reader::reference_headers)
                                                   : without_pixels(want);
    EXPECT_EQ(read_with(path, reader::headers), headers) << what << " (headers only)";
    return want;
}
