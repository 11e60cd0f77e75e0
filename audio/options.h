// sonvert's command line.
#pragma once
#include "audio/converter_parameters.h"
#include "audio/output_pieces.h"

// Everything the command line decides.
struct options {
    converter_parameters parameters;
    output_target target;  // what parameters.output_context points at
    filter filter_record;
    bool have_filter = false;
};

// Writes the help text and ends the process with status 1.
[[noreturn]] void usage(const char *program_name);

// Parses argv into `o`, opening the input at once; ends the process with
// the message of the first error. Leaves `o` ready for audioconvert.
void read_options(int argc, char **argv, options &o);
