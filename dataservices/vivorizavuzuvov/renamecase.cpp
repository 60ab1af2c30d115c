#include "dataservices/vivorizavuzuvov/renamecase.h"

#include "dataservices/vivorizavuzuvov/schemavalue.h"
#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kRenameCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"RenameCase", RenameCaseSchema::kRenameCase),
    SAXSchemaStringAttribute(u"CaseNameOld", RenameCaseSchema::kCaseNameOld),
    SAXSchemaStringAttribute(u"CaseNameNew", RenameCaseSchema::kCaseNameNew),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* RenameCaseSchema::GetSchema() { return kRenameCaseTable; }

HRESULT RenameCaseMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kRenameCase) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

HRESULT RenameCaseHandler::Start(LONG) {
  caseNameOld_.clear();
  caseNameNew_.clear();
  return S_OK;
}

HRESULT RenameCaseHandler::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
    case RenameCaseSchema::kCaseNameOld:
      caseNameOld_ = ValueText(value);
      return S_OK;
    case RenameCaseSchema::kCaseNameNew:
      caseNameNew_ = ValueText(value);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT RenameCaseHandler::End(LONG id) {
  if (id != RenameCaseSchema::kRenameCase) return S_OK;
  try {
    return Rename();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RenameCaseHandler::Rename() {
  if (!hostContext_) {
    SetErrorInfo(0, nullptr);
    return E_POINTER;  // the service was never given a host context
  }
  ComPtr<IGXQResponse> response;
  // Asked for, never written to. Its result is not examined, so a failure's error information is dropped: it
  // must not be taken for the cause of a later failure or stay on the thread after a successful rename.
  GXDiscardFailure(hostContext_->GetResponse(response.put()));

  ComPtr<IGXDBObjectStore> store;
  HRESULT hr = hostContext_->GetObjectStore(store.put());
  if (FAILED(hr)) return hr;
  if (!store) {
    SetErrorInfo(0, nullptr);
    return E_POINTER;
  }

  BStr oldName(caseNameOld_);
  LONG caseId = 0;
  hr = store->GetCaseId(oldName.Get(), &caseId);
  if (FAILED(hr)) return hr;

  BStr newName(caseNameNew_);
  return store->RenameCase(caseId, newName.Get());
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::RenameCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::RenameCase", 1);
  GX_TRY {
    RenameCaseMessageParser parser(HostContext());
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
