#include "dataservices/vivorizavuzuvov/governingcase.h"

namespace {

const SAXSchemaEntry kGoverningCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"GetGoverningCase", GoverningCaseSchema::kGetGoverningCase),
    SAXSchemaIntAttribute(u"OID", GoverningCaseSchema::kOID),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* GoverningCaseSchema::GetSchema() { return kGoverningCaseTable; }

HRESULT GoverningCaseMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kGetGoverningCase) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

HRESULT GoverningCaseHandler::Attribute(LONG id, const SAXSchemaValue& value) {
  if (id != GoverningCaseSchema::kOID) return E_INVALIDARG;
  oid_ = value.intVal;
  return S_OK;
}

HRESULT GoverningCaseHandler::End(LONG id) {
  if (id != GoverningCaseSchema::kGetGoverningCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    IGXDBObjectStore* store = service_->ObjectStore();
    if (!store) GX_FAIL(ex, E_FAIL, kNoObjectStore);

    LONG caseId = 0;
    if (oid_ <= -1) {
      GX_CHECK(ex, store->GetGoverningCase(&caseId));
    } else {
      ComPtr<GXObject> object;
      GX_CHECK(ex, store->GetObject(oid_, object.put()));
      GX_CHECK(ex, object->GetGoverningCase(&caseId));
    }
    GX_CHECK(ex, service_->SetResponseText(GXFormat(u"%d", caseId)));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::GetGoverningCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::GetGoverningCase", 1);
  GX_TRY {
    GoverningCaseMessageParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
