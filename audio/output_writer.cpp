/*
 * Passes full blocks to the current piece's stream and changes pieces only between blocks, so
 * piece_frames leaves out the frames still in the block until flush or finish writes them.
 */
#include "audio/output_writer.h"

#include "audio/output_pieces.h"
#include "common/report.h"

static FILE *open_piece(converter_parameters *parameters)
{
    FILE *stream = parameters->open_output(parameters->output_context);
    if (!stream)
        report_fatal("Error: Can't open output file.\n");
    if (parameters->output_format == output_wav)
        write_wav_header(parameters, stream, unknown_frames);
    return stream;
}

static void write_block(const unsigned char *block, size_t frames, FILE *stream)
{
    if (fwrite(block, frame_bytes, frames, stream) != frames)
        report_fatal("Error: Can't write to output file.\n");
}

output_writer::output_writer(converter_parameters *p) : parameters(p), stream(open_piece(p)) {}

void output_writer::flush()
{
    // Writes block_frames whatever `frames` says, so the block must be full.
    write_block(block, block_frames, stream);
    frames = 0;
    piece_frames += block_frames;
    finish_if_interrupted(parameters, stream, piece_frames);
    // With a limit of 1024 the first block leaves 1024 > 1024 false, so the piece ends after the
    // second, at 2048 frames.
    if (piece_frames > parameters->output_split) {
        finish_output_file(parameters, stream, piece_frames);
        stream = open_piece(parameters);
        piece_frames = 0;
    }
}

void output_writer::finish()
{
    write_block(block, frames, stream);
    finish_output_file(parameters, stream, piece_frames + frames);
}
