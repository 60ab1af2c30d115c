# The XML string writer building a 1 MB document, against libxml2's xmlTextWriter building the same document
# in memory. libxml2 is a dependency of this benchmark only.
find_package(LibXml2 QUIET)
if(LibXml2_FOUND)
  add_executable(bench_xmlwriter ${CMAKE_CURRENT_LIST_DIR}/writing_xmlwriter.cpp)
  target_link_libraries(bench_xmlwriter PRIVATE gxxmlutils LibXml2::LibXml2 benchmark::benchmark)
else()
  message(STATUS "libxml2 not found: bench_xmlwriter is not built")
endif()
