#include "tools/gxq/storefile.h"

namespace gxq {

// Wired to the embedded store's loader as soon as it publishes its entry point.
std::unique_ptr<StoreFile> OpenStoreFile(const std::string& path, std::string* error) {
  *error = path + ": the embedded store cannot open model files yet";
  return nullptr;
}

}  // namespace gxq
