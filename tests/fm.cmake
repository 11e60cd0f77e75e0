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

# The sanitizer build runs the FM tests once more in check mode
# (MEDIADUMP_FM=check): every frame that an accelerated chip makes, in the
# tests and in the sonvert they start, is compared with the reference.
if(SUITE_SANITIZE)
  foreach(t fm_test fm_scene_test fm_sonvert_test)
    gtest_discover_tests(${t} TEST_PREFIX "check." DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT MEDIADUMP_FM=check)
  endforeach()
endif()
