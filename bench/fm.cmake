# The FM chip model, driven one frame at a time: bench_fm.sh runs it.
add_executable(fm_render fm_render.cpp)
target_link_libraries(fm_render PRIVATE opl common)
# The three scenes of bench_fm.sh as FM dumps.
add_executable(fm_make_dump fm_make_dump.cpp)
target_link_libraries(fm_make_dump PRIVATE fm_song)
