# stub.cmake - the Linux stub, build/kozmini: static, freestanding, no libc, stripped.
# -Oz rather than -Os: some 210 bytes smaller. The section headers are cut off after linking.
# The switches that trade speed and size further, file by file, are measured facts about one
# compiler and live with their figures in cmake/stub_size_flags.cmake.
set(STUB_COMPILE_FLAGS
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-pie -Oz -ffunction-sections -fdata-sections -fno-ident
  -fno-threadsafe-statics -fno-jump-tables -fcf-protection=none -mno-red-zone)
set(STUB_LINK_FLAGS
  -nostdlib -static -no-pie -s
  -Wl,--gc-sections,--build-id=none,-z,noseparate-code,-z,norelro,-z,noexecstack)
set(STUB_SOURCES ${CORE_SOURCES} ${CMAKE_SOURCE_DIR}/src/host/process_linux.cpp)

add_executable(kozmini ${STUB_SOURCES})
include(cmake/stub_size_flags.cmake)
koz_apply_stub_size_flags(kozmini "${STUB_SOURCES}")
target_include_directories(kozmini PRIVATE src)
target_compile_options(kozmini PRIVATE ${KOZ_WARNINGS} ${STUB_COMPILE_FLAGS})
target_link_options(kozmini PRIVATE ${STUB_LINK_FLAGS})
# Only the packed file (cmake/stub_pack.cmake) is shipped and held to the size limit: the
# linked image may outgrow the archive's place, since the loader unpacks it into memory.
add_custom_command(TARGET kozmini POST_BUILD
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/drop_section_headers.sh $<TARGET_FILE:kozmini>
  VERBATIM)

# kozpack carries every stub in these lists (cmake/kozpack.cmake) and picks one by its file
# name; each is a file and the target that makes it.
list(APPEND KOZ_STUB_FILES $<TARGET_FILE:kozmini>)
list(APPEND KOZ_STUB_TARGETS kozmini)
