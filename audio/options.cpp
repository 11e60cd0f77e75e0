/*
 * Turns the arguments into one filled options record, from which the conversion is run.
 * read_options ties open_next and o.target into the parameters, looks ahead for the output name,
 * then walks the arguments once in order. A repeated file name or rate replaces the earlier one,
 * while gains and filter expressions accumulate. Checks that involve several options wait until
 * the walk is over, because options may come in any order.
 */
#include "audio/options.h"

#include "common/command_line.h"
#include "common/report.h"
#include "common/standard_output.h"
#include "audio/dump_input.h"
#include "audio/parse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The help text; its one conversion is the program name.
static const char usage_text[] =
    "Usage: %s <parameters>...\n"
    "\t--input-file=<name>: Read input from <name> (mandatory)\n"
    "\t--input-format=<format>: set input format\n"
    "\t\tpcm\tInput is digital sound data (default).\n"
    "\t\tfm\tInput is FM commands.\n"
    "\t--output-file=<name>: Write output to <name> (mandatory)\n"
    "\t--output-format=<format>: set output format\n"
    "\t\traw\tWrite raw PCM data (default).\n"
    "\t\twav\tWrite WAV output.\n"
    "\t--output-rate=<rate>: set output sample rate (default is 44100)\n"
    "\t--output-split=<samples>: Split output file after approximately this \n"
    "\t\tnumber of samples is reached (default is 500M for WAV, unlimited for RAW).\n"
    "\t\tNote that there is some slop (not larger than few tens of thoursands of\n"
    "\t\tsamples). Prefixes 'k', 'M', 'G', etc may be used. Maximum allowed value is\n"
    "\t\t500M for WAV, 4E for RAW. Special value 'unlimited' stands for unlimited.\n"
    "\t--output-gain=<dB>: Amplify output by this many dB.\n"
    "\t--output-attenuation=<dB>: Attenuate output by this many dB.\n"
    "\t--output-filter=<filter-expr>: Fiter output using specified FIR/IIR filter.\n"
    "\t\tfilter-expr is sequence of coefficients, delimited with ','.\n"
    "\t\tPrefixing coefficient by '=' causes it to be a0.\n"
    "\t\tPrefixing coefficient by '/' causes it to be denumerator coefficient.\n"
    "\t\tNumerator coefficients start at a0 or whatever is needed to make the\n"
    "\t\tspecified coefficient a0 and increase in delay. Denumerator coefficients\n"
    "\t\tstart at b0 and increase in delay.\n";

void usage(const char *program_name)
{
    // usage_text serves as the format string, so a percent sign added to the help would have to be
    // doubled.
    report_fatal(usage_text, program_name);
}

// In frames: at 4 bytes each this is 2,000,000,000 bytes. That leaves 36,870,902 frames up to
// wav_max_frames for a piece that runs somewhat past its limit.
static const uint64_t wav_split_limit = 500000000;

// The value after `name` when `argument` starts with it, else null.
static const char *option_value(const char *argument, const char *name)
{
    // The names passed in end with "=", so "--output-file=" yields a pointer to the terminating
    // zero, not null: blank and absent stay distinct. The result points into argv.
    size_t length = strlen(name);
    return strncmp(argument, name, length) == 0 ? argument + length : nullptr;
}

// The output name the command line ends up with (the last --output-file=).
static const char *last_output_name(int argc, char **argv)
{
    // Must pick the same name as the walk in read_options, where the last one wins too; null when
    // there is none.
    const char *name = nullptr;
    for (int i = 1; i < argc; i++)
        if (const char *v = option_value(argv[i], "--output-file="))
            name = v;
    return name;
}

void read_options(int argc, char **argv, options &o)
{
    converter_parameters &p = o.parameters;
    p.open_output = open_next;
    // Points into `o` itself, so `o` has to stay at its address for as long as pieces are opened.
    p.output_context = &o.target;
    answer_standard_option(argc, argv, "sonvert", usage_text);
    if (argc < 2)
        report_fatal("Error: --input-file is mandatory.\n");
    // Before the input is opened: with standard output closed, the input
    // would take its descriptor.
    const char *output = last_output_name(argc, argv);
    if (output && is_standard_output(output))
        refuse_unusable_standard_output();
    // Gains add and attenuations subtract: --output-gain=10 with --output-attenuation=7 leaves 3
    // dB, a power factor of about 2.
    double decibels = 0.0;
    bool split_set = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v;
        if ((v = option_value(a, "--input-file="))) {
            p.input_file = open_dump(v);
        } else if ((v = option_value(a, "--output-file="))) {
            if (!*v)
                report_fatal("Error: Blank --output-file not allowed.\n");
            o.target.name = v;
        } else if ((v = option_value(a, "--input-format="))) {
            p.input_format = parse_input_format(v);
        } else if ((v = option_value(a, "--output-format="))) {
            if (strcmp(v, "raw") == 0)
                p.output_format = output_raw;
            else if (strcmp(v, "wav") == 0)
                p.output_format = output_wav;
            else
                report_fatal("Error: Bad output format '%s'\n", v);
            // The default limit follows the format, but a limit given by the user survives in
            // either order: --output-split=1M before --output-format=wav stays 1,000,000.
            if (!split_set)
                p.output_split = p.output_format == output_wav ? wav_split_limit : UINT64_MAX;
        } else if ((v = option_value(a, "--output-rate="))) {
            char *end;
            unsigned long rate = strtoul(v, &end, 10);
            // Trailing text as in "44100Hz" stops at *end, a blank value reads as 0, and "-1"
            // wraps to a huge number above the bound. The bound also keeps the rate below 2^30,
            // which the 64-bit products of output_clock rely on.
            if (*end || rate == 0 || rate > 1000000000)
                report_fatal("Error: Bad rate '%s'\n", v);
            p.output_rate = (uint32_t)rate;
        } else if ((v = option_value(a, "--output-split="))) {
            p.output_split = parse_limit(v);
            split_set = true;
        } else if ((v = option_value(a, "--output-gain="))) {
            decibels += parse_double(v);
        } else if ((v = option_value(a, "--output-attenuation="))) {
            decibels -= parse_double(v);
        } else if ((v = option_value(a, "--output-filter="))) {
            // Appends to the one record, so several --output-filter= options build a single longer
            // filter.
            parse_filter(o.filter_record, v);
            o.have_filter = true;
        } else {
            // Printed before the help, since usage does not return.
            fprintf(stderr, "Error: Unknown option '%s'.\n", a);
            usage(argv[0]);
        }
    }
    if (!p.input_file)
        report_fatal("Error: --input-file is mandatory.\n");
    if (!o.target.name)
        report_fatal("Error: --output-file is mandatory.\n");
    // An explicit "unlimited" is UINT64_MAX and is refused here for WAV as well.
    if (p.output_format == output_wav && p.output_split > wav_split_limit)
        report_fatal("Error: Maximum allowed --output-split for WAV output is 500M.\n");
    // The default WAV limit passes, since split_set is false; should a second piece be needed
    // after all, open_next ends the process.
    if (is_standard_output(o.target.name) && split_set && p.output_split != UINT64_MAX)
        report_fatal("Error: Output to standard output can't be split.\n");
    o.target.input = p.input_file;
    // Before the first piece is created or truncated: an input that cannot
    // be read leaves every file as it was.
    prepare_dump(p.input_file);
    // Decibels of power: +10 dB is a factor of 10.
    p.gain = pow(10.0, decibels / 10.0);
}
