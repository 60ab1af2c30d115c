#include "dataservices/vivorizavuzuvov/copyobjectcase.h"

#include "dataservices/vivorizavuzuvov/caselookup.h"
#include "dataservices/vivorizavuzuvov/oidlisttext.h"
#include "dataservices/vivorizavuzuvov/schemavalue.h"
#include "platform/com/bstrptr.h"

namespace {

const SAXSchemaEntry kCopyObjectCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"CopyObjectCase", CopyCaseParser::kCopyObjectCase),
    SAXSchemaIntAttribute(u"ObjectID", CopyCaseParser::kObjectID),
    SAXSchemaStringAttribute(u"MultipleOIDs", CopyCaseParser::kMultipleOIDs),
    SAXSchemaStringAttribute(u"FromCaseName", CopyCaseParser::kFromCaseName),
    SAXSchemaStringAttribute(u"ToCaseName", CopyCaseParser::kToCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

// The case name that stands for the object's own governing case (compared exactly).
constexpr std::u16string_view kGoverningCase = u"GoverningCase";
constexpr std::u16string_view kProcessPlantEquipment = u"ProcessPlantEquipment";

}  // namespace

const SAXSchemaEntry* CopyCaseParser::GetSchema() { return kCopyObjectCaseTable; }

HRESULT CopyCaseParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kCopyObjectCase) return E_INVALIDARG;
  *handler = this;
  return S_OK;
}

HRESULT CopyCaseParser::Start(LONG) {
  objectId_ = 0;
  multipleOids_.clear();
  fromCaseName_.clear();
  toCaseName_.clear();
  oids_.Clear();
  return S_OK;
}

HRESULT CopyCaseParser::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
    case kObjectID:
      objectId_ = value.intVal;
      return S_OK;
    case kMultipleOIDs:
      multipleOids_ = ValueText(value);
      return S_OK;
    case kFromCaseName:
      fromCaseName_ = ValueText(value);
      return S_OK;
    case kToCaseName:
      toCaseName_ = ValueText(value);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

LONG CopyCaseParser::ResolveCase(GXComException& ex, GXObject* object, const std::u16string& caseName,
                                 std::u16string_view unknownCaseMessage) {
  if (caseName == kGoverningCase) {
    LONG caseId = 0;
    GX_CHECK(ex, object->GetGoverningCase(&caseId));
    return caseId;
  }
  return LookUpCaseId(ex, GX_HERE, service_->ObjectStore(), caseName, unknownCaseMessage);
}

void CopyCaseParser::CopyValues(GXComException& ex, GXObject* object) {
  const LONG fromCase = ResolveCase(ex, object, fromCaseName_, kUnknownFromCase);
  const LONG toCase = ResolveCase(ex, object, toCaseName_, kUnknownToCase);
  GX_CHECK(ex, object->CopyCaseValues(fromCase, toCase));
}

void CopyCaseParser::CopyObject(GXComException& ex, LONG oid) {
  ComPtr<GXObject> object;
  GX_CHECK(ex, service_->FetchObject(oid, object.put()));
  CopyValues(ex, object.Get());
}

void CopyCaseParser::CopyProcessPlantEquipment(GXComException& ex) {
  IGXQHostContext* host = service_->HostContext();
  ex.CheckPointer(host);
  ComPtr<IGXDBObjectStore> store;
  GX_CHECK(ex, host->GetObjectStore(store.put()));
  ex.CheckPointer(store);
  BStr className(kProcessPlantEquipment);
  ComPtr<IGXDBObjectCollection> objects;
  GX_CHECK(ex, store->GetObjectsOfClass(className.Get(), objects.put()));
  if (!objects) return;  // no such objects
  LONG count = 0;
  GX_CHECK(ex, objects->GetCount(&count));
  for (LONG position = 1; position <= count; ++position) {
    ComPtr<GXObject> object;
    GX_CHECK(ex, objects->Item(position, object.put()));
    ex.CheckPointer(object);
    CopyValues(ex, object.Get());
  }
}

HRESULT CopyCaseParser::End(LONG id) {
  if (id != kCopyObjectCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    if (!service_->ObjectStore()) GX_FAIL(ex, E_FAIL, kNoObjectStore);

    if (!multipleOids_.empty()) {
      CutOidList(multipleOids_, oids_);
    } else if (objectId_ == 0) {
      CopyProcessPlantEquipment(ex);
    }

    if (oids_.Empty()) {
      if (objectId_ != 0) CopyObject(ex, objectId_);
    } else {
      for (LONG oid : oids_) CopyObject(ex, oid);
    }
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::CopyObjectCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::CopyObjectCase", 1);
  GX_TRY {
    CopyCaseParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
