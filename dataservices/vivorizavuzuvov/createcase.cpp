#include "dataservices/vivorizavuzuvov/createcase.h"

#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kCreateCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaIntElement(u"OID", CreateCaseSchema::kOID),
    SAXSchemaComplex(u"CreateCase", CreateCaseSchema::kCreateCase),
    SAXSchemaChild(CreateCaseSchema::kOID),
    SAXSchemaBoolAttribute(u"Global", CreateCaseSchema::kGlobal),
    SAXSchemaStringAttribute(u"CaseName", CreateCaseSchema::kCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* CreateCaseSchema::GetSchema() { return kCreateCaseTable; }

HRESULT CreateCaseMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kCreateCase) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

HRESULT CreateCaseHandler::End(LONG id) {
  if (id != CreateCaseSchema::kCreateCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    IGXDBObjectStore* store = service_->ObjectStore();
    if (!store) GX_FAIL(ex, E_FAIL, kNoObjectStore);
    // The answer needs a response: refuse before the store is changed.
    if (!service_->Response()) GX_FAIL(ex, E_FAIL, kNoResponseObject);

    BStr caseName(caseName_);
    LONG caseId = 0;
    if (global_) {
      GX_CHECK(ex, store->CreateGlobalCase(caseName.Get(), &caseId));
    } else {
      GX_CHECK(ex, store->CreateRestrictedCase(caseName.Get(), &caseId));
      for (LONG oid : oids_) {
        ComPtr<GXObject> object;
        GX_CHECK(ex, store->GetObject(oid, object.put()));
        GX_CHECK(ex, object->AssignToCase(caseId));
      }
    }
    GX_CHECK(ex, service_->SetResponseText(GXFormat(u"%d", caseId)));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::CreateCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::CreateCase", 1);
  GX_TRY {
    CreateCaseMessageParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
