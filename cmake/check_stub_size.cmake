# Fails the build when the stub outgrows the room before the archive's latest offset.
file(SIZE "${FILE}" size)
get_filename_component(name "${FILE}" NAME)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${name} is ${size} bytes; the archive must start by offset ${LIMIT}")
endif()
message(STATUS "${name}: ${size} bytes (limit ${LIMIT})")
