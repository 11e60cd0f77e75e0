/*
 * Formats a failure into a record the library holds, then copies it to the caller's record, which
 * may be null, only on the way out.
 */
#include "framestream/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static void fill(frame_error &record, int code, const char *format, va_list ap)
{
    record.code = code;
    // A message longer than the room is cut but still ends in a zero byte, which the strcpy in
    // hand_over relies on.
    std::vsnprintf(record.message, sizeof record.message, format, ap);
}

void fail_with(frame_error &record, int code, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fill(record, code, format, ap);
    va_end(ap);
    throw frame_failure();
}

void set_failure(frame_error &record, int code, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fill(record, code, format, ap);
    va_end(ap);
}

int hand_over(const frame_error &record, frame_error *error)
{
    if (error) {
        error->code = record.code;
        std::strcpy(error->message, record.message);
    }
    return record.code;
}

void hand_over_success(int code, frame_error *error)
{
    if (error) {
        error->code = code;
        error->message[0] = '\0';
    }
}
