#include "tools/gxq/component.h"

#include <dlfcn.h>

#include <system_error>

namespace gxq {

namespace fs = std::filesystem;

Component::~Component() { Unload(); }

bool Component::Load(const fs::path& path, std::string* error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    *error = "cannot load the component " + path.string() + ": " + (why ? why : "unknown reason");
    return false;
  }
  getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
  if (!getClassObject_ || !canUnloadNow_) {
    *error = "the component " + path.string() + " does not export DllGetClassObject and DllCanUnloadNow";
    dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  return true;
}

HRESULT Component::GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
  return getClassObject_ ? getClassObject_(clsid, iid, object) : E_UNEXPECTED;
}

HRESULT Component::CanUnloadNow() const { return canUnloadNow_ ? canUnloadNow_() : S_OK; }

void Component::Unload() {
  handle_ = nullptr;
  getClassObject_ = nullptr;
  canUnloadNow_ = nullptr;
}

fs::path ExecutableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

std::vector<fs::path> ComponentCandidates(const fs::path& exeDir) {
  const char* name = "libvivorizavuzuvov.so";
  std::vector<fs::path> c{exeDir / name, exeDir / ".." / "lib" / name,
                          exeDir / ".." / ".." / "dataservices" / "vivorizavuzuvov" / name};
#ifdef GXQ_COMPONENT_BUILD_PATH
  c.emplace_back(GXQ_COMPONENT_BUILD_PATH);
#endif
  return c;
}

}  // namespace gxq
