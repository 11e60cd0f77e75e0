# pixvert: weights, resizer, frame list, clock, and the program end to end.
suite_test(weights_test SOURCES weights_test.cpp LIBS pixvert_core)
suite_test(resize_test SOURCES resize_test.cpp support/resize_plain.cpp LIBS pixvert_core frame_stream_builder)
suite_test(framelist_test SOURCES framelist_test.cpp LIBS pixvert_core)
suite_test(pixvert_clock_test SOURCES pixvert_clock_test.cpp LIBS pixvert_core)
suite_test(pixvert_test SOURCES pixvert_test.cpp LIBS pixvert_core frame_stream_builder PROGRAMS pixvert)
# Whether pixvert runs under an emulator, which cannot start within a
# small address-space limit.
target_compile_definitions(pixvert_test PRIVATE SUITE_EMULATED=$<BOOL:${CMAKE_CROSSCOMPILING}>)
# The example generators' command lines.
suite_test(examples_arguments_test SOURCES examples_arguments_test.cpp
  PROGRAMS make_pcm_demo make_fm_demo make_frames_demo)
