suite_test(common_test SOURCES common_test.cpp LIBS common)
