# The schema parser driven with arbitrary request texts (seed corpus in corpus/schemaparser).
add_executable(fuzz_schemaparser ${CMAKE_CURRENT_LIST_DIR}/schemaparser_fuzz.cpp)
target_compile_options(fuzz_schemaparser PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_schemaparser PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_schemaparser PRIVATE gxsaxschema gxsax gxdictionary gxerrors gxvariantutil gxcom)
# Coverage feedback from the parsing libraries themselves, not only from the driver.
foreach(lib gxsaxschema gxsax gxdictionary)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
