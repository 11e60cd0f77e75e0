# The FM tune that the demo renders with sonvert.
add_executable(make_fm_demo make_fm_demo.cpp)
target_link_libraries(make_fm_demo PRIVATE common)
