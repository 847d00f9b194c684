# stub_size_flags.cmake - the stub's size switches: what each does, where, and what it was
# measured to be worth.
#
# One row per switch: the switch | the files it applies to | what it was measured to change |
# the compilers it applies to ("ID MAJOR+", CMake's compiler ID and the first major version:
# "GNU 12+" is g++ 12 and later). The figures were measured with the compiler named in
# STUB_SIZE_MEASURED_WITH; with another version of the same family the rows still apply (a
# major version keeps its switches), and the configuration warns that the figures are not
# that compiler's. With any other compiler the stub builds with the plain flags of
# cmake/stub.cmake (-Oz and the freestanding switches), and the size limits still apply: both
# stubs fit with every row left out (-DKOZ_STUB_SIZE_ROWS=OFF builds them so).
#
# Files: ALL is the whole stub (compile and link); COLD is every stub source but those in
# STUB_HOT_SOURCES, so a new core file gets the cold treatment without being listed; anything
# else is a list of paths below the source folder. Sizes are build/kozmini's, each taken by
# leaving the row (or the group) out of a build of 6417 bytes; instruction counts come from
# callgrind on `-t` runs over 40 MB of text and of binaries.

option(KOZ_STUB_SIZE_ROWS "Apply the measured size switches of cmake/stub_size_flags.cmake" ON)
set(STUB_SIZE_MEASURED_WITH "GNU 12.2.0")

# The per-byte and per-symbol code: it keeps the passes that buy speed with code.
set(STUB_HOT_SOURCES
  src/decode/decode.cpp src/decode/bit_input.cpp src/decode/code_tables.cpp
  src/archive/crc32.cpp)

set(STUB_SIZE_FLAG_TABLE
  # Small routines of every part inline across files.
  "-flto                      | ALL  | 612 bytes smaller | GNU 12+"
  # Constant tables and texts without the padding to 8 bytes that g++ adds for speed.
  "-malign-data=abi           | ALL  | 32 bytes smaller | GNU 12+"
  # Code that runs a few times per entry or per block, not per byte or symbol: the passes that
  # buy speed with code go. The decode-table builder runs three times per block and is cold in
  # that sense too: its share (40 bytes) left the instructions unchanged within 0.03%.
  "-fno-move-loop-invariants  | COLD | with the eight below: 272 bytes smaller | GNU 12+"
  "-fno-tree-loop-ivcanon     | COLD | (counted above) | GNU 12+"
  "-fno-forward-propagate     | COLD | (counted above) | GNU 12+"
  "-fno-tree-fre              | COLD | (counted above) | GNU 12+"
  "-fno-ssa-phiopt            | COLD | (counted above) | GNU 12+"
  "-fno-gcse                  | COLD | (counted above) | GNU 12+"
  "-fno-caller-saves          | COLD | (counted above) | GNU 12+"
  "-fno-tree-ccp              | COLD | (counted above) | GNU 12+"
  "-fno-schedule-insns2       | COLD | (counted above) | GNU 12+"
  # The decoder's per-symbol code: at -Oz it ran some 0.5 to 0.9% more instructions.
  "-Os | src/decode/bit_input.cpp src/decode/decode.cpp
       | 64 bytes larger, 0.5 to 0.9% fewer instructions | GNU 12+"
)

# The DOS program (build/kozmini.exe, g++ -m16), a table of its own: its code is 16-bit, and
# the Linux rows do not carry over whole (the COLD group made it 88 bytes larger; two of its
# switches, applied everywhere, help). Sizes are the linked program's (kozmini_linked.exe,
# before packing), each taken by leaving the row out of a build of 6187 bytes. -flto is not a row here: without it the code and the buffers
# do not fit the one 64 KB segment.
set(DOS_SIZE_FLAG_TABLE
  # -m16 keeps a frame pointer in every routine otherwise.
  "-fomit-frame-pointer       | ALL  | 261 bytes smaller | GNU 12+"
  # No temporary-expression replacement: values stay where they are computed.
  "-fno-tree-ter              | ALL  | 40 bytes smaller | GNU 12+"
  # Registers saved once at the entry of a routine, not on each path that needs them.
  "-fno-shrink-wrap           | ALL  | 13 bytes smaller | GNU 12+"
  # Constant tables and texts without padding to 32 bytes (.bss 206 bytes smaller too).
  "-malign-data=abi           | ALL  | 6 bytes smaller | GNU 12+"
  # Loops as written: no unswitching, peeling or induction-variable rewriting; nothing moved
  # out of loops. The DOS program is bound by its disk, not by its loops.
  "-fno-tree-loop-optimize    | ALL  | 43 bytes smaller | GNU 12+"
  "-fno-move-loop-invariants  | ALL  | 11 bytes smaller | GNU 12+"
  # No forward propagation into uses, no merging of equal block tails at the tree level.
  "-fno-forward-propagate     | ALL  | 12 bytes smaller | GNU 12+"
  "-fno-tree-tail-merge       | ALL  | 8 bytes smaller | GNU 12+"
)

# Applies the rows measured with the compiler at hand to `target`, built from `sources`
# (absolute paths), from STUB_SIZE_FLAG_TABLE or the table named by a third argument. A
# per-file switch reaches `target` alone: the hosted core compiles the same files with its own
# flags.
function(koz_apply_stub_size_flags target sources)
  set(table STUB_SIZE_FLAG_TABLE)
  if(ARGC GREATER 2)
    set(table ${ARGV2})
  endif()
  set(STUB_SIZE_FLAG_TABLE ${${table}})
  set(compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
  set(hot "")
  foreach(file ${STUB_HOT_SOURCES})
    list(APPEND hot "${CMAKE_SOURCE_DIR}/${file}")
  endforeach()
  set(cold ${sources})
  list(REMOVE_ITEM cold ${hot})
  set(applied 0)
  foreach(row ${STUB_SIZE_FLAG_TABLE})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 flag)
    list(GET fields 1 files)
    list(GET fields 3 applies_to)
    string(STRIP "${flag}" flag)
    string(STRIP "${files}" files)
    string(STRIP "${applies_to}" applies_to)
    if(NOT applies_to MATCHES "^([A-Za-z]+) ([0-9]+)\\+$")
      message(FATAL_ERROR "stub_size_flags.cmake: \"${applies_to}\" is not \"ID MAJOR+\"")
    endif()
    if(NOT KOZ_STUB_SIZE_ROWS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL CMAKE_MATCH_1 OR
       major LESS CMAKE_MATCH_2)
      continue()
    endif()
    math(EXPR applied "${applied} + 1")
    if(files STREQUAL "ALL")
      target_compile_options(${target} PRIVATE ${flag})
      target_link_options(${target} PRIVATE ${flag})
      continue()
    endif()
    if(files STREQUAL "COLD")
      set(paths ${cold})
    else()
      separate_arguments(names UNIX_COMMAND "${files}")
      set(paths "")
      foreach(name ${names})
        list(APPEND paths "${CMAKE_SOURCE_DIR}/${name}")
      endforeach()
    endif()
    set_property(SOURCE ${paths} APPEND PROPERTY COMPILE_OPTIONS
                 "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${target}>:${flag}>")
  endforeach()
  list(LENGTH STUB_SIZE_FLAG_TABLE rows)
  if(NOT KOZ_STUB_SIZE_ROWS)
    message(STATUS "${target}: plain -Oz; the size switches left out (KOZ_STUB_SIZE_ROWS=OFF)")
  elseif(applied EQUAL 0)
    message(STATUS "${target}: plain -Oz; the size switches apply to other compilers")
  else()
    message(STATUS "${target}: ${applied} of ${rows} size switches (${compiler})")
    if(NOT compiler STREQUAL STUB_SIZE_MEASURED_WITH)
      message(WARNING "${target}: the size switches were measured with ${STUB_SIZE_MEASURED_WITH}, "
              "not ${compiler}; they apply by major version, but their figures are not this "
              "compiler's. Measure the stubs (build/kozmini, build/kozmini_linked.exe) before "
              "relying on them.")
    endif()
  endif()
endfunction()
