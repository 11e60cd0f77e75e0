# The FM chip model and the FM input of sonvert.
suite_test(fm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fm_tables_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fm_envelope_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fm_register_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fm_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fm_golden_test.cpp
  LIBS opl)

# The FM input of sonvert: called directly, and the built program on dumps.
suite_test(fm_sonvert_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fm_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fm_sonvert_test.cpp
  LIBS audioconvert dump_builder
  PROGRAMS sonvert make_fm_demo)

# The plain renderer, one operator at a time: what the render loop is
# compared with, here and in the FM fuzz target.
add_library(fm_plain STATIC ${CMAKE_CURRENT_LIST_DIR}/support/fm_plain.cpp)
target_include_directories(fm_plain PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fm_plain PUBLIC opl)

# The render loop against the plain renderer on a table of scenes.
suite_test(fm_scene_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_scene_test.cpp
  LIBS fm_plain)
