// The host's service registrar (IGXQServiceRegistrar): records what a data service announces in Register,
// in call order, so the host (and its tests) can see the service name, the methods and the privileges.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/interfaces/gxq.h"

namespace gxstore {
class FaultTable;
}

namespace gxhost {

struct RegisteredMethod {
  LONG id = 0;
  std::u16string name;
  std::u16string className;  // the class-name variant as text; empty when it was not a string
  VARTYPE classNameType = VT_EMPTY;
  std::u16string secondName;
  std::u16string description;
  LONG flags[3] = {0, 0, 0};
};

struct RegisteredPrivilege {
  std::u16string name;
  std::u16string group;
  std::u16string description;
};

class Registrar final : public ComObject<Registrar, IGXQServiceRegistrar> {
 public:
  explicit Registrar(gxstore::FaultTable* faults) : faults_(faults) {}

  STDMETHOD(RegisterService)(BSTR serviceName) override;
  STDMETHOD(RegisterPrivilege)(BSTR name, BSTR group, BSTR description) override;
  STDMETHOD(RegisterMethod)(LONG methodId, BSTR name, VARIANT className, BSTR secondName, BSTR description,
                            LONG flag1, LONG flag2, LONG flag3) override;

  const std::vector<std::u16string>& Services() const { return services_; }
  const std::vector<RegisteredMethod>& Methods() const { return methods_; }
  const std::vector<RegisteredPrivilege>& Privileges() const { return privileges_; }
  // Every call in order, as "RegisterService", "RegisterMethod", "RegisterPrivilege" (failed calls too).
  const std::vector<std::string>& Calls() const { return calls_; }
  // The registered method of that name (compared without regard to case), or nullptr.
  const RegisteredMethod* FindMethod(std::u16string_view name) const;

 private:
  gxstore::FaultTable* faults_;
  std::vector<std::u16string> services_;
  std::vector<RegisteredMethod> methods_;
  std::vector<RegisteredPrivilege> privileges_;
  std::vector<std::string> calls_;
};

}  // namespace gxhost
