#include "dataservices/vivorizavuzuvov/removeobjectcase.h"

#include "dataservices/vivorizavuzuvov/schemavalue.h"
#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kRemoveObjectCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"RemoveObjectCase", RemoveCaseParser::kRemoveObjectCase),
    SAXSchemaIntAttribute(u"ObjectID", RemoveCaseParser::kObjectID),
    SAXSchemaStringAttribute(u"CaseName", RemoveCaseParser::kCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* RemoveCaseParser::GetSchema() { return kRemoveObjectCaseTable; }

HRESULT RemoveCaseParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kRemoveObjectCase) return E_INVALIDARG;
  *handler = this;
  return S_OK;
}

HRESULT RemoveCaseParser::Start(LONG) {
  objectId_ = 0;
  caseName_.clear();
  return S_OK;
}

HRESULT RemoveCaseParser::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
    case kObjectID:
      objectId_ = value.intVal;
      return S_OK;
    case kCaseName:
      caseName_ = ValueText(value);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT RemoveCaseParser::End(LONG id) {
  if (id != kRemoveObjectCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    ComPtr<GXObject> object;
    GX_CHECK(ex, service_->FetchObject(objectId_, object.put()));

    BStr caseName(caseName_);
    LONG caseId = 0;
    // The store's own description stays in the chain, below this request's text.
    HRESULT hr = ex.Take(service_->ObjectStore()->GetCaseId(caseName.Get(), &caseId));
    if (FAILED(hr)) GX_FAIL(ex, hr, u"Case %ls is does not exist", caseName_);

    GX_CHECK(ex, object->RemoveFromCase(caseId));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::RemoveObjectCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::RemoveObjectCase", 1);
  GX_TRY {
    RemoveCaseParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
