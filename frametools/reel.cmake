# reelscan lists the frames of a frame stream; reelpack makes one from raw
# RGBx frames. Install rules live with the manual pages in docs/.
add_executable(reelscan reelscan.cpp)
target_link_libraries(reelscan PRIVATE framestream common)

add_executable(reelpack reelpack.cpp)
target_link_libraries(reelpack PRIVATE framestream common)
