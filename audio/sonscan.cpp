// sonscan: lists what an audio dump holds, read as sonvert reads it: a
// summary of its records, and with --records one line for every record.
#include "audio/dump_input.h"
#include "audio/dump_summary.h"
#include "audio/fm_input.h"
#include "audio/parse.h"
#include "audio/record_reader.h"
#include "common/command_line.h"
#include "common/interrupt.h"
#include "common/report.h"
#include "common/standard_output.h"

#include <cstdio>
#include <cstring>

static const char usage_text[] =
    "usage: %s <dump> [--input-format=<format>] [--records]\n"
    "List the records of the audio dump <dump> ('-' for standard input) and sum them up.\n"
    "\t--input-format=<format>: read the dump as pcm (default) or fm, as sonvert does\n"
    "\t--records: print one line for every record before the summary\n";

struct scan_options {
    const char *dump = nullptr;
    bool fm = false;
    bool records = false;
};

[[noreturn]] static void usage(const char *program)
{
    report_fatal(usage_text, program);
}

static scan_options read_scan_options(int argc, char **argv)
{
    const char *program = argc > 0 && argv[0] ? argv[0] : "(null)";
    scan_options o;
    const char format[] = "--input-format=";
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strncmp(a, format, sizeof format - 1) == 0) {
            o.fm = parse_input_format(a + sizeof format - 1) == input_fm;
        } else if (strcmp(a, "--records") == 0) {
            o.records = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "Error: Unknown option '%s'.\n", a);
            usage(program);
        } else if (o.dump) {
            fprintf(stderr, "Error: Unexpected argument '%s'.\n", a);
            usage(program);
        } else {
            o.dump = a;
        }
    }
    if (!o.dump)
        usage(program);
    return o;
}

static void print_event(bool fm, unsigned long long number, uint64_t time, uint32_t delta,
                        uint16_t first, uint16_t second)
{
    printf("Record #%llu: time = %llu, delta = %lu, ", number, (unsigned long long)time,
           (unsigned long)delta);
    if (!fm) {
        printf("left = %i, right = %i.\n", (int16_t)first, (int16_t)second);
        return;
    }
    switch (fm_command_kind_of(first)) {
    case fm_command_kind::volume:
        printf("volume %f:%f.\n", fm_volume(first), fm_volume(second));
        break;
    case fm_command_kind::chip_reset:
        printf("chip reset.\n");
        break;
    case fm_command_kind::unknown:
        printf("unknown command %04X/%04X.\n", first, second);
        break;
    case fm_command_kind::register_write:
        printf("register %03X = %02X.\n", first, second & 0xFF);
        break;
    }
}

int main(int argc, char **argv)
{
    interrupt_watch();
    answer_standard_option(argc, argv, "sonscan", usage_text);
    const scan_options o = read_scan_options(argc, argv);
    // Before the input is opened, which would take a closed standard
    // output's descriptor.
    refuse_unusable_standard_output();
    // A listing appended to the dump would be read back as records, and
    // with --records grow it without end.
    refuse_standard_output_onto_input(o.dump);
    FILE *input = open_dump(o.dump);
    prepare_dump(input);

    static dump_summary s;
    s.fm = o.fm;
    static record_reader in(input);
    while (in.have_record()) {
        uint32_t delta = in.delta();
        // An advance record's delta is the time it adds.
        in.time += delta;
        if (delta == advance_marker) {
            in.consume(advance_bytes);
            take_advance(s, in.time);
            if (o.records)
                printf("Record #%llu: time = %llu, advance.\n", (unsigned long long)s.records,
                       (unsigned long long)in.time);
        } else {
            uint16_t first = (uint16_t)in.first_word(), second = (uint16_t)in.second_word();
            in.consume(event_bytes);
            take_event(s, in.time, delta, first, second);
            if (o.records)
                print_event(o.fm, s.records, in.time, delta, first, second);
        }
        // Interrupted: the lines of the records listed so far get out.
        if (interrupt_pending()) {
            fflush(stdout);
            interrupt_die();
        }
    }
    s.partial_bytes = (size_t)(in.data + in.held - in.cur);
    print_summary(s, stdout);
    // The listing is the result: one that did not all get out (a full
    // disk) must not end as a success.
    if (fflush(stdout) != 0 || ferror(stdout))
        report_fatal("Can't write listing to standard output!\n");
    return 0;
}
