# reelscan lists the frames of a frame stream; reelpack makes one from raw
# RGBx frames.
add_executable(reelscan reelscan.cpp)
target_link_libraries(reelscan PRIVATE framestream)
install(TARGETS reelscan)
