# The one fixture builder for audio dumps, for every audio and FM test.
add_library(dump_builder STATIC support/dump_builder.cpp)
target_include_directories(dump_builder PUBLIC ${PROJECT_SOURCE_DIR})
# The plain PCM conversion the engine's paths are held against.
add_library(pcm_reference STATIC support/pcm_reference.cpp)
target_include_directories(pcm_reference PUBLIC ${PROJECT_SOURCE_DIR})

suite_test(audio_parse_test SOURCES audio_parse_test.cpp LIBS audioconvert)
suite_test(audio_output_test SOURCES audio_output_test.cpp LIBS audioconvert)
suite_test(audio_filter_test SOURCES audio_filter_test.cpp LIBS audioconvert)
suite_test(audio_clock_test SOURCES audio_clock_test.cpp LIBS audioconvert)
suite_test(audio_engine_test SOURCES audio_engine_test.cpp LIBS audioconvert dump_builder
  pcm_reference)
suite_test(audio_sonvert_test SOURCES audio_sonvert_test.cpp LIBS dump_builder PROGRAMS sonvert)
suite_test(audio_sonscan_test SOURCES audio_sonscan_test.cpp LIBS audioconvert dump_builder
  PROGRAMS sonscan sonvert)
