# Compiler settings shared by every target of the project, and the helpers that keep
# the CMake files of tests, benchmarks and fuzzers short.

add_library(zrv_warnings INTERFACE)
target_compile_options(zrv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${ZRV_WERROR}>:-Werror>)

if(ZRV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The values of ZRV_SIMD_LEVEL that name kernels of the target's instruction set,
# scalar first: the level runs below and in fuzz/ take each of them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set(ZRV_SIMD_LEVELS scalar sse2 avx2)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(ZRV_SIMD_LEVELS scalar neon)
else()
  set(ZRV_SIMD_LEVELS scalar)
endif()

# zrv_add_test(NAME SOURCES src... [INTERNAL])
# A GoogleTest program registered with CTest. Every test can load the built plug-in
# (ZRV_PLUGIN_PATH) into the stand-in host; INTERNAL also links the plug-in's own
# objects, for the units the boundary cannot reach, and reports the SIMD level its
# kernels run at (tests/support/simd_level_report.cpp).
function(zrv_add_test name)
  cmake_parse_arguments(ARG "INTERNAL" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zrv_test_support GTest::gtest_main zrv_warnings)
  if(ARG_INTERNAL)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/simd_level_report.cpp")
    target_link_libraries(${name} PRIVATE zrvstrings_core)
  endif()
  # A Windows build lists its tests when CTest runs them, under wine, so that
  # building needs no wine prefix.
  if(WIN32)
    set(discovery_mode PRE_TEST)
  else()
    set(discovery_mode POST_BUILD)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${discovery_mode}
    PROPERTIES LABELS unit)
endfunction()

# zrv_add_benchmark(NAME SOURCES src...)
function(zrv_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zrv_bench_support benchmark::benchmark_main zrv_warnings)
endfunction()

# zrv_add_fuzzer(NAME SOURCES src...)
# With ZRV_LIBFUZZER (clang) the target links libFuzzer; otherwise it gets a main()
# that replays the files named on its command line, so every target builds and can
# replay a corpus.
function(zrv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zrv_fuzz_support zrv_warnings)
  if(ZRV_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE zrv_fuzz_replay_main)
  endif()
endfunction()

# zrv_add_level_runs(TEST...)
# Runs each GoogleTest program once more per level of ZRV_SIMD_LEVELS, with
# ZRV_SIMD_LEVEL capping the plug-in's kernels, so the portable loops and the
# narrower kernels are tested on a machine that would otherwise always take its
# widest ones. The plain runs cover the machine's own level (AVX-512 where it has it).
function(zrv_add_level_runs)
  foreach(test ${ARGN})
    foreach(level ${ZRV_SIMD_LEVELS})
      add_test(NAME ${test}.level_${level} COMMAND ${test})
      set_tests_properties(${test}.level_${level} PROPERTIES
        ENVIRONMENT "ZRV_SIMD_LEVEL=${level}" LABELS "unit;simd")
    endforeach()
  endforeach()
endfunction()
