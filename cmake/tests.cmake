# tests.cmake - what ctest runs: the test binaries (when GoogleTest is found), the fuzz replays
# and the build-level checks. The binaries are left out of `all`, so that a plain build makes
# only what a user runs; the target `tests` builds them (`make test` does).
enable_testing()
add_custom_target(tests)
# Only the test binaries need GoogleTest; without it the stub and the tools still build.
find_package(GTest)
if(NOT GTest_FOUND)
  message(STATUS "GoogleTest not found: building the stub and the tools without koz_tests")
else()
  include(GoogleTest)

  # One binary: unit tests beside the code, end-to-end tests under tests/.
  file(GLOB TEST_SOURCES CONFIGURE_DEPENDS
    src/*/*_test.cpp src/pack/*/*_test.cpp tests/*_test.cpp)
  add_executable(koz_tests EXCLUDE_FROM_ALL ${TEST_SOURCES} ${TEST_PROCESS_SOURCE})
  target_include_directories(koz_tests PRIVATE src tests)
  target_link_libraries(koz_tests PRIVATE koz_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(koz_tests PRIVATE
    KOZMINI_PATH="$<TARGET_FILE:kozmini>"
    KOZMINI_EXE_PATH="${CMAKE_BINARY_DIR}/kozmini.exe"
    KOZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KOZ_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KOZPACK_PATH="$<TARGET_FILE:kozpack>")
  add_dependencies(koz_tests kozmini kozmini_exe kozpack)
  koz_hosted(koz_tests)
  gtest_discover_tests(koz_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)

  foreach(name ${FUZZ_TARGETS})
    add_executable(fuzz_replay_${name} EXCLUDE_FROM_ALL fuzz/fuzz_${name}.cpp
                   fuzz/replay_main.cpp ${TEST_PROCESS_SOURCE})
    target_link_libraries(fuzz_replay_${name} PRIVATE koz_test_support)
    koz_hosted(fuzz_replay_${name})
    add_test(NAME fuzz_replay_${name}
             COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}
                     ${CMAKE_SOURCE_DIR}/fuzz/reproducers/${name})
  endforeach()

  # The DOS program in DOSBox. All its cases share one DOSBox session, so they live in a binary
  # of their own that ctest runs once, instead of once per test.
  file(GLOB DOS_TEST_SOURCES CONFIGURE_DEPENDS tests/dos/*.cpp)
  add_executable(koz_dos_tests EXCLUDE_FROM_ALL ${DOS_TEST_SOURCES}
                 tests/koz_test_support.cpp tests/test_process.cpp)
  target_include_directories(koz_dos_tests PRIVATE src tests)
  target_link_libraries(koz_dos_tests PRIVATE koz_pack koz_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(koz_dos_tests PRIVATE
    KOZMINI_PATH="$<TARGET_FILE:kozmini>"
    KOZMINI_EXE_PATH="${CMAKE_BINARY_DIR}/kozmini.exe"
    KOZPACK_PATH="$<TARGET_FILE:kozpack>")
  add_dependencies(koz_dos_tests kozmini kozmini_exe kozpack)
  koz_hosted(koz_dos_tests)
  # The cases are designated initialisers that name only the fields that differ from the
  # defaults.
  target_compile_options(koz_dos_tests PRIVATE -Wno-missing-field-initializers)
  add_test(NAME dos_stub COMMAND koz_dos_tests)
  # The goal the packing serves: a DOS self-extracting file carries its archive at offset 5000.
  add_test(NAME dos_exe_under_5000 COMMAND ${CMAKE_COMMAND} -DFILE=${CMAKE_BINARY_DIR}/kozmini.exe
           -DLIMIT=4999 -P ${CMAKE_SOURCE_DIR}/cmake/check_stub_size.cmake)

  # The same tests of the decoder and the CRC once more, against the compact paths that the
  # DOS build takes (KOZ_DOS) in the same sources, so that both variants stay tested.
  add_library(koz_core_compact OBJECT EXCLUDE_FROM_ALL ${CORE_SOURCES})
  target_include_directories(koz_core_compact PUBLIC src)
  target_compile_definitions(koz_core_compact PUBLIC KOZ_DOS)
  koz_hosted(koz_core_compact)
  file(GLOB COMPACT_TEST_SOURCES CONFIGURE_DEPENDS
    src/decode/*_test.cpp src/archive/crc32_test.cpp)
  add_executable(koz_tests_compact EXCLUDE_FROM_ALL ${COMPACT_TEST_SOURCES}
    tests/decode_harness.cpp tests/stream_builder.cpp tests/koz_test_support.cpp
    tests/test_process.cpp src/pack/build/archive_writer.cpp
    $<TARGET_OBJECTS:koz_core_compact>)
  target_include_directories(koz_tests_compact PRIVATE src tests)
  target_compile_definitions(koz_tests_compact PRIVATE KOZ_DOS
                             KOZMINI_PATH="$<TARGET_FILE:kozmini>")
  # Every file compiled with KOZ_DOS, the archive writer of the shared test helpers included:
  # no library built for the other layout of the run's records is linked (run_state.h names
  # them).
  target_link_libraries(koz_tests_compact PRIVATE GTest::gtest GTest::gtest_main)
  add_dependencies(koz_tests_compact kozmini)
  koz_hosted(koz_tests_compact)
  gtest_discover_tests(koz_tests_compact TEST_PREFIX "compact." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 60)

  add_dependencies(tests koz_tests koz_dos_tests koz_tests_compact)
  foreach(name ${FUZZ_TARGETS})
    add_dependencies(tests fuzz_replay_${name})
  endforeach()
endif()

# Build-level checks that are tests of their own.
file(GLOB CHECK_SCRIPTS CONFIGURE_DEPENDS tests/check_*.sh)
foreach(script ${CHECK_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME ${name} COMMAND bash ${script} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endforeach()
# The package test leaves the machine as it found it, and cannot run where dpkg may not.
if(TEST check_deb)
  set_tests_properties(check_deb PROPERTIES SKIP_RETURN_CODE 77)
endif()
