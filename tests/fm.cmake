# The FM chip model and the FM input of sonvert.
suite_test(fm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fm_tables_test.cpp
  LIBS opl)
