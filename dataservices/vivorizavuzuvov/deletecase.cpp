#include "dataservices/vivorizavuzuvov/deletecase.h"

#include "dataservices/vivorizavuzuvov/schemavalue.h"
#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kDeleteCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"DeleteCase", DeleteCaseSchema::kDeleteCase),
    SAXSchemaStringAttribute(u"CaseName", DeleteCaseSchema::kCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* DeleteCaseSchema::GetSchema() { return kDeleteCaseTable; }

HRESULT DeleteCaseMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kDeleteCase) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

HRESULT DeleteCaseHandler::Start(LONG) {
  caseName_.clear();
  return S_OK;
}

HRESULT DeleteCaseHandler::Attribute(LONG id, const SAXSchemaValue& value) {
  if (id != DeleteCaseSchema::kCaseName) return E_INVALIDARG;
  caseName_ = ValueText(value);
  return S_OK;
}

HRESULT DeleteCaseHandler::End(LONG id) {
  if (id != DeleteCaseSchema::kDeleteCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    IGXDBObjectStore* store = service_->ObjectStore();
    if (!store) GX_FAIL(ex, E_FAIL, kNoObjectStore);
    // The answer needs a response: refuse before the store is changed.
    if (!service_->Response()) GX_FAIL(ex, E_FAIL, kNoResponseObject);

    BStr caseName(caseName_);
    LONG caseId = 0;
    GX_CHECK(ex, store->GetCaseId(caseName.Get(), &caseId));
    GX_CHECK(ex, store->DeleteCase(caseId));
    GX_CHECK(ex, service_->SetResponseText(GXFormat(u"%d", caseId)));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::DeleteCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::DeleteCase", 1);
  GX_TRY {
    DeleteCaseMessageParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
