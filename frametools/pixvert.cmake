# pixvert: the export driver over the resampling weights and the resizer.
# Its install rule lives with the manual pages in docs/.
add_library(pixvert_core STATIC
  weights.cpp
  resize.cpp
  framelist.cpp
  framegap.cpp
  pixvert_dump.cpp
  pixvert_memory.cpp
)
target_include_directories(pixvert_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pixvert_core PUBLIC framestream common)
if(SUITE_X86_PATHS)
  target_sources(pixvert_core PRIVATE resize_avx2.cpp)
endif()
target_compile_definitions(pixvert_core PUBLIC SUITE_X86_PATHS=$<BOOL:${SUITE_X86_PATHS}>)

add_executable(pixvert pixvert.cpp)
target_link_libraries(pixvert PRIVATE pixvert_core)
