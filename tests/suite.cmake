suite_test(common_test SOURCES common_test.cpp LIBS common)

# Programs of this build, as name=path arguments for the scripts below:
# the built files, and the paths that start them (run_<program>, from
# suite_program_path).
set(suite_programs)
set(suite_started)
foreach(program sonvert sonscan pixvert reelscan reelpack make_pcm_demo make_fm_demo)
  suite_program_path(run_${program} ${program})
endforeach()
foreach(program sonvert sonscan pixvert reelscan reelpack)
  list(APPEND suite_programs ${program}=$<TARGET_FILE:${program}>)
  list(APPEND suite_started ${program}=${run_${program}})
endforeach()

# The manual pages render without warnings and agree with the programs.
add_test(NAME suite_man_pages
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_man_pages.sh
          ${PROJECT_SOURCE_DIR}/docs ${suite_started})
set_tests_properties(suite_man_pages PROPERTIES TIMEOUT 60)

# make install, under a prefix and staged with DESTDIR, installs exactly the
# stripped programs, their pages, the library and the licence; make
# uninstall removes the staged files and nothing else.
add_test(NAME suite_install
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_install.sh
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_LIBDIR}
          ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_DOCDIR} ${PROJECT_VERSION} $<CONFIG>
          ${CMAKE_STRIP} ${CMAKE_INSTALL_DATADIR} ${suite_programs})

# The recorder example builds against a staged installation through
# pkg-config and find_package, and writes a stream that reelscan lists.
if(SUITE_SANITIZE)
  set(suite_library_flags "-fsanitize=address,undefined")
else()
  set(suite_library_flags "")
endif()
# A static link names ISA-L (-lisal), and a link to the shared library
# needs the ISA-L it loads; where the linker does not look for it by itself
# (the cross build's unpacked packages), the flags say where.
get_filename_component(suite_isal_dir ${ISAL_LIBRARY} DIRECTORY)
if(NOT suite_isal_dir IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  string(APPEND suite_library_flags " -L${suite_isal_dir} -Wl,-rpath-link,${suite_isal_dir}")
endif()
add_test(NAME suite_library
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_library.sh ${CMAKE_COMMAND}
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_LIBDIR} ${run_reelscan}
          ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} "${suite_library_flags}")
# Both install into the build's manifest: one at a time. They start what
# they installed or built through SUITE_EMULATOR.
set_tests_properties(suite_install suite_library PROPERTIES TIMEOUT 120 RESOURCE_LOCK install_manifest
  ENVIRONMENT "${suite_emulator_env}")

# The README's way from a recording to a video, checked by ffprobe and sox.
add_test(NAME suite_pipeline
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_pipeline.sh
          ${run_sonvert} ${run_pixvert} ${run_reelpack})
set_tests_properties(suite_pipeline PROPERTIES TIMEOUT 120)

# tools/encode-recording from a recording to a video with the real ffmpeg:
# the defaults by suffix, ffmpeg's options, what ffprobe finds, the
# refusals, failing programs and interrupts.
add_test(NAME suite_encode
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_encode.sh ${PROJECT_SOURCE_DIR}/tools/encode-recording
          ${run_sonvert} ${run_pixvert} ${run_reelscan} ${run_reelpack})
set_tests_properties(suite_encode PROPERTIES TIMEOUT 120)

# The README's batch conversion of a folder with GNU parallel, on one machine
# and through the several-machines form with the local machine.
add_test(NAME suite_batch
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_batch.sh ${run_sonvert}
          ${run_make_pcm_demo} ${PROJECT_SOURCE_DIR}/tools/convert-dump)
set_tests_properties(suite_batch PROPERTIES TIMEOUT 120)

# sonvert's recipes of the README and its manual page: decibels in sox's and
# ffmpeg's terms, the filters' attenuation and DC blocking, piped output;
# then every shell recipe of the README, in order, in a fresh folder.
add_test(NAME suite_recipes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/suite_recipes.sh ${run_sonvert}
          ${run_make_pcm_demo} ${run_make_fm_demo} ${run_pixvert} ${run_reelscan} ${run_reelpack}
          ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools)
set_tests_properties(suite_recipes PROPERTIES TIMEOUT 120)

# The bash completion offers the options, values and file names it should.
add_test(NAME suite_completion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/suite_completion.sh ${PROJECT_SOURCE_DIR}/docs/completion.bash)
set_tests_properties(suite_completion PROPERTIES TIMEOUT 60)
