# core.cmake - the core's sources, the warning set and sanitizer switches of the hosted code,
# and the two hosted libraries every hosted program links: the core and the packer.

# The largest stub: the last offset the stub's scan tries for the archive, read from the one
# place the format's numbers are kept.
file(STRINGS src/base/format.h scan_end_line REGEX "ARCHIVE_SCAN_END = [0-9]+")
string(REGEX REPLACE ".*ARCHIVE_SCAN_END = ([0-9]+).*" "\\1" scan_end "${scan_end_line}")
math(EXPR STUB_SIZE_LIMIT "${scan_end} - 1")

# The core: everything but the start-up code and the process services. It is compiled three
# times: freestanding into the Linux stub and into the DOS program, hosted into a library for
# the packer and the tests. Only the host layer differs between the Linux and DOS builds.
file(GLOB CORE_LOGIC_SOURCES CONFIGURE_DEPENDS
  src/base/*.cpp src/archive/*.cpp src/output/*.cpp src/decode/*.cpp src/extract/*.cpp
  src/driver/*.cpp)
list(FILTER CORE_LOGIC_SOURCES EXCLUDE REGEX "_test\\.cpp$")
set(CORE_SOURCES ${CORE_LOGIC_SOURCES} src/host/dos_linux.cpp src/host/local_time_linux.cpp)

set(KOZ_WARNINGS -Wall -Wextra)
if(KOZ_WERROR)
  list(APPEND KOZ_WARNINGS -Werror)
endif()

function(koz_hosted target)
  target_compile_options(${target} PRIVATE ${KOZ_WARNINGS})
  if(KOZ_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined -g)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(KOZ_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# The hosted core, shared by the packer and the tests.
add_library(koz_core STATIC ${CORE_SOURCES})
target_include_directories(koz_core PUBLIC src)
koz_hosted(koz_core)

# The packer: its own top folder, and one folder per job below it (compress, build, inspect).
file(GLOB PACK_SOURCES CONFIGURE_DEPENDS src/pack/*.cpp src/pack/*/*.cpp)
list(FILTER PACK_SOURCES EXCLUDE REGEX "_test\\.cpp$")
add_library(koz_pack STATIC ${PACK_SOURCES})
target_link_libraries(koz_pack PUBLIC koz_core)
find_package(Threads REQUIRED)
target_link_libraries(koz_pack PUBLIC Threads::Threads)
koz_hosted(koz_pack)

# What the tests and the fuzz targets share: child processes, temporary files, the decode
# harness, the stream builder and the reference decoder.
# The process services for the tests (tests/test_process.cpp) are the core's bottom and go into
# each program itself, where the linker sees them whatever the order of the libraries.
set(TEST_PROCESS_SOURCE ${CMAKE_SOURCE_DIR}/tests/test_process.cpp)
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS tests/*.cpp)
list(FILTER TEST_SUPPORT_SOURCES EXCLUDE REGEX "_test\\.cpp$|test_process\\.cpp$")
add_library(koz_test_support STATIC EXCLUDE_FROM_ALL ${TEST_SUPPORT_SOURCES})
target_include_directories(koz_test_support PUBLIC src tests)
target_link_libraries(koz_test_support PUBLIC koz_pack)
target_compile_definitions(koz_test_support PRIVATE KOZMINI_PATH="${CMAKE_BINARY_DIR}/kozmini")
koz_hosted(koz_test_support)

# The fuzz targets: with KOZ_FUZZ, libFuzzer programs (cmake/fuzz.cmake); otherwise one replay
# program each, which ctest runs over the committed corpus and reproducers (cmake/tests.cmake).
set(FUZZ_TARGETS run decode roundtrip stub_stream)

# The stub's --version tells the project's version.
set_source_files_properties(src/driver/driver.cpp PROPERTIES
  COMPILE_DEFINITIONS KOZ_VERSION="${PROJECT_VERSION}")
