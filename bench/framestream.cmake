# The frame stream benchmark (bench_framestream.sh): a plain inflate as the
# baseline, ISA-L's inflate beside it, a reader of every frame, and a timer.
# ISA-L is found with the frame stream library (framestream/CMakeLists.txt).
add_executable(inflate_plain inflate_plain.cpp)
target_link_libraries(inflate_plain PRIVATE ZLIB::ZLIB)
add_executable(inflate_isal inflate_isal.cpp)
target_include_directories(inflate_isal PRIVATE ${ISAL_INCLUDE_DIR})
target_link_libraries(inflate_isal PRIVATE ${ISAL_LIBRARY})
add_executable(read_frames read_frames.cpp)
target_link_libraries(read_frames PRIVATE framestream)
add_executable(time_best time_best.cpp)
# A frame stamped like a wall clock, behind hundreds of millions of advance
# records: written by the writer and by a plain deflate.
add_executable(wall_clock_stream wall_clock_stream.cpp)
target_link_libraries(wall_clock_stream PRIVATE framestream ZLIB::ZLIB)
# How ISA-L's inflate and zlib's differ on damaged streams.
add_executable(inflate_census inflate_census.cpp)
target_include_directories(inflate_census PRIVATE ${ISAL_INCLUDE_DIR})
target_link_libraries(inflate_census PRIVATE ${ISAL_LIBRARY} ZLIB::ZLIB)
