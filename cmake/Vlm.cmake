# The camera files the tests read, kept in the repository (tests/data/README.md).
set(VLM_TESTDATA_DIR ${PROJECT_SOURCE_DIR}/tests/data)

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
  target_link_libraries(${name} PUBLIC ${P_DEPS})
  target_compile_definitions(${name} PUBLIC $<$<CONFIG:Debug>:VLM_DEBUG_BUILD=1>)
  if(VLM_BUILD_TESTS)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
    if(tsrcs)
      add_executable(${name}Tests ${tsrcs})
      target_link_libraries(${name}Tests PRIVATE ${name} VlmTestSupport ${P_TEST_DEPS})
      set_target_properties(${name}Tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      gtest_discover_tests(${name}Tests
        DISCOVERY_MODE PRE_TEST
        # Listing a program's tests can take seconds on a loaded machine; the default of 5 s fails the run.
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VLM_TESTDATA=${VLM_TESTDATA_DIR};VLM_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
                   TIMEOUT ${P_TEST_TIMEOUT})
    endif()
  endif()
endfunction()

# vlm_program(<target> [DEPS libs...]): an executable from every .cpp beside this CMakeLists.txt.
function(vlm_program name)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
endfunction()
