# The object store driven by fuzz targets: model texts through the loader (seed corpus in corpus/modelload)
# and path texts through SelectPath / SelectOrAddPath (seed corpus in corpus/storepath).
add_executable(fuzz_modelload ${CMAKE_CURRENT_LIST_DIR}/store_modelload.cpp)
add_executable(fuzz_storepath ${CMAKE_CURRENT_LIST_DIR}/store_path.cpp)
foreach(target fuzz_modelload fuzz_storepath)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer -O2)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE gxstore gxcom)
endforeach()
# Coverage feedback from the store itself, not only from the drivers. Drivers and store are optimised (as
# libFuzzer advises): in the Debug build the JSON parser alone costs milliseconds a model, and each CI run of
# a target is a fixed number of inputs that must stay well under a minute.
target_compile_options(gxstore PRIVATE -fsanitize=fuzzer-no-link -O2)
