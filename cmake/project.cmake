# Shared helpers for every target of the project.
include(GoogleTest)
find_package(PkgConfig REQUIRED)

set(PROJECT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
if(SANITIZE OR FUZZ)
  add_compile_options(${PROJECT_SANITIZER_FLAGS})
  add_link_options(${PROJECT_SANITIZER_FLAGS})
endif()
if(FUZZ)
  # Everything linked into a fuzz target carries coverage instrumentation. The same objects
  # also link into plain executables (the unit tests of the combined sanitizer build).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings every target is held to.
function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # The fuzz build uses another compiler whose extra warnings must not break it.
  if(NOT FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 reports out-of-bounds copies inside inlined std::vector/std::string code, and unset
  # members of std::optional/std::expected, that cannot happen (known false positives of that
  # release); they stay visible as warnings but do not fail the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow
                                             -Wno-error=stringop-overread -Wno-error=restrict
                                             -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# project_library(<name> [HEADER_ONLY] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Public headers live in include/<name>/, sources in src/.
function(project_library name)
  cmake_parse_arguments(ARG "HEADER_ONLY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_HEADER_ONLY)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  project_warnings(${name})
endfunction()

# project_test(<name> LABEL unit|gpu|window SOURCES ... [DEPS ...])
# One GoogleTest executable; its cases are registered with CTest under the label.
# UNIT_ONLY keeps only the unit-labelled ones; a FUZZ build has none unless UNIT_ONLY is also set,
# which gives the one instrumented build that runs both the unit tests and the fuzz targets.
function(project_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "project_test(${name}) needs a LABEL")
  endif()
  if((FUZZ AND NOT UNIT_ONLY) OR (UNIT_ONLY AND NOT ARG_LABEL STREQUAL "unit"))
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  project_warnings(${name})
  # Under the sanitizers the libraries keep their optimisation, but a test's own code, which is
  # most of what that build compiles and little of what it runs, is not optimised at all: on
  # two cores that is minutes of the suite.
  if(SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(ARG_LABEL STREQUAL "window")
    # A runtime directory of its own, as a desktop session gives its programs: the one of the
    # shell the tests run from may be missing, shared or someone else's.
    set(runtime_dir "${CMAKE_BINARY_DIR}/runtime/${name}")
    file(MAKE_DIRECTORY "${runtime_dir}")
    file(CHMOD "${runtime_dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL}
                         ENVIRONMENT "XDG_RUNTIME_DIR=${runtime_dir}" DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
  # The sanitizer stage runs each unit binary whole, in the directory CTest would use: one
  # instrumented process per binary instead of one per case.
  if(ARG_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY PROJECT_UNIT_TESTS
                 "${CMAKE_CURRENT_BINARY_DIR}|$<TARGET_FILE:${name}>")
  endif()
endfunction()

# project_bench(<name> SOURCES ... [DEPS ...]): a benchmark run by hand.
function(project_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT BUILD_BENCH OR UNIT_ONLY OR FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bench-timing)
  target_compile_options(${name} PRIVATE -O2)
  project_warnings(${name})
endfunction()

# project_fuzz(<name> SOURCES ... [DEPS ...] CORPUS <dir>): a libFuzzer target,
# built only in the FUZZ configuration (clang).
function(project_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  project_warnings(${name})
endfunction()

find_package(GTest REQUIRED)
