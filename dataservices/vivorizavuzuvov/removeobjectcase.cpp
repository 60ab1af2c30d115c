#include "dataservices/vivorizavuzuvov/removeobjectcase.h"

#include "dataservices/vivorizavuzuvov/caselookup.h"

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

HRESULT RemoveCaseParser::End(LONG id) {
  if (id != kRemoveObjectCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    ComPtr<GXObject> object;
    GX_CHECK(ex, service_->FetchObject(objectId_, object.put()));

    const LONG caseId = LookUpCaseId(ex, GX_HERE, service_->ObjectStore(), caseName_, u"Case %ls is does not exist");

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
