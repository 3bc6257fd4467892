# Shared helpers for the project's targets.

# Precompiled Qt headers keep a clean build short on a small machine.
function(orlimar_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QString> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QList> <QtCore/QObject>)
endfunction()

# orlimar_library(name SOURCES ... DEPS ... [SHARED])
function(orlimar_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  orlimar_pch(${name})
endfunction()

# orlimar_test(name SOURCES ... DEPS ...): one GoogleTest program, registered with CTest.
# The shared main gives every program its own temporary HOME/XDG folders and the offscreen
# platform, so nothing depends on the machine it runs on.
function(orlimar_test name)
  if(NOT ORLIMAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} orlimar_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8"
               TIMEOUT 120)
endfunction()

# Test programs of one folder share one precompiled header. Qt Test defines a macro that names
# the target's build folder, so a header compiled in another folder would not match.
macro(orlimar_test_pch target owner_var)
  if(ORLIMAR_TESTS)
    if(${owner_var})
      target_precompile_headers(${target} REUSE_FROM ${${owner_var}})
    else()
      target_precompile_headers(${target} PRIVATE
        <gtest/gtest.h> <gmock/gmock.h>
        <QtCore/QString> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile>
        <QtCore/QTemporaryDir> <QtWidgets/QApplication> <QtWidgets/QWidget> <QtTest/QTest>)
      set(${owner_var} ${target})
    endif()
  endif()
endmacro()

# orlimar_folder_library(name DEPS ...): a library of every source in the folder, and one test
# program per tests/*_test.cpp, so a folder's units build and fail apart from each other.
function(orlimar_folder_library name)
  cmake_parse_arguments(A "SHARED" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(A_SHARED)
    orlimar_library(${name} SHARED SOURCES ${sources} DEPS ${A_DEPS})
  else()
    orlimar_library(${name} SOURCES ${sources} DEPS ${A_DEPS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB test_helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  set(pch_owner "")
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    orlimar_test(${name}_${stem} SOURCES ${t} ${test_helpers} DEPS ${name} ${A_TEST_DEPS})
    orlimar_test_pch(${name}_${stem} pch_owner)
  endforeach()
endfunction()

# orlimar_fuzz_target(name harness sources...): a libFuzzer program (clang, -DORLIMAR_FUZZ=ON)
# built from the parser's own sources, so only the code under test carries the coverage hooks.
function(orlimar_fuzz_target name harness)
  if(NOT ORLIMAR_FUZZ)
    return()
  endif()
  add_executable(${name} ${harness} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE Qt6::Core)
endfunction()
