# The numeric core states exactly where it rounds to single or double
# precision; contraction into fused multiply-adds would change results.
function(quelo_numeric_core target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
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
