# Benchmarks of the embedded object store: model loading and the per-value read path.
foreach(what load read)
  add_executable(bench_store_${what} ${CMAKE_CURRENT_LIST_DIR}/store_${what}.cpp)
  target_link_libraries(bench_store_${what} PRIVATE gxstore benchmark::benchmark)
endforeach()
