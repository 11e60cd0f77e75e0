// How the library fails inside: the message goes into a frame_error record
// and the call unwinds to its entry point, which hands the record to its
// caller. Nothing unwinds through zlib's frames: its allocation functions
// return null, and the code that called zlib reports afterwards.
#pragma once
#include "framestream/frame_error.h"

// Thrown by fail_with, caught by the entry points; the record says why.
struct frame_failure {};

[[noreturn]] void fail_with(frame_error &record, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The same, without unwinding: the record is filled in and the call goes on.
void set_failure(frame_error &record, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// What an entry point hands its caller: `record` copied to *error (when
// there is one); returns the record's code.
int hand_over(const frame_error &record, frame_error *error);

// An entry point called with a null pointer where it needs a stream, a
// frame or a name: "<call>: Called with a null <what>.\n" with
// FRAME_USAGE_ERROR into *error; returns that code.
int refuse_null(const char *call, const char *what, frame_error *error);

// Success (FRAME_OK or FRAME_END) into *error, when there is one.
void hand_over_success(int code, frame_error *error);
