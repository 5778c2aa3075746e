# The numeric core states exactly where it rounds to single or double
# precision; contraction into fused multiply-adds would change results.
function(quelo_numeric_core target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

# quelo_library(NAME SOURCES a.cpp b.cpp [DEPS lib...] [PRIVATE_DEPS lib...])
# The static library quelo_NAME and its alias quelo::NAME, which other
# folders link. Headers are included from the tree's root ("dsp/x.h"), for
# the library and for everything that links it; DEPS are linked publicly
# (their headers appear in this library's), PRIVATE_DEPS privately.
function(quelo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(quelo_${name} STATIC ${ARG_SOURCES})
  add_library(quelo::${name} ALIAS quelo_${name})
  target_include_directories(quelo_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(quelo_${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(quelo_${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# quelo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS label...])
# Labels select tests with ctest -L, and target quelo_tests_<label> builds
# just the executables of a label (./dev test builds and runs label
# "concurrency" under the thread sanitizer).
function(quelo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(properties)
  if(ARG_LABELS)
    set(properties PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  foreach(label ${ARG_LABELS})
    if(NOT TARGET quelo_tests_${label})
      add_custom_target(quelo_tests_${label})
    endif()
    add_dependencies(quelo_tests_${label} ${name})
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${PROJECT_BINARY_DIR} ${properties})
endfunction()
