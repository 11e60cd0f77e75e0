# pixvert's benchmark (bench_pixvert.sh): resize_frame alone on both paths.
add_executable(pixvert_resize pixvert_resize.cpp)
target_link_libraries(pixvert_resize PRIVATE pixvert_core)
