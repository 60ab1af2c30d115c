#include "host/engine/host.h"

namespace gxhost {

Host::Host(gxstore::FaultTable* faults)
    : faults_(faults), context_(HostContext::Create(faults)), registrar_(Registrar::Create(faults)) {}

Host::~Host() { context_->SetRunningResponse(nullptr); }

void Host::AttachStore(ComPtr<IGXDBObjectStore> store, ComPtr<IGXDBMetadata> metadata,
                       ComPtr<IGXDBSession> session) {
  context_->SetStore(std::move(store), std::move(metadata), std::move(session));
}

ComPtr<RequestContext> Host::BeginRequest() {
  ComPtr<Response> response = Response::Create(faults_);
  context_->SetRunningResponse(response);
  return RequestContext::Create(response, &modules_, faults_);
}

void Host::EndRequest() { context_->SetRunningResponse(nullptr); }

}  // namespace gxhost
