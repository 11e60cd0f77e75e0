/*
 * Gives callers the version text compiled into the library.
 */
#include "framestream/frame.h"
#include "framestream/frame_version.h"

const char *framestream_version(void)
{
    return FRAMESTREAM_VERSION;
}
