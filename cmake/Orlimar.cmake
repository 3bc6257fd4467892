# Shared helpers for the project's targets.

# One precompiled header of the Qt Core headers every library uses, built once and shared: a
# header per library cost more to build than it saved in most folders.
function(orlimar_pch target)
  if(NOT TARGET orlimar_pch_owner)
    add_library(orlimar_pch_owner STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_owner.cpp)
    target_link_libraries(orlimar_pch_owner PUBLIC Qt6::Core)
    set_target_properties(orlimar_pch_owner PROPERTIES AUTOMOC OFF)
    target_precompile_headers(orlimar_pch_owner PRIVATE
      <QtCore/QString> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QList> <QtCore/QObject>)
  endif()
  target_precompile_headers(${target} REUSE_FROM orlimar_pch_owner)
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
  orlimar_unity(${name})
  orlimar_moc(${name})
endfunction()

# Moc's output for a target's headers joins the target's batches, each file beside the source of
# its class, instead of a unit of its own per target: that unit read the same headers again and
# made the same template code again, under the sanitizers (70 such units, 6 % of a clean build).
# The headers are the target's own and those named like one of its sources (as AUTOMOC finds them).
function(orlimar_moc target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(ordered "")
  set(seen "")
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
    list(APPEND ordered ${src})
    set(headers "")
    if(abs MATCHES "\\.h$")
      list(APPEND headers ${abs})
    elseif(abs MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" ".h" sibling ${abs})
      if(EXISTS ${sibling})
        list(APPEND headers ${sibling})
      endif()
    endif()
    foreach(header ${headers})
      if(header IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${header})
      file(STRINGS ${header} moc_lines REGEX "Q_OBJECT|Q_GADGET")
      if(moc_lines)
        qt6_wrap_cpp(moc_source ${header} TARGET ${target})
        list(APPEND ordered ${moc_source})
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES SOURCES "${ordered}" AUTOMOC OFF)
endfunction()

# Sources of a library build in one batch per target: the sanitized code of the Qt and standard
# templates each unit instantiates is then made once per target instead of once per unit, which
# cut the library build to about a third (and the largest test folders' by a third again against
# batches of 12). Names private to a source file must be unique in its folder.
#
# The batch is our own file rather than CMake's, which includes each source by its absolute path:
# ccache keys a unit by its text, so a clone in another folder (CI's clean one) built every batch
# again. Ours names each source by its path from the batch's folder, the same in every clone.
# It is written once the folder's file is read, when the target's sources (moc's output among
# them) and their SKIP_UNITY_BUILD_INCLUSION are known.
function(orlimar_unity target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL orlimar_write_unity [[${target}]])")
endfunction()

function(orlimar_write_unity target)
  # AUTOMOC finds a class's header by its source in the target: such a target keeps CMake's.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch "${binary_dir}/${target}_batch.cxx")
  set(content "// The sources of ${target} in one unit (cmake/Orlimar.cmake).\n")
  set(kept "")
  set(batched "")
  set(seen "")
  foreach(src IN LISTS sources)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(header_only ${src} HEADER_FILE_ONLY)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$" OR skip OR header_only)
      list(APPEND kept ${src})
      continue()
    endif()
    # A moc file may be listed twice (its header named by two sources): it is included once.
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
    if(abs IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${abs})
    file(RELATIVE_PATH rel ${binary_dir} ${abs})
    string(APPEND content "#include \"${rel}\"\n")
    list(APPEND batched ${src})
  endforeach()
  if(NOT batched)
    return()
  endif()
  # Rewritten only when it changes, so that a second configure rebuilds nothing.
  file(CONFIGURE OUTPUT "${batch}" CONTENT "${content}" @ONLY)
  # Generated sources (moc's) stay in the target, as files to make before the batch compiles.
  foreach(src IN LISTS batched)
    get_source_file_property(generated ${src} GENERATED)
    if(generated)
      set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES SOURCES "${kept};${batch}")
endfunction()

# The tests' own code needs neither optimizing nor the sanitizers' checks: the code under test
# keeps the build's level and its checks, and a sanitized program still links their run-time.
# Unoptimized units build a quarter faster, uninstrumented ones a third faster again. A
# precompiled header made them slower. CTest starts a test program once for every test, and a
# position-independent program spends a fifth of a short test's time on its own relocations.
function(orlimar_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  if(ORLIMAR_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# The peers tests talk to and the programs they start to drive the code under test are no part
# of what is tested: their own units build without the sanitizers' checks (a third of their
# compile). They keep the build's optimization, since the tests wait on their answers.
function(orlimar_test_helper_code target)
  if(ORLIMAR_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    # The shared precompiled header is made with the checks on; GCC would not use it.
    set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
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
  orlimar_test_code(${name})
  # Test files of a folder build in one batch too: their private names are unique in the folder.
  # Included into a batch, a file's fixture in an unnamed namespace looks like a header's to GCC.
  orlimar_unity(${name})
  orlimar_moc(${name})
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  orlimar_ctest(${name} "${name}." "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8")
endfunction()

# orlimar_ctest(target prefix environment [stem]): registers a GoogleTest program's tests with
# CTest when CTest starts (cmake/ctest_suites.cmake), a suite's tests together; the tests that
# take long (cmake/long_tests.txt) in small groups or alone, started first; the tests in
# cmake/alone_tests.txt in a program of their own. A program registered more than once (under
# other environments) names each registration's files by its own `stem`.
function(orlimar_ctest target prefix environment)
  set(stem ${target})
  if(ARGC GREATER 3)
    set(stem ${ARGV3})
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${stem}_ctest.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${prefix}]==])
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(environment [==[${environment}]==])
set(listing [==[${CMAKE_CURRENT_BINARY_DIR}/${stem}_listing]==])
set(long_tests [==[${CMAKE_SOURCE_DIR}/cmake/long_tests.txt]==])
set(alone_tests [==[${CMAKE_SOURCE_DIR}/cmake/alone_tests.txt]==])
set(including [==[${include_file}]==])
set(lower_priority [==[${ORLIMAR_LOWER_PRIORITY}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/ctest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# orlimar_soname(var file prefix): the run-time name (prefix.so.N) of the library `file`, for a
# library the program loads itself when it is first needed rather than at start.
function(orlimar_soname var file prefix)
  file(REAL_PATH "${file}" real)
  get_filename_component(real "${real}" NAME)
  if(NOT real MATCHES "^(${prefix}\\.so\\.[0-9]+)")
    message(FATAL_ERROR "No run-time name of ${prefix} in ${real}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# orlimar_folder_library(name DEPS ...): a library of every source in the folder, and one test
# program of all its tests/*_test.cpp. One program per folder rather than per unit: linking a
# sanitized program costs more than compiling most units.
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
  if(tests)
    orlimar_test(${name}_tests SOURCES ${tests} ${test_helpers} DEPS ${name} ${A_TEST_DEPS})
  endif()
endfunction()

# orlimar_fuzz(name SOURCES ...): a libFuzzer target of a parser, built with -DORLIMAR_FUZZ=ON
# (clang) and run by scripts/fuzz; it compiles the parser's own sources and needs Qt Core only.
function(orlimar_fuzz name)
  if(NOT ORLIMAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE Qt6::Core)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
