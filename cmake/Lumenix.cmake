# Shared build settings: warnings as errors in our own code, optional sanitizers.

set(LUMENIX_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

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
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} lumenix_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests find the trees through tests/support/test_paths.h.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
