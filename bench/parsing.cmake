# The schema parser over representative requests against a bare expat parse of the same text.
add_executable(bench_schemaparser ${CMAKE_CURRENT_LIST_DIR}/parsing_schemaparser.cpp)
target_link_libraries(bench_schemaparser PRIVATE gxsaxschema gxsax gxdictionary gxerrors gxvariantutil gxcom
                      EXPAT::EXPAT benchmark::benchmark)
