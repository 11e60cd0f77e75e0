# Input generator for bench_audio.sh: the ten-minute PCM dumps (an exact
# and a jittered recorder clock), and raw stereo of the same duration for
# the peer tools; and the floor each conversion is measured against.
add_executable(audio_make_dump audio_make_dump.cpp)
add_executable(audio_floor audio_floor.cpp)
