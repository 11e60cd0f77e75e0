# The moving picture that the demo packs into a frame stream.
add_executable(make_frames_demo make_frames_demo.cpp)
