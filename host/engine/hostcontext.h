// The host context (IGXQHostContext): everything the host offers a data service — the object store and its
// metadata, the running request's response, settings, the session, named services, the current case and
// the active document, the journal, warnings, holds, the mode flag and the current project's reference.
//
// Every operation consults the fault table first (operation names "IGXQHostContext::<Operation>").
// Without a store (or metadata, session) the getters give NULL with S_OK, except GetSession, which fails with
// E_FAIL "The host has no session". GetResponse gives NULL outside a request. GetService knows
// "MappingServices" (compared without regard to case); another name fails with E_INVALIDARG.
#pragma once

#include <string>
#include <vector>

#include "host/engine/journal.h"
#include "host/engine/response.h"
#include "host/engine/services.h"
#include "host/engine/settings.h"
#include "platform/com/com.h"
#include "platform/interfaces/gxq.h"

namespace gxhost {

class HostContext final : public ComObject<HostContext, IGXQHostContext> {
 public:
  explicit HostContext(gxstore::FaultTable* faults);

  STDMETHOD(GetObjectStore)(IGXDBObjectStore** store) override;
  STDMETHOD(GetMetadata)(IGXDBMetadata** metadata) override;
  STDMETHOD(GetResponse)(IGXQResponse** response) override;
  STDMETHOD(GetTemplateService)(IGXQTemplateService** service) override;
  STDMETHOD(GetSettings)(IGXQSettings** settings) override;
  STDMETHOD(GetSession)(IGXDBSession** session) override;
  STDMETHOD(GetService)(BSTR name, IUnknown** service) override;
  STDMETHOD(GetCurrentCase)(LONG* caseId) override;
  STDMETHOD(SetCurrentCase)(LONG caseId) override;
  STDMETHOD(SetActiveDocument)(GXObject* document) override;
  STDMETHOD(GetActiveDocument)(GXObject** document) override;
  STDMETHOD(GetJournal)(IGXQJournal** journal) override;
  STDMETHOD(ReportWarning)(BSTR text) override;
  // CreateHold: an object of class "Hold" made through the store contract, named name (when not empty),
  // with "CreatedDate" = now (VT_DATE, UTC) and "CreatedReason" = text (when a non-empty VT_BSTR). A failing
  // store call fails CreateHold with the store's HRESULT and error information; the hold made so far stays.
  STDMETHOD(CreateHold)(BSTR name, VARIANT text, GXObject** hold) override;
  STDMETHOD(ExchangeModeFlag)(VARIANT_BOOL value, VARIANT_BOOL* previous) override;
  // GetCurrentProjectRef: the session's project's reference (GetSession, GetProject, GetProjectRef).
  STDMETHOD(GetCurrentProjectRef)(IGXDBProjectRef** ref) override;

  // Set up by the host.
  void SetStore(ComPtr<IGXDBObjectStore> store, ComPtr<IGXDBMetadata> metadata, ComPtr<IGXDBSession> session);
  void SetRunningResponse(ComPtr<Response> response) { response_ = std::move(response); }
  Settings& SettingsObject() { return *settings_; }
  Journal& JournalObject() { return *journal_; }
  TemplateService& Templates() { return *templates_; }
  MappingServices& Mapping() { return *mapping_; }

  // What the host keeps.
  const std::vector<std::u16string>& Warnings() const { return warnings_; }
  void ClearWarnings() { warnings_.clear(); }
  LONG CurrentCase() const { return currentCase_; }
  GXObject* ActiveDocument() const { return activeDocument_.Get(); }
  VARIANT_BOOL ModeFlag() const { return modeFlag_; }

 private:
  gxstore::FaultTable* faults_;
  ComPtr<IGXDBObjectStore> store_;
  ComPtr<IGXDBMetadata> metadata_;
  ComPtr<IGXDBSession> session_;
  ComPtr<Response> response_;
  ComPtr<Settings> settings_;
  ComPtr<Journal> journal_;
  ComPtr<TemplateService> templates_;
  ComPtr<MappingServices> mapping_;
  std::vector<std::u16string> warnings_;
  LONG currentCase_ = 0;
  ComPtr<GXObject> activeDocument_;
  VARIANT_BOOL modeFlag_ = VARIANT_FALSE;
};

}  // namespace gxhost
