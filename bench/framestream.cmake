# The frame stream benchmark (bench_framestream.sh): a plain inflate as the
# baseline, a reader of every frame, and a timer.
add_executable(inflate_plain inflate_plain.cpp)
target_link_libraries(inflate_plain PRIVATE ZLIB::ZLIB)
add_executable(read_frames read_frames.cpp)
target_link_libraries(read_frames PRIVATE framestream)
add_executable(time_best time_best.cpp)
