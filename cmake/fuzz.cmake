# fuzz.cmake - the libFuzzer programs of `make fuzz`, one per target in FUZZ_TARGETS.
foreach(name ${FUZZ_TARGETS})
  add_executable(fuzz_${name} fuzz/fuzz_${name}.cpp ${TEST_PROCESS_SOURCE})
  target_link_libraries(fuzz_${name} PRIVATE koz_test_support)
  koz_hosted(fuzz_${name})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()
