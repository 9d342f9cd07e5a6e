option(TALVO_WERROR "Treat compiler warnings as errors (scripts/test turns it on)" OFF)

# Common settings for every target of the project.
function(talvo_settings target)
  if(TALVO_WERROR)
    # The optimizer's flow warnings of g++ 12 fire falsely inside the standard library at -O2/-O3
    # (vector inserts, string copies); they stay warnings.
    target_compile_options(${target} PRIVATE -Werror
      $<$<CXX_COMPILER_ID:GNU>:-Wno-error=array-bounds -Wno-error=restrict -Wno-error=stringop-overflow
                               -Wno-error=stringop-overread -Wno-error=maybe-uninitialized>)
  endif()
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>
    # Calculations must give the same results on every machine: no fused multiply-add.
    -ffp-contract=off)
  if(TALVO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# talvo_test(NAME SOURCES... LIBS libs...) registers one GoogleTest executable with CTest.
function(talvo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  talvo_settings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
