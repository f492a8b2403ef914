# Sanitized builds: LeakSanitizer leaves out the leaks that system libraries
# keep until exit (lsan.supp beside this file), in every test and in the
# programs the tests start, which inherit the variable.
#
# g++ 12's sanitizer runtime reads the size of a dynamic TLS block that
# glibc 2.36 hands out (the TLS of a library loaded at run time, as GTK and
# WebKit load theirs) from a header that glibc no longer writes, and the leak
# check at exit then scans a made-up range and dies ("Tracer caught signal
# 11"). Those blocks are malloc'ed and reachable from the thread's static
# TLS, which is still scanned, so the check loses nothing without the
# runtime's own bookkeeping of them. (AddressSanitizer reads the runtime's
# common flags from LSAN_OPTIONS too.)
set(QUILLEX_TEST_PROPERTIES "")
if(QUILLEX_SANITIZE)
  set(QUILLEX_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=set:suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")
endif()

# quillex_module(<name> [DEPS targets...] [INCLUDE dirs...] [TEST_DEPS targets...]
#                [EXCLUDE regex])
#
# One library target per folder: every .cpp below the calling folder except
# main.cpp, *_test.cpp and *_itest.cpp. Unit tests (*_test.cpp) become one
# GoogleTest executable; tests that need a display or several processes
# (*_itest.cpp) become another, labelled `integration` and run one at a time.
# Both link the platform fakes (quillex_platform_testing); libraries never do.
function(quillex_module name)
  cmake_parse_arguments(QM "" "EXCLUDE" "DEPS;INCLUDE;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources "")
  set(test_sources "")
  set(itest_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME)
    if(QM_EXCLUDE AND src MATCHES "${QM_EXCLUDE}")
      continue()
    endif()
    if(base MATCHES "_itest\\.cpp$")
      list(APPEND itest_sources ${src})
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(base STREQUAL "main.cpp")
      # program entry points are added by the folder itself
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  # A program linked whole and static (one that sets QUILLEX_STATIC_PROGRAM,
  # as cli/ does for the tool) takes only our own libraries and the
  # header-only ones from here: it links no shared library, and a symbol it
  # would need from one fails its link.
  set(deps "")
  foreach(dep IN LISTS QM_DEPS ITEMS fmt::fmt)
    if(dep MATCHES "^(quillex_|\\$<|CLI11::)")
      list(APPEND deps "${dep}")
    else()
      list(APPEND deps "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUILLEX_STATIC_PROGRAM>>>:${dep}>")
    endif()
  endforeach()
  set(target quillex_${name})
  if(lib_sources)
    add_library(${target} STATIC ${lib_sources})
    target_include_directories(${target} PUBLIC ${QUILLEX_SOURCE_ROOT} ${QM_INCLUDE})
    target_link_libraries(${target} PUBLIC ${deps} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${QUILLEX_SOURCE_ROOT} ${QM_INCLUDE})
    target_link_libraries(${target} INTERFACE ${deps} Threads::Threads)
  endif()

  if(test_sources)
    add_executable(${target}_tests ${test_sources})
    target_link_libraries(${target}_tests PRIVATE ${target} ${QM_TEST_DEPS} quillex_platform_testing
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE QUILLEX_SOURCE_ROOT="${QUILLEX_SOURCE_ROOT}"
      QUILLEX_PROGRAM_DIR="${QUILLEX_PROGRAM_DIR}")
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS unit ENVIRONMENT "QUILLEX_BUILD_DIR=${CMAKE_BINARY_DIR}"
      ${QUILLEX_TEST_PROPERTIES})
  endif()
  if(itest_sources)
    add_executable(${target}_itests ${itest_sources})
    target_link_libraries(${target}_itests PRIVATE ${target} ${QM_TEST_DEPS} quillex_platform_testing
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_itests PRIVATE QUILLEX_SOURCE_ROOT="${QUILLEX_SOURCE_ROOT}"
      QUILLEX_BUILD_DIR="${CMAKE_BINARY_DIR}" QUILLEX_PROGRAM_DIR="${QUILLEX_PROGRAM_DIR}")
    add_test(NAME ${target}_itests COMMAND ${target}_itests)
    set_tests_properties(${target}_itests PROPERTIES LABELS integration RUN_SERIAL TRUE
      ENVIRONMENT "QUILLEX_BUILD_DIR=${CMAKE_BINARY_DIR}" ${QUILLEX_TEST_PROPERTIES})
  endif()
endfunction()

# Subfolders that hold a CMakeLists.txt, in name order.
function(quillex_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# One of the three programs: built into QUILLEX_PROGRAM_DIR beside the others.
function(quillex_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLEX_PROGRAM_DIR})
endfunction()
