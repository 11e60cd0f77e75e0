# pixvert: weights, resizer, frame list, clock, and the program end to end.
suite_test(weights_test SOURCES weights_test.cpp LIBS pixvert_core)
