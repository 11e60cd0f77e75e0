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

# The accelerated render against the reference renderer on a table of
# scenes.
suite_test(fm_scene_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_scene_test.cpp
  LIBS opl)
