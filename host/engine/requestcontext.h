// The context of one request (IGXQRequestContext): its response and the knowledge-base module loading,
// which goes to the host's module store (modules.h says which file names are refused).
#pragma once

#include "host/engine/modules.h"
#include "host/engine/response.h"
#include "platform/com/com.h"
#include "platform/interfaces/gxq.h"

namespace gxhost {

class RequestContext final : public ComObject<RequestContext, IGXQRequestContext> {
 public:
  RequestContext(ComPtr<Response> response, ModuleStore* modules, gxstore::FaultTable* faults)
      : response_(std::move(response)), modules_(modules), faults_(faults) {}

  STDMETHOD(GetResponse)(IGXQResponse** response) override;
  STDMETHOD(ReloadModule)(BSTR moduleName) override;
  STDMETHOD(LoadModuleFile)(BSTR fileName) override;
  STDMETHOD(LoadModuleXml)(BSTR text) override;

  Response* ResponseObject() const { return response_.Get(); }

 private:
  ComPtr<Response> response_;
  ModuleStore* modules_;
  gxstore::FaultTable* faults_;
};

}  // namespace gxhost
