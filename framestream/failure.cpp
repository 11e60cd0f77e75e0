/*
 * Formats a failure into a frame_error record, then either throws or returns; the record, or a
 * success code with an empty message, is later copied to the caller's optional one.
 */
#include "framestream/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static void fill(frame_error &record, int code, const char *format, va_list ap)
{
    record.code = code;
    // The result is the uncut length, so 4352 or more means only 4351 characters and the
    // terminator were kept.
    int length = std::vsnprintf(record.message, sizeof record.message, format, ap);
    // A message cut at the end of the room still ends its line.
    if (length >= (int)sizeof record.message)
        record.message[sizeof record.message - 2] = '\n';
}

void fail_with(frame_error &record, int code, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fill(record, code, format, ap);
    // Must come before the throw, which skips whatever follows it.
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

int refuse_null(const char *call, const char *what, frame_error *error)
{
    frame_error record;
    set_failure(record, FRAME_USAGE_ERROR, "%s: Called with a null %s.\n", call, what);
    return hand_over(record, error);
}

int hand_over(const frame_error &record, frame_error *error)
{
    if (error) {
        error->code = record.code;
        // Both arrays have the same size, so a terminated message fits.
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
