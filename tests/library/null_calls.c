/* A careless caller of the frame stream library, in C: every entry point
 * with a null stream, frame or file name, with and without an error record;
 * a file name longer than the message's room; the version query. Built
 * against an installed library; prints what went wrong and ends with status
 * 1, or ends silently with status 0. */
#include <mediadump/frame_input_stream.h>
#include <mediadump/frame_output_stream.h>
#include <mediadump/frame_version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed = 0;

static void expect_refusal(const char *what, int code, const frame_error *e, const char *message)
{
    if (code != FRAME_USAGE_ERROR || e->code != FRAME_USAGE_ERROR || strcmp(e->message, message)) {
        printf("%s: code %d, record %d \"%s\", expected \"%s\"\n", what, code, e->code, e->message,
               message);
        failed = 1;
    }
}

static int code_of(const void *result, const frame_error *e)
{
    return result ? FRAME_OK : e->code;
}

int main(void)
{
    frame_error e;
    frame *f = frame_create(2, 2, &e);
    frame_output_stream *out;
    frame_input_stream *in;
    if (!f)
        return 1;

    in = fis_open(NULL, &e);
    expect_refusal("fis_open", code_of(in, &e), &e, "fis_open: Called with a null file name.\n");
    out = fos_open(NULL, &e);
    expect_refusal("fos_open", code_of(out, &e), &e, "fos_open: Called with a null file name.\n");
    expect_refusal("fis_next_frame", code_of(fis_next_frame(NULL, &e), &e), &e,
                   "fis_next_frame: Called with a null stream.\n");
    expect_refusal("fis_next_header", code_of(fis_next_header(NULL, &e), &e), &e,
                   "fis_next_header: Called with a null stream.\n");
    expect_refusal("fos_save_frame", fos_save_frame(NULL, f, &e), &e,
                   "fos_save_frame: Called with a null stream.\n");
    expect_refusal("fos_close", fos_close(NULL, &e), &e, "fos_close: Called with a null stream.\n");

    /* A real stream with a null frame: refused, and the stream goes on. */
    out = fos_open("/dev/null", &e);
    if (!out)
        return 1;
    expect_refusal("fos_save_frame with no frame", fos_save_frame(out, NULL, &e), &e,
                   "fos_save_frame: Called with a null frame.\n");
    if (fos_save_frame(out, f, &e) != FRAME_OK || fos_close(out, &e) != FRAME_OK) {
        printf("a stream that refused a null frame: %s", e.message);
        failed = 1;
    }

    /* No error record: the result alone tells. */
    if (fis_open(NULL, NULL) || fis_next_frame(NULL, NULL) || fis_next_header(NULL, NULL) ||
        fos_open(NULL, NULL) || fos_save_frame(NULL, NULL, NULL) != FRAME_USAGE_ERROR ||
        fos_close(NULL, NULL) != FRAME_USAGE_ERROR) {
        printf("a call without an error record did not refuse\n");
        failed = 1;
    }
    /* Null is nothing to close or free. */
    fis_close(NULL);
    frame_release(NULL);

    /* A name longer than the room: the message is cut and ends its line. */
    {
        char *name = malloc(FRAME_ERROR_ROOM + 100);
        memset(name, 'x', FRAME_ERROR_ROOM + 99);
        name[FRAME_ERROR_ROOM + 99] = '\0';
        in = fis_open(name, &e);
        if (in || strlen(e.message) != FRAME_ERROR_ROOM - 1 ||
            e.message[FRAME_ERROR_ROOM - 2] != '\n' || strncmp(e.message, "fis_open: ", 10)) {
            printf("a cut message: %zu bytes, last '%c'\n", strlen(e.message),
                   e.message[strlen(e.message) - 1]);
            failed = 1;
        }
        free(name);
    }

    /* The version: the call and the macros agree with each other. */
    {
        char text[32];
        snprintf(text, sizeof text, "%d.%d.%d", FRAMESTREAM_VERSION_MAJOR,
                 FRAMESTREAM_VERSION_MINOR, FRAMESTREAM_VERSION_PATCH);
        if (strcmp(framestream_version(), FRAMESTREAM_VERSION) ||
            strcmp(text, FRAMESTREAM_VERSION) ||
            FRAMESTREAM_VERSION_NUMBER != FRAMESTREAM_VERSION_MAJOR * 10000 +
                                              FRAMESTREAM_VERSION_MINOR * 100 +
                                              FRAMESTREAM_VERSION_PATCH) {
            printf("version: call %s, macros %s and %s\n", framestream_version(),
                   FRAMESTREAM_VERSION, text);
            failed = 1;
        }
    }
    frame_release(f);
    return failed;
}
