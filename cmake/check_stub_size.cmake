# Fails the build when the stub outgrows the room before the archive's latest offset.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "kozmini is ${size} bytes; the archive must start by offset ${LIMIT}")
endif()
message(STATUS "kozmini: ${size} bytes (limit ${LIMIT})")
