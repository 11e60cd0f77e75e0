// What the library's reader and the reference reader make of one file,
// compared: the frames, one line each, then the result code and message.
#pragma once
#include "framestream/frame.h"

#include <cstdint>
#include <ostream>
#include <string>

enum class reader { frames, headers, reference_frames, reference_headers };

// What a reader made of a file: one line per frame, then the result code
// and the message of the call that returned null.
struct outcome {
    std::string frames;
    int code = 0;
    std::string message;
    bool operator==(const outcome &) const = default;
};

std::ostream &operator<<(std::ostream &o, const outcome &r);

// A frame's line: time stamp, size and, with `pixels`, a hash of them
// (0 without).
std::string frame_line(uint64_t timeseq, uint32_t width, uint32_t height, const uint32_t *pixels);

outcome read_with(const std::string &path, reader r);

// The same outcome without the pixels: what reading only headers gives.
outcome without_pixels(outcome o);

// Both readers, pixels and headers only, as gtest expectations; returns
// the reference's outcome with pixels. (The reference reads headers as it
// reads frames, but for the room for pixels.) `what` names the file in
// the messages.
outcome expect_same(const std::string &path, const std::string &what);
