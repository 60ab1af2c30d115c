// The host's settings (IGXQSettings): named texts from the model file and from the command line
// (`--setting NAME=VALUE`, which wins). Names are compared exactly.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/com/com.h"
#include "platform/interfaces/gxq.h"

namespace gxstore {
class FaultTable;
}

namespace gxhost {

class Settings final : public ComObject<Settings, IGXQSettings> {
 public:
  explicit Settings(gxstore::FaultTable* faults) : faults_(faults) {}

  // GetSetting: the value, or NULL with S_OK when the setting is not set.
  STDMETHOD(GetSetting)(BSTR name, BSTR* value) override;

  void Set(std::u16string name, std::u16string value) { values_[std::move(name)] = std::move(value); }
  void Remove(const std::u16string& name) { values_.erase(name); }
  std::optional<std::u16string> Get(const std::u16string& name) const;
  const std::map<std::u16string, std::u16string>& All() const { return values_; }

 private:
  gxstore::FaultTable* faults_;
  std::map<std::u16string, std::u16string> values_;
};

// The setting names the host itself reads.
inline constexpr char16_t kSettingModuleDirectory[] = u"ModuleDirectory";
inline constexpr char16_t kSettingJournalTrace[] = u"TraceLevel::JournalTrace";
inline constexpr char16_t kSettingTraceGeneral[] = u"TraceLevel::General";

}  // namespace gxhost
