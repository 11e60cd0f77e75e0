# FM tunes as dumps: the demo's, and the benchmark's scenes (bench/).
add_library(fm_song STATIC fm_song.cpp)
target_include_directories(fm_song PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fm_song PUBLIC common)
# The FM tune that the demo renders with sonvert.
add_executable(make_fm_demo make_fm_demo.cpp)
target_link_libraries(make_fm_demo PRIVATE fm_song)
