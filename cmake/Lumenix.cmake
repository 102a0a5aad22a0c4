# Shared build settings: warnings as errors in our own code, optional sanitizers.

set(LUMENIX_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
# Sources quiet GCC-only warnings by name, which clang (the fuzz builds) does not know.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND LUMENIX_WARNINGS -Wno-unknown-warning-option)
endif()

# GCC's flow analysis reports false "maybe uninitialized" warnings inside Boost headers
# once sanitizer instrumentation is on; the plain build keeps the warning.
if(NOT LUMENIX_SANITIZE STREQUAL "")
  list(APPEND LUMENIX_WARNINGS -Wno-maybe-uninitialized)
endif()

if(LUMENIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMENIX_SANITIZE STREQUAL "thread")
  # GCC warns that it cannot instrument atomic_thread_fence, which Boost.Asio's headers use.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMENIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMENIX_SANITIZE must be empty, address or thread")
endif()

# A fuzz build instruments every library for coverage and with ASan + UBSan; only the fuzz
# targets link the libFuzzer driver.
if(LUMENIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMENIX_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# lumenix_fuzz_target(<name> DEPS <targets...>)
# The libFuzzer program fuzz_<name> from fuzz_<name>.cpp in the calling folder.
function(lumenix_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT LUMENIX_FUZZ)
    return()
  endif()
  # The fuzzed code needs no resources: the stub keeps the fuzz build free of the table.
  add_executable(fuzz_${name} fuzz_${name}.cpp ${PROJECT_SOURCE_DIR}/tools/skin/resource_stub.cpp)
  target_compile_options(fuzz_${name} PRIVATE ${LUMENIX_WARNINGS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  set_target_properties(fuzz_${name} PROPERTIES LUMENIX_WITHOUT_RESOURCES ON)
endfunction()

# lumenix_library(<target> [DIR <folder>] [DEPS <targets...>])
# A static library of every .cpp directly inside the folder (default: the calling folder).
function(lumenix_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${LUMENIX_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# lumenix_test(<target> DIRS <folders...> [DEPS <targets...>])
# One GoogleTest executable per subsystem, registered with CTest test by test.
function(lumenix_test target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${LUMENIX_WARNINGS})
  # main comes from lumenix_test_support (tests/support/test_main.cpp): GoogleTest's, plus a report
  # of the running test and the stack when the program dies of a fault signal; the exported
  # symbols give that stack its function names.
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} lumenix_test_support GTest::gtest GTest::gmock)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  # Tests find the trees through tests/support/test_paths.h. Their environment (TMPDIR, HOME)
  # is set in tests/CMakeLists.txt for every test at once.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${target}
                       FIXTURES_REQUIRED lumenix_temp_folder)
  set_property(GLOBAL APPEND PROPERTY LUMENIX_TEST_TARGETS ${target})
endfunction()
