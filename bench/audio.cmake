# Input generator for bench_audio.sh: the ten-minute PCM dump, and raw
# stereo of the same duration for the peer tools.
add_executable(audio_make_dump audio_make_dump.cpp)
