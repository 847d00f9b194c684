# kozpack.cmake - the packer, build/kozpack, with every stub of KOZ_STUB_FILES inside it.
file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS tools/*.cpp)
add_executable(kozpack ${TOOL_SOURCES})
target_link_libraries(kozpack PRIVATE koz_pack)
add_dependencies(kozpack kozmini)
koz_hosted(kozpack)

# The stubs it carries inside itself, and that are installed beside it. kozpack picks a stub by
# its file name ("kozmini", "kozmini.exe").
string(REPLACE ";" "|" stub_list "${KOZ_STUB_FILES}")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/embedded_stubs.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/embedded_stubs.cpp "-DSTUBS=${stub_list}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_stubs.cmake
  DEPENDS ${KOZ_STUB_TARGETS} ${KOZ_STUB_FILES} ${KOZ_STUB_STAMPS}
          ${CMAKE_SOURCE_DIR}/cmake/embed_stubs.cmake
  VERBATIM)
target_sources(kozpack PRIVATE ${CMAKE_BINARY_DIR}/embedded_stubs.cpp)
target_include_directories(kozpack PRIVATE tools)
target_compile_definitions(kozpack PRIVATE KOZ_VERSION="${PROJECT_VERSION}")
