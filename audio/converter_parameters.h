// The two records the command line hands to the conversion engine.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Opens the next output piece; null means failure.
typedef FILE *(*open_output_function)(void *context);

struct converter_parameters {
    void *output_context = nullptr;  // handed unchanged to open_output
    FILE *input_file = nullptr;      // the audio dump, opened "rb"
    open_output_function open_output = nullptr;
    uint32_t input_format = 0;           // 0 pcm, 1 fm
    uint32_t output_format = 0;          // 0 raw, 1 wav
    uint32_t output_rate = 44100;        // 1 to 1000000000
    uint64_t output_split = UINT64_MAX;  // frames; all ones is unlimited
    double gain = 1.0;                   // linear factor after filtering
};

enum : uint32_t { input_pcm = 0, input_fm = 1 };
enum : uint32_t { output_raw = 0, output_wav = 1 };

// An FIR/IIR filter as written on the command line.
struct filter {
    uint32_t delay = 0;               // position of a0 in numerator
    std::vector<double> numerator;    // element i is a[i - delay]
    std::vector<double> denominator;  // b0, b1, b2, ...
};
