// sonvert: converts an audio dump into 16-bit stereo raw PCM or WAV.
#include "audio/audioconvert.h"
#include "audio/options.h"

int main(int argc, char **argv)
{
    static options o;
    read_options(argc, argv, o);
    audioconvert(&o.parameters, o.have_filter ? &o.filter_record : nullptr);
    return 0;
}
