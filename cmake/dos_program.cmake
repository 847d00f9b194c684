# dos_program.cmake - the DOS program, build/kozmini.exe: the same core as 16-bit real-mode code
# for a 386, an MZ .EXE whose header the linker script writes; objcopy then gives the linked
# file, with no relocations, and a build tool of our own packs it behind its loader.
#
# -march=i386: no CMOV or SSE, which a 386 (and DOSBox) lacks. -mregparm=3: arguments in
# registers. -mpreferred-stack-boundary=2: no 16-byte stack alignment to keep. -flto: without
# it code and buffers outgrow the one 64 KB segment. KOZ_DOS picks the compact paths of the
# core. The code-generation flags go to the link too, where link-time optimisation generates
# the code. The measured size switches are in cmake/stub_size_flags.cmake.
set(DOS_CODE_FLAGS
  -m16 -march=i386 -mregparm=3 -mno-sse -mno-mmx -mno-80387 -mpreferred-stack-boundary=2
  -fno-pic -fno-pie -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-stack-protector -Oz -ffunction-sections -fdata-sections -fno-ident
  -fno-threadsafe-statics -fno-jump-tables -fcf-protection=none -flto)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/host/exe_dos.ld)
set(DOS_SOURCES ${CORE_LOGIC_SOURCES} ${CMAKE_SOURCE_DIR}/src/host/dos_dos.cpp
  ${CMAKE_SOURCE_DIR}/src/host/process_dos.cpp)

add_executable(kozmini_dos ${DOS_SOURCES})
koz_apply_stub_size_flags(kozmini_dos "${DOS_SOURCES}" DOS_SIZE_FLAG_TABLE)
set_target_properties(kozmini_dos PROPERTIES OUTPUT_NAME kozmini_dos.elf
  LINK_DEPENDS ${DOS_LINKER_SCRIPT})
target_include_directories(kozmini_dos PRIVATE src)
target_compile_definitions(kozmini_dos PRIVATE KOZ_DOS)
target_compile_options(kozmini_dos PRIVATE ${KOZ_WARNINGS} ${DOS_CODE_FLAGS})
target_link_options(kozmini_dos PRIVATE ${DOS_CODE_FLAGS} -nostdlib -static -no-pie
  -Wl,--gc-sections,--build-id=none,--no-warn-rwx-segments,-T,${DOS_LINKER_SCRIPT})
# The linked program, before packing: a complete .EXE that DOS could run as it is.
add_custom_command(TARGET kozmini_dos POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:kozmini_dos>
          ${CMAKE_BINARY_DIR}/kozmini_linked.exe
  BYPRODUCTS ${CMAKE_BINARY_DIR}/kozmini_linked.exe
  VERBATIM)

# The loader that unpacks it at start: real-mode code assembled at offset 0, bare bytes.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/unpack_dos.bin
  COMMAND ${CMAKE_CXX_COMPILER} -m16 -c -o ${CMAKE_BINARY_DIR}/unpack_dos.o
          ${CMAKE_SOURCE_DIR}/src/host/unpack_dos.S
  COMMAND ${CMAKE_OBJCOPY} -O binary -j .text ${CMAKE_BINARY_DIR}/unpack_dos.o
          ${CMAKE_BINARY_DIR}/unpack_dos.bin
  DEPENDS ${CMAKE_SOURCE_DIR}/src/host/unpack_dos.S
  VERBATIM)

# The packing tool, which fails when the unpacking would not fit the segment.
add_executable(koz_exe_pack tools/build/exe_pack_main.cpp)
target_link_libraries(koz_exe_pack PRIVATE koz_pack)
koz_hosted(koz_exe_pack)
# The stamp is the output that make sees: a dependency named kozmini.exe would be taken for the
# kozmini target.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kozmini_exe.stamp
  BYPRODUCTS ${CMAKE_BINARY_DIR}/kozmini.exe
  COMMAND koz_exe_pack ${CMAKE_BINARY_DIR}/kozmini_linked.exe ${CMAKE_BINARY_DIR}/unpack_dos.bin
          ${CMAKE_BINARY_DIR}/kozmini.exe
  COMMAND ${CMAKE_COMMAND} -DFILE=${CMAKE_BINARY_DIR}/kozmini.exe -DLIMIT=${STUB_SIZE_LIMIT}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_stub_size.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/kozmini_exe.stamp
  DEPENDS kozmini_dos ${CMAKE_BINARY_DIR}/kozmini_linked.exe koz_exe_pack
          ${CMAKE_BINARY_DIR}/unpack_dos.bin
  VERBATIM)
add_custom_target(kozmini_exe ALL DEPENDS ${CMAKE_BINARY_DIR}/kozmini_exe.stamp)

list(APPEND KOZ_STUB_FILES ${CMAKE_BINARY_DIR}/kozmini.exe)
list(APPEND KOZ_STUB_TARGETS kozmini_exe)
# The file that changes with it (its own name would be taken for the kozmini target).
list(APPEND KOZ_STUB_STAMPS ${CMAKE_BINARY_DIR}/kozmini_exe.stamp)
