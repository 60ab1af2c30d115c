#include "dataservices/vivorizavuzuvov/setgoverningcase.h"

#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kSetGoverningCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaIntElement(u"OID", SetGoverningCaseSchema::kOID),
    SAXSchemaComplex(u"SetGoverningCase", SetGoverningCaseSchema::kSetGoverningCase),
    SAXSchemaChild(SetGoverningCaseSchema::kOID),
    SAXSchemaBoolAttribute(u"Global", SetGoverningCaseSchema::kGlobal),
    SAXSchemaStringAttribute(u"CaseName", SetGoverningCaseSchema::kCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* SetGoverningCaseSchema::GetSchema() { return kSetGoverningCaseTable; }

HRESULT SetGoverningCaseMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kSetGoverningCase) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

HRESULT SetGoverningCaseHandler::End(LONG id) {
  if (id != SetGoverningCaseSchema::kSetGoverningCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    IGXDBObjectStore* store = service_->ObjectStore();
    if (!store) GX_FAIL(ex, E_FAIL, kNoObjectStore);

    if (global_ && oids_.empty()) {
      // The store-wide governing case.
      if (caseName_.empty()) GX_FAIL(ex, E_FAIL, u"The new default casename was not passed");
      BStr caseName(caseName_);
      LONG caseId = 0;
      GX_CHECK(ex, store->GetCaseId(caseName.Get(), &caseId));
      GX_CHECK(ex, store->SetGoverningCase(caseId));
    } else {
      // Each object's own governing case; the case name is looked up again for every object.
      for (LONG oid : oids_) {
        ComPtr<GXObject> object;
        GX_CHECK(ex, store->GetObject(oid, object.put()));
        LONG caseId = 0;
        if (!caseName_.empty()) {
          BStr caseName(caseName_);
          GX_CHECK(ex, store->GetCaseId(caseName.Get(), &caseId));
        }
        GX_CHECK(ex, object->SetGoverningCase(caseId));
      }
    }
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::SetGoverningCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::SetGoverningCase", 1);
  GX_TRY {
    SetGoverningCaseMessageParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
