# Faults end to end through the built programs, the largest frames, and
# sizes and times at their limits.
add_executable(robustness_peak robustness_peak.cpp)
add_library(robustness_support STATIC robustness_support.cpp)
target_link_libraries(robustness_support PUBLIC test_support)
suite_program_path(peak_path robustness_peak)
target_compile_definitions(robustness_support PRIVATE ROBUSTNESS_PEAK_PATH="${peak_path}")
add_dependencies(robustness_support robustness_peak)

# The 30000 x 30000 frame: reelscan needs 1 GiB of available memory,
# pixvert 6 GiB (each skips below that, saying so).
suite_test(robustness_sizes_test SOURCES robustness_sizes_test.cpp
  LIBS robustness_support pixvert_core frame_stream_builder ZLIB::ZLIB
  PROGRAMS reelscan pixvert
  BIGMEM "robustness_sizes.*_30000_by_30000_*")
suite_test(robustness_files_test SOURCES robustness_files_test.cpp
  LIBS dump_builder frame_stream_builder
  PROGRAMS sonvert pixvert reelscan reelpack)
suite_test(robustness_fm_test SOURCES robustness_fm_test.cpp LIBS dump_builder PROGRAMS sonvert)
suite_test(robustness_limits_test SOURCES robustness_limits_test.cpp
  LIBS audioconvert framestream frame_stream_builder PROGRAMS pixvert)
suite_test(robustness_kept_files_test SOURCES robustness_kept_files_test.cpp
  LIBS dump_builder frame_stream_builder PROGRAMS sonvert pixvert reelpack)
suite_test(robustness_command_line_test SOURCES robustness_command_line_test.cpp
  LIBS dump_builder frame_stream_builder PROGRAMS sonvert pixvert reelscan reelpack)
target_compile_definitions(robustness_command_line_test PRIVATE SUITE_VERSION="${PROJECT_VERSION}")
suite_test(robustness_interrupt_test SOURCES robustness_interrupt_test.cpp
  LIBS dump_builder frame_stream_builder PROGRAMS sonvert sonscan pixvert reelscan reelpack)
