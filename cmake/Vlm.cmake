# The camera files the tests read, kept in the repository (tests/data/README.md).
set(VLM_TESTDATA_DIR ${PROJECT_SOURCE_DIR}/tests/data)

# vlm_discover_tests(<target> <timeout> [lock]): every GoogleTest case of a test program is a CTest test with that
# limit, run from the build folder on Qt's offscreen platform. The properties must stay free of lists: discovery
# flattens them, so a second ENVIRONMENT entry turned into a bogus property and took TIMEOUT's place (ctest then
# applied its default). The tests find the test data and the programs from the source and build folders. The
# limit is the test's first cost too, so on a fresh tree the programs that may run longest start first rather
# than last on a machine with few cores.
# A third argument names a lock: the tests of programs holding the same one never run at the same time (those that
# render jumps through the real services would each take several times as long beside another on two cores).
# Sanitized programs are slower: in a build with -fsanitize (the asan preset) every declared limit is
# VLM_SANITIZER_TIMEOUT_FACTOR times its own, and the dev limits stay as they are.
set(VLM_SANITIZER_TIMEOUT_FACTOR 3 CACHE STRING "Test limits of a sanitized build, as a multiple of the declared ones")
function(vlm_discover_tests target timeout)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    math(EXPR timeout "${timeout} * ${VLM_SANITIZER_TIMEOUT_FACTOR}")
  endif()
  set(lock "")
  if(ARGC GREATER 2)
    set(lock RESOURCE_LOCK ${ARGV2})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    # Listing a program's tests can take seconds on a loaded machine; the default of 5 s fails the run.
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout} COST ${timeout} ${lock})
  set_property(GLOBAL APPEND PROPERTY VLM_DECLARED_TEST_LIMITS "${target}=${timeout}")
  set_property(GLOBAL APPEND PROPERTY VLM_TEST_PROGRAMS ${target})
endfunction()

# VLM_PCH: the units of a Debug build share two precompiled headers, one of the headers nearly every unit parses
# (cmake/pch/Common.h) and one that adds the test framework's (cmake/pch/Tests.h), each compiled once. On two cores
# most of a clean build was every unit parsing Qt's, the JSON library's and the coroutine library's headers again.
# A unit whose flags differ from the header's (another optimisation level, no -fPIC) is told so by -Winvalid-pch and
# parses the headers itself. Off by default in optimised builds, whose flags vary more and which users build once.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(vlm_pch_default ON)
else()
  set(vlm_pch_default OFF)
endif()
option(VLM_PCH "Share precompiled headers between the libraries and between the test programs" ${vlm_pch_default})
# What each shared header is made with; a unit that takes it links the same, so it sees the same macros (a header
# is refused where a macro it was made with, such as FMT_SHARED, is missing) and could parse the headers itself.
set(VLM_PCH_LIBS Qt6::Core QCoro6::Core fmt::fmt nlohmann_json::nlohmann_json)
set(VLM_TEST_PCH_LIBS ${VLM_PCH_LIBS} GTest::gtest GTest::gmock)
# vlm_pch_owner(<target> <name>): the target that compiles cmake/pch/<name>.h once, with the libraries given.
function(vlm_pch_owner target name)
  add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/${name}.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${name}.h>)
endfunction()
if(VLM_PCH)
  vlm_pch_owner(VlmPch Common ${VLM_PCH_LIBS})
  if(VLM_BUILD_TESTS)
    vlm_pch_owner(VlmTestPch Tests ${VLM_TEST_PCH_LIBS})
  endif()
endif()

# VLM_UNITY: a Debug build compiles each library's sources eight to a unit too, as the test programs are (a shared
# header still leaves each unit compiling the templates it uses again: TYHelpers' 38 files took 102 processor-seconds
# alone and 26 in batches). vlm_unity_groups() keeps apart the sources that would change each other in one unit
# (cmake/unity_groups.py).
option(VLM_UNITY "Compile each library's sources in batches of one unit" ${vlm_pch_default})

# vlm_use_pch(<target> LIBRARY|TESTS): the target's units take the shared header of that kind.
function(vlm_use_pch target kind)
  if(NOT VLM_PCH)
    return()
  endif()
  # Static libraries without Qt are compiled without -fPIC otherwise, which neither shared header matches.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(kind STREQUAL "TESTS")
    target_link_libraries(${target} PRIVATE ${VLM_TEST_PCH_LIBS})
    target_precompile_headers(${target} REUSE_FROM VlmTestPch)
  else()
    target_link_libraries(${target} PRIVATE ${VLM_PCH_LIBS})
    target_precompile_headers(${target} REUSE_FROM VlmPch)
  endif()
endfunction()

# vlm_test_build(<target>): a test program's sources are compiled a few at a time in one unit, so the test
# framework's, Qt's and the JSON library's headers are parsed once per batch rather than once per file; on a
# two-core machine the test programs' header parsing was most of the build. vlm_unity_groups() says which of them
# may share a unit.
function(vlm_test_build target)
  vlm_use_pch(${target} TESTS)
  if(VLM_UNITY_TESTS)
    vlm_unity_target(${target})
  endif()
endfunction()

# vlm_unity_target(<target>): the target's sources are compiled in the groups vlm_unity_groups() gives them.
# GCC's -Wsubobject-linkage warns of a type outside the main file that holds one of an anonymous namespace (or a
# coroutine frame): in a header, each unit including it would define it differently. A unit's sources are included
# into it, though, and each into that one unit only, so for them the warning's premise is false; it is silenced in
# the generated units alone (a source compiled on its own still has it, and so does a build without batches).
set(VLM_UNITY_PREAMBLE [=[
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
]=])
function(vlm_unity_target target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
                                             UNITY_BUILD_CODE_BEFORE_INCLUDE "${VLM_UNITY_PREAMBLE}")
  set_property(GLOBAL APPEND PROPERTY VLM_UNITY_TARGETS ${target})
endfunction()

# vlm_package(<target> [DEPS libs...] [TEST_DEPS libs...] [TEST_TIMEOUT seconds])
# A package is the folder it is called from: every .cpp/.h beside this CMakeLists.txt is the library,
# every tests/*.cpp one test program <target>Tests. Headers are included as "Folder/Thing.h" from the
# project root, so Platform/Media/MediaTime.h is "Platform/Media/MediaTime.h".
function(vlm_package name)
  cmake_parse_arguments(P "" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT P_TEST_TIMEOUT)
    set(P_TEST_TIMEOUT 300)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  vlm_use_pch(${name} LIBRARY)
  if(VLM_UNITY)
    vlm_unity_target(${name})
  endif()
  target_link_libraries(${name} PUBLIC ${P_DEPS})
  target_compile_definitions(${name} PUBLIC $<$<CONFIG:Debug>:VLM_DEBUG_BUILD=1>)
  if(VLM_BUILD_TESTS)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
    if(tsrcs)
      add_executable(${name}Tests ${tsrcs})
      target_link_libraries(${name}Tests PRIVATE ${name} VlmTestSupport ${P_TEST_DEPS})
      set_target_properties(${name}Tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      vlm_test_build(${name}Tests)
      vlm_discover_tests(${name}Tests ${P_TEST_TIMEOUT})
    endif()
  endif()
endfunction()

# vlm_programs(<variable>): every executable target of the tree as configured (the benches only with
# VLM_BUILD_BENCH, and so on), less the test programs (GoogleTest reads their command line) and the fuzz targets
# (libFuzzer's main reads theirs). Each of them answers --help with its usage and an unknown option with exit 2;
# ToolArgumentsTests runs them all, so a program added anywhere is checked without being named.
function(vlm_programs out)
  get_property(tests GLOBAL PROPERTY VLM_TEST_PROGRAMS)
  get_property(fuzz GLOBAL PROPERTY VLM_FUZZ_PROGRAMS)
  set(found)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST tests AND NOT target IN_LIST fuzz)
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vlm_program(<target> [DEPS libs...]): an executable from every .cpp beside this CMakeLists.txt.
function(vlm_program name)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
endfunction()

# vlm_unity_groups(): once every target is defined, the sources of the targets built in batches are put in groups
# of at most eight whose sources cannot change each other in one unit (cmake/unity_groups.py); a source in no group
# is compiled alone.
function(vlm_unity_groups)
  get_property(targets GLOBAL PROPERTY VLM_UNITY_TARGETS)
  if(NOT targets)
    return()
  endif()
  set(listing "")
  foreach(target ${targets})
    get_target_property(srcs ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(src ${srcs})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir})
      string(APPEND listing "${target}\t${src}\n")
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/unity-sources.txt "${listing}")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py --batch 8
                          ${CMAKE_BINARY_DIR}/unity-sources.txt
                  OUTPUT_VARIABLE grouped RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity_groups.py failed")
  endif()
  string(REPLACE "\n" ";" grouped "${grouped}")
  foreach(line ${grouped})
    string(REPLACE "\t" ";" line "${line}")
    list(GET line 0 target)
    list(GET line 1 src)
    list(GET line 2 group)
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${group})
  endforeach()
endfunction()
