// What a call of the frame stream library that did not succeed leaves for
// its caller: a result code and the message that says what went wrong.
// The library never ends the process and never writes to standard error;
// whether a failure is reported, and how, is the caller's choice.
//
//   frame_error error;
//   frame_output_stream *out = fos_open("take.reel", &error);
//   if (!out) {
//       fputs(error.message, stderr);
//       ...
//   }
#pragma once

// The library's entry points: the only names the shared library exports.
#if defined(__GNUC__)
#define FRAMESTREAM_API __attribute__((visibility("default")))
#else
#define FRAMESTREAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Result codes: 0 for success, 1 for the clean end of a stream being read,
// negative for failures.
enum {
    FRAME_OK = 0,
    FRAME_END = 1,           // the frame data have ended cleanly
    FRAME_ERRNO = -1,        // a file could not be opened, read, written or closed
    FRAME_USAGE_ERROR = -2,  // the call was refused: a size of 0 or past 65535, time going
                             // backwards, a null stream, frame or file name
    FRAME_DATA_ERROR = -3,   // the stream is damaged or ends inside a record or zlib stream
    FRAME_MEM_ERROR = -4,    // memory ran short, or a size does not fit the address space
    FRAME_ZLIB_ERROR = -5    // zlib failed for a reason that is not the data's
};

// Room for the longest message: a few words and a file name as long as the
// system allows. A longer name is cut at the end of the room, and the
// message still ends in a line feed.
#define FRAME_ERROR_ROOM 4352

// Filled in by every call that takes one (a null record is allowed: the
// call then reports only through its result): on success the code is FRAME_OK
// (or FRAME_END) and the message "", on failure the code is negative and
// the message one line ending in a line feed.
typedef struct frame_error {
    int code;
    char message[FRAME_ERROR_ROOM];
} frame_error;

#ifdef __cplusplus
}
#endif
