suite_test(common_test SOURCES common_test.cpp LIBS common)

# Programs of this build, as name=path arguments for the scripts below.
set(suite_programs)
foreach(program sonvert pixvert reelscan reelpack)
  list(APPEND suite_programs ${program}=$<TARGET_FILE:${program}>)
endforeach()

# The manual pages render without warnings and agree with the programs.
add_test(NAME suite_man_pages
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_man_pages.sh
          ${PROJECT_SOURCE_DIR}/docs ${suite_programs})
set_tests_properties(suite_man_pages PROPERTIES TIMEOUT 60)

# cmake --install into a staging folder installs exactly the programs and
# their pages; make uninstall removes them again.
add_test(NAME suite_install
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_install.sh ${CMAKE_COMMAND}
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${suite_programs})
set_tests_properties(suite_install PROPERTIES TIMEOUT 60)

# The README's way from a recording to a video, checked by ffprobe and sox.
add_test(NAME suite_pipeline
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_pipeline.sh
          $<TARGET_FILE:sonvert> $<TARGET_FILE:pixvert> $<TARGET_FILE:reelpack>)
set_tests_properties(suite_pipeline PROPERTIES TIMEOUT 120)

# The README's batch conversion of a folder with GNU parallel, on one machine
# and through the several-machines form with the local machine.
add_test(NAME suite_batch
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_batch.sh $<TARGET_FILE:sonvert>
          $<TARGET_FILE:make_pcm_demo> ${PROJECT_SOURCE_DIR}/tools/convert-dump)
set_tests_properties(suite_batch PROPERTIES TIMEOUT 120)

# sonvert's recipes of the README and its manual page: decibels in sox's and
# ffmpeg's terms, the filters' attenuation and DC blocking, piped output.
add_test(NAME suite_recipes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_recipes.sh $<TARGET_FILE:sonvert>
          $<TARGET_FILE:make_pcm_demo> $<TARGET_FILE:make_fm_demo>)
set_tests_properties(suite_recipes PROPERTIES TIMEOUT 120)
