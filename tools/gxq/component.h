// Loading the component's shared library with dlopen and reaching its exports: DllGetClassObject and
// DllCanUnloadNow, which is all a host uses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace gxq {

class Component {
 public:
  Component() = default;
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Opens the library and finds both exports; false with *error set when either fails.
  bool Load(const std::filesystem::path& path, std::string* error);
  // DllGetClassObject of the component.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const;
  // DllCanUnloadNow of the component.
  HRESULT CanUnloadNow() const;
  // Forgets the exports. The library itself stays mapped until the process ends, as it would in a host that
  // does not free unused libraries: objects that the component keeps for the whole process (its tracer and
  // trace hook) stay valid, and its static destructors run at exit.
  void Unload();

 private:
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFn = HRESULT (*)();
  void* handle_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  CanUnloadNowFn canUnloadNow_ = nullptr;
};

// Where the component is looked for when --component is not given, in order: beside gxq, in ../lib (an
// installed layout), in the build tree (../../dataservices/vivorizavuzuvov), then where the build put it.
std::vector<std::filesystem::path> ComponentCandidates(const std::filesystem::path& exeDir);

// The directory of the running gxq binary.
std::filesystem::path ExecutableDirectory();

}  // namespace gxq
