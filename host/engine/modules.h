// The knowledge-base modules that the host keeps: texts loaded from files of the module directory, from
// texts carried in requests, and reloaded by module name.
//
// File names are confined to the module directory: an empty name, an absolute path, a path with a ".."
// component (either separator), or a path that leads outside the directory through a symbolic link is
// refused with E_ACCESSDENIED (E_INVALIDARG for an empty name), a missing file with 0x80070002, each with a
// description naming the file; nothing is kept then. Files are read as UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace gxhost {

struct KBModule {
  std::u16string name;          // the file name as given, or "(text N)" for a text from a request
  std::u16string text;          // the module's text
  std::filesystem::path file;   // the file it came from; empty for a text
  int loads = 0;                // how many times it was loaded or reloaded
};

class ModuleStore {
 public:
  // The module directory (empty: none; LoadModuleFile is then refused).
  void SetDirectory(std::filesystem::path directory) { directory_ = std::move(directory); }
  const std::filesystem::path& Directory() const { return directory_; }

  // Each sets error information (with source) on failure.
  [[nodiscard]] HRESULT LoadFile(std::u16string_view fileName, std::u16string_view source);
  [[nodiscard]] HRESULT LoadText(std::u16string_view text, std::u16string_view source);
  // Reloads a kept module by name (a file-backed one is read again), or loads the file name / name.xml of
  // the module directory; fails with E_FAIL when neither exists.
  [[nodiscard]] HRESULT Reload(std::u16string_view moduleName, std::u16string_view source);

  const std::vector<KBModule>& Modules() const { return modules_; }
  const KBModule* Find(std::u16string_view name) const;
  // Every load in order: "file NAME", "text NAME", "reload NAME".
  const std::vector<std::u16string>& Log() const { return log_; }

 private:
  // Checks a file name and resolves it inside the directory; sets error information on refusal.
  [[nodiscard]] HRESULT Resolve(std::u16string_view fileName, std::u16string_view source,
                                std::filesystem::path* full, bool mustExist);
  [[nodiscard]] HRESULT ReadFile(const std::filesystem::path& full, std::u16string_view fileName,
                                 std::u16string_view source, std::u16string* text);
  KBModule& Keep(std::u16string name);

  std::filesystem::path directory_;
  std::vector<KBModule> modules_;
  std::vector<std::u16string> log_;
  int texts_ = 0;
};

}  // namespace gxhost
