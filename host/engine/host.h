// The reference host: one host context with its settings, journal and services, the service registrar, the
// knowledge-base module store, and the response of the running request. A program (gxq, the tests) makes a
// Host, attaches the store, hands HostContext() to the data service's Initialize and Registrar() to its
// Register, and brackets every request with BeginRequest / EndRequest.
#pragma once

#include "host/engine/hostcontext.h"
#include "host/engine/modules.h"
#include "host/engine/registrar.h"
#include "host/engine/requestcontext.h"
#include "host/engine/response.h"

namespace gxhost {

class Host {
 public:
  // faults: the fault table that the host's operations consult (the store's own table, so that one
  // --fail list covers both); may be null.
  explicit Host(gxstore::FaultTable* faults = nullptr);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void AttachStore(ComPtr<IGXDBObjectStore> store, ComPtr<IGXDBMetadata> metadata, ComPtr<IGXDBSession> session);

  HostContext& Context() { return *context_; }
  Registrar& RegistrarObject() { return *registrar_; }
  ModuleStore& Modules() { return modules_; }
  Settings& SettingsObject() { return context_->SettingsObject(); }
  Journal& JournalObject() { return context_->JournalObject(); }
  gxstore::FaultTable* Faults() const { return faults_; }

  // A fresh response for the next request, which the host context hands out as the running one, and the
  // request context over it. The response stays readable after EndRequest.
  ComPtr<RequestContext> BeginRequest();
  // The host context hands out no response any more.
  void EndRequest();

 private:
  gxstore::FaultTable* faults_;
  ComPtr<HostContext> context_;
  ComPtr<Registrar> registrar_;
  ModuleStore modules_;
};

}  // namespace gxhost
