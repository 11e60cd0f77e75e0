# The PCM demo dump generator, for demo_audio.sh.
add_executable(make_pcm_demo make_pcm_demo.cpp)
target_link_libraries(make_pcm_demo PRIVATE common)
