// The conversion engine: the whole audio dump into output pieces.
#pragma once
#include "audio/converter_parameters.h"

// Converts everything; returns only on success. `f` may be null (no filter).
// Closes the input stream and reports the clipping count at the end.
void audioconvert(converter_parameters *parameters, const filter *f);
