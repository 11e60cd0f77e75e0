// sonvert: converts an audio dump into 16-bit stereo raw PCM or WAV.
#include "audio/audioconvert.h"
#include "audio/options.h"
#include "common/interrupt.h"

int main(int argc, char **argv)
{
    // An interrupt ends the conversion at the next block of frames, with the
    // current piece finished (see finish_if_interrupted).
    interrupt_watch();
    static options o;
    read_options(argc, argv, o);
    audioconvert(&o.parameters, o.have_filter ? &o.filter_record : nullptr);
    // A signal during the last block: the output is complete; the signal
    // still ends the run.
    if (interrupt_pending())
        interrupt_die();
    return 0;
}
