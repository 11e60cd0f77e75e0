# pixvert: the export driver over the resampling weights and the resizer.
add_library(pixvert_core STATIC
  weights.cpp
  resize.cpp
  resize_avx2.cpp
  pixvert_memory.cpp
)
target_include_directories(pixvert_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pixvert_core PUBLIC framestream common)
