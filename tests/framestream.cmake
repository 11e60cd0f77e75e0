# The one fixture builder for frame streams, shared by every test that
# needs a frame stream file (the reader, reelscan, reelpack, pixvert).
add_library(frame_stream_builder STATIC support/frame_stream_builder.cpp)
target_include_directories(frame_stream_builder PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(frame_stream_builder PUBLIC ZLIB::ZLIB)

# Today's reader as the reference the library's reader is compared with.
add_library(reference_frame_reader STATIC support/reference_frame_reader.cpp)
target_include_directories(reference_frame_reader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(reference_frame_reader PUBLIC framestream ZLIB::ZLIB)

# Both readers' outcomes on a file, compared as gtest expectations.
add_library(reader_outcome STATIC support/reader_outcome.cpp)
target_include_directories(reader_outcome PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(reader_outcome PUBLIC reference_frame_reader framestream GTest::gtest)

suite_test(framestream_test
  SOURCES framestream_block_header_test.cpp framestream_frame_test.cpp framestream_reader_test.cpp
    framestream_writer_test.cpp
  LIBS framestream frame_stream_builder)

suite_test(framestream_reference_test
  SOURCES framestream_reference_test.cpp
  LIBS framestream reader_outcome frame_stream_builder)
suite_test(framestream_large_damage_test
  SOURCES framestream_large_damage_test.cpp
  LIBS framestream reader_outcome frame_stream_builder)
# The same comparisons with MEDIADUMP_INFLATE=zlib, the reader without its
# fast decoder: both ways give the reference's frames and messages.
if(NOT CMAKE_CROSSCOMPILING)
  foreach(t framestream_reference_test framestream_large_damage_test)
    gtest_discover_tests(${t} TEST_PREFIX "zlib." DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT MEDIADUMP_INFLATE=zlib)
  endforeach()
endif()

suite_test(reelscan_test SOURCES reelscan_test.cpp LIBS frame_stream_builder PROGRAMS reelscan)
suite_test(reelpack_test SOURCES reelpack_test.cpp LIBS frame_stream_builder PROGRAMS reelpack)
# Whether reelscan runs under an emulator, which cannot start within a
# small address-space limit.
target_compile_definitions(reelscan_test PRIVATE SUITE_EMULATED=$<BOOL:${CMAKE_CROSSCOMPILING}>)

# ISA-L reaches this test through the frame stream library's link line
# alone; only its header is named here.
suite_test(framestream_isal_test SOURCES framestream_isal_test.cpp LIBS framestream ZLIB::ZLIB)
target_include_directories(framestream_isal_test PRIVATE ${ISAL_INCLUDE_DIR})
