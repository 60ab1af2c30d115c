# Benchmarks of the COM subset.
add_executable(bench_platform_conversions ${CMAKE_CURRENT_LIST_DIR}/platform_conversions.cpp)
target_link_libraries(bench_platform_conversions PRIVATE gxcom benchmark::benchmark)
