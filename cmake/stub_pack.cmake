# stub_pack.cmake - the Linux stub packed: after linking, build/kozmini is unpacked into
# build/kozmini_linked (the linked stub, kept for the tests and for measuring) and replaced by
# the packed stub, which unpacks itself at start (src/pack/exe/elf_pack.h).
#
# Included after cmake/stub.cmake: needs the kozmini target, koz_pack (cmake/core.cmake) and
# STUB_SIZE_LIMIT. The steps run after those of kozmini's own POST_BUILD (section headers
# dropped), in the order they are added.
if(KOZ_FUZZ OR NOT TARGET kozmini)
  return()
endif()

# The loader: position-independent x86-64 code, bare bytes.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/unpack_linux.bin
  COMMAND ${CMAKE_CXX_COMPILER} -c -o ${CMAKE_BINARY_DIR}/unpack_linux.o
          ${CMAKE_SOURCE_DIR}/src/host/unpack_linux.S
  COMMAND ${CMAKE_OBJCOPY} -O binary -j .text ${CMAKE_BINARY_DIR}/unpack_linux.o
          ${CMAKE_BINARY_DIR}/unpack_linux.bin
  DEPENDS ${CMAKE_SOURCE_DIR}/src/host/unpack_linux.S
  VERBATIM)
add_custom_target(unpack_linux DEPENDS ${CMAKE_BINARY_DIR}/unpack_linux.bin)

# The packing tool, a build tool of our own on the packer's library.
add_executable(koz_elf_pack tools/build/elf_pack_main.cpp)
target_link_libraries(koz_elf_pack PRIVATE koz_pack)
koz_hosted(koz_elf_pack)

add_dependencies(kozmini koz_elf_pack unpack_linux)
set_property(TARGET kozmini APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/unpack_linux.bin)
add_custom_command(TARGET kozmini POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kozmini> ${CMAKE_BINARY_DIR}/kozmini_linked
  COMMAND koz_elf_pack ${CMAKE_BINARY_DIR}/kozmini_linked ${CMAKE_BINARY_DIR}/unpack_linux.bin
          $<TARGET_FILE:kozmini>
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kozmini> -DLIMIT=${STUB_SIZE_LIMIT}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_stub_size.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/kozmini_linked
  VERBATIM)
