#include "dataservices/vivorizavuzuvov/listcases.h"

#include "dataservices/vivorizavuzuvov/caseidlist.h"
#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kListCasesTable[] = {
    SAXSchemaStart(),
    SAXSchemaIntElement(u"ObjectId", ListCasesSchema::kObjectId),
    SAXSchemaComplex(u"ListCases", ListCasesSchema::kListCases),
    SAXSchemaBoolAttribute(u"RestrictedCases", ListCasesSchema::kRestrictedCases),
    SAXSchemaChild(ListCasesSchema::kObjectId),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

}  // namespace

const SAXSchemaEntry* ListCasesSchema::GetSchema() { return kListCasesTable; }

HRESULT ListCasesMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kListCases) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

HRESULT ListCasesHandler::Attribute(LONG id, const SAXSchemaValue& value) {
  if (id != ListCasesSchema::kRestrictedCases) return E_INVALIDARG;
  restrictedCases_ = value.boolVal;
  return S_OK;
}

HRESULT ListCasesHandler::ChildValue(LONG id, const SAXSchemaValue& value) {
  if (id != ListCasesSchema::kObjectId) return E_INVALIDARG;
  objectIds_.push_back(value.intVal);
  return S_OK;
}

void ListCasesHandler::WriteCases(GXComException& ex, const SafeArrayOwner& caseIds) {
  std::vector<LONG> ids;
  GX_CHECK(ex, ReadCaseIds(caseIds.Get(), &ids));
  for (LONG id : ids) {
    if (written_.Contains(id)) continue;
    BStr name;
    GX_CHECK(ex, service_->ObjectStore()->GetCaseName(id, name.put()));
    GX_CHECK(ex, service_->AddAttribute(u"ID", id));
    GX_CHECK(ex, service_->AddAttribute(u"CaseName", name.View()));
    GX_CHECK(ex, service_->WriteElement(u"Case"));
    written_.Insert(id);
  }
}

HRESULT ListCasesHandler::End(LONG id) {
  if (id != ListCasesSchema::kListCases) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    IGXDBObjectStore* store = service_->ObjectStore();
    if (!store) GX_FAIL(ex, E_FAIL, kNoObjectStore);

    SafeArrayOwner storeCases;
    GX_CHECK(ex, store->GetCases(storeCases.put()));
    GX_CHECK(ex, service_->StartElement(u"ListCases"));
    WriteCases(ex, storeCases);

    if (restrictedCases_ && objectIds_.size() == 1) {
      // The cases of the one object named.
      ComPtr<GXObject> object;
      GX_CHECK(ex, store->GetObject(objectIds_.front(), object.put()));
      SafeArrayOwner objectCases;
      GX_CHECK(ex, object->GetCases(objectCases.put()));
      WriteCases(ex, objectCases);
    } else if (restrictedCases_ && objectIds_.empty()) {
      SafeArrayOwner restrictedCases;
      GX_CHECK(ex, store->GetRestrictedCases(restrictedCases.put()));
      WriteCases(ex, restrictedCases);
    }
    // Two or more objects, or RestrictedCases="false": the store's cases only.

    GX_CHECK(ex, service_->EndElement(u"ListCases"));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::ListCases(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1);
  GX_TRY {
    ListCasesMessageParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
