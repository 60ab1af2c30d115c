#include "dataservices/vivorizavuzuvov/checkforcopyobjectcase.h"

#include "dataservices/vivorizavuzuvov/caselookup.h"
#include "dataservices/vivorizavuzuvov/oidlisttext.h"
#include "dataservices/vivorizavuzuvov/schemavalue.h"
#include "globalinclude/variantutil.h"
#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"

namespace {

const SAXSchemaEntry kCheckForCopyObjectCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"CheckForCopyObjectCase", CheckForCopyObjectCaseParser::kCheckForCopyObjectCase),
    SAXSchemaStringAttribute(u"MultipleOIDs", CheckForCopyObjectCaseParser::kMultipleOIDs),
    SAXSchemaStringAttribute(u"FromCaseName", CheckForCopyObjectCaseParser::kFromCaseName),
    SAXSchemaStringAttribute(u"ToCaseName", CheckForCopyObjectCaseParser::kToCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

constexpr std::u16string_view kScopeName = u"VIVORizavuzUvov::CheckForCopyObjectCase";
constexpr std::u16string_view kItemVanished =
    u"This item no longer exists in the workspace.\nIt may have been deleted by another user.\n"
    u"Your view will now be refreshed to bring it up to date.";
// What GetAttributes selects: the attributes a case copy concerns.
constexpr LONG kCopySelection = 14;
// The value kind of attributes that refer to objects.
constexpr LONG kObjectReferences = 3;

}  // namespace

const SAXSchemaEntry* CheckForCopyObjectCaseParser::GetSchema() { return kCheckForCopyObjectCaseTable; }

HRESULT CheckForCopyObjectCaseParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kCheckForCopyObjectCase) return E_INVALIDARG;
  *handler = this;
  return S_OK;
}

HRESULT CheckForCopyObjectCaseParser::Start(LONG) {
  multipleOids_.clear();
  fromCaseName_.clear();
  toCaseName_.clear();
  requested_.Clear();
  result_.Clear();
  return S_OK;
}

HRESULT CheckForCopyObjectCaseParser::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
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

LONG CheckForCopyObjectCaseParser::NearestRequestedAncestor(GXObject* object) {
  ComPtr<GXObject> current(object);
  SortedIntegerSet visited;  // a parent chain that comes back to itself ends the walk
  for (;;) {
    GX_SCOPE(step, kScopeName, 1);  // each step of the walk traces its entry
    ComPtr<GXObject> parent;
    GX_CHECK(step, current->GetParent(parent.put()));
    if (!parent) return -1;
    LONG oid = 0;
    GX_CHECK(step, parent->GetOID(&oid));
    if (requested_.Contains(oid)) return oid;
    if (!visited.Insert(oid)) return -1;
    current = parent;
  }
}

bool CheckForCopyObjectCaseParser::SetInBoth(GXComException& ex, IGXDBAttribute* from, IGXDBAttribute* to,
                                             const VARIANT& index) {
  if (!from || !to) ex.FailAt(GX_HERE, E_POINTER);  // no description of its own
  VARIANT_BOOL fromSet = VARIANT_FALSE;
  VARIANT_BOOL toSet = VARIANT_FALSE;
  GX_CHECK(ex, from->IsSet(index, &fromSet));
  GX_CHECK(ex, to->IsSet(index, &toSet));
  return fromSet != VARIANT_FALSE && toSet != VARIANT_FALSE;
}

void CheckForCopyObjectCaseParser::CheckReferencedObjects(GXComException& ex, IGXDBAttribute* attribute, bool vector) {
  auto checkReferenced = [&](GXObject* referenced) {
    if (!referenced) return;  // not set
    LONG oid = 0;
    GX_CHECK(ex, referenced->GetOID(&oid));
    if (oid != 0 && checked_.count(oid) == 0) CheckObject(ex, oid);
  };
  if (!vector) {
    ComPtr<GXObject> referenced;
    GX_CHECK(ex, VariantUtil::GetAttributeObject(attribute, referenced.put()));
    checkReferenced(referenced.Get());
    return;
  }
  // The count is asked again before each step.
  for (LONG index = 1;; ++index) {
    LONG count = 0;
    GX_CHECK(ex, attribute->GetCount(&count));
    if (index > count) break;
    ComPtr<GXObject> referenced;
    GX_CHECK(ex, VariantUtil::GetAttributeObject(attribute, index, referenced.put()));
    checkReferenced(referenced.Get());
  }
}

void CheckForCopyObjectCaseParser::CheckObject(GXComException& ex, LONG oid) {
  if (depth_ >= kMaxReferenceDepth) GX_FAIL(ex, E_FAIL, kReferencesTooDeep, kMaxReferenceDepth, oid);
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(++d) {}
    ~Level() { --depth; }
  } level(depth_);
  checked_.insert(oid);

  IGXDBObjectStore* store = service_->ObjectStore();
  ComPtr<GXObject> object;
  HRESULT hr = ex.Take(store->GetObject(oid, object.put()));
  if (hr == GXDB_E_OBJECTDELETED) GX_FAIL(ex, E_FAIL, kItemVanished);
  if (FAILED(hr)) ex.FailAt(GX_HERE);

  const LONG ancestor = NearestRequestedAncestor(object.Get());

  // Here "GoverningCase" is a case name like any other.
  const LONG fromCase = LookUpCaseId(ex, GX_HERE, store, fromCaseName_, kUnknownFromCase);
  const LONG toCase = LookUpCaseId(ex, GX_HERE, store, toCaseName_, kUnknownToCase);

  const VariantHolder selection = VariantHolder::FromI4(kCopySelection);
  ComPtr<IGXDBAttributeCollection> fromAttributes;
  ComPtr<IGXDBAttributeCollection> toAttributes;
  GX_CHECK(ex, object->GetAttributes(*VariantHolder::FromI4(fromCase), *selection, fromAttributes.put()));
  GX_CHECK(ex, object->GetAttributes(*VariantHolder::FromI4(toCase), *selection, toAttributes.put()));
  ex.CheckPointer(fromAttributes);
  ex.CheckPointer(toAttributes);
  LONG fromCount = 0;
  LONG toCount = 0;
  GX_CHECK(ex, fromAttributes->GetCount(&fromCount));
  GX_CHECK(ex, toAttributes->GetCount(&toCount));

  for (LONG position = 1; position <= fromCount; ++position) {
    // The attribute in the from case, its definition, and the same attribute as seen in the to case.
    ComPtr<IGXDBAttribute> from;
    GX_CHECK(ex, fromAttributes->Item(position, from.put()));
    ex.CheckPointer(from);
    ComPtr<IGXDBAttributeDef> definition;
    GX_CHECK(ex, from->GetDefinition(definition.put()));
    ex.CheckPointer(definition);
    BStr name;
    GX_CHECK(ex, definition->GetName(name.put()));
    ComPtr<IUnknown> toUnknown;
    GX_CHECK(ex, object->GetAttribute(name.Get(), *VariantHolder::FromI4(toCase), toUnknown.put()));
    ComPtr<IGXDBAttribute> to;
    if (toUnknown) GX_CHECK(ex, toUnknown.As(&to));
    VARIANT_BOOL followed = VARIANT_FALSE;
    LONG valueKind = 0;
    VARIANT_BOOL vector = VARIANT_FALSE;
    GX_CHECK(ex, definition->IsFollowedOnCopy(&followed));
    GX_CHECK(ex, from->GetValueKind(&valueKind));
    GX_CHECK(ex, from->IsVector(&vector));

    if (followed != VARIANT_FALSE) {
      // A copy follows the references: check the objects they lead to first.
      if (followed != VARIANT_TRUE || valueKind != kObjectReferences) continue;
      CheckReferencedObjects(ex, from.Get(), vector != VARIANT_FALSE);
      continue;
    }

    // A value set in both cases would be overridden by the copy.
    bool overridden = false;
    if (vector != VARIANT_FALSE) {
      LONG count = 0;
      GX_CHECK(ex, from->GetCount(&count));
      for (LONG index = 1; index <= count && !overridden; ++index)
        overridden = SetInBoth(ex, from.Get(), to.Get(), *VariantHolder::FromI4(index));
    } else {
      overridden = SetInBoth(ex, from.Get(), to.Get(), *VariantHolder());
    }
    if (overridden) {
      result_.Insert(ancestor != -1 ? ancestor : oid);
      return;
    }
  }
}

void CheckForCopyObjectCaseParser::WriteAnswer(GXComException& ex) {
  GX_CHECK(ex, service_->StartElement(u"CheckForCopyObjectCase"));
  for (LONG oid : result_) {
    GX_CHECK(ex, service_->AddAttribute(u"OID", oid));
    GX_CHECK(ex, service_->AddAttribute(u"CheckForOverride", u"True"));
    GX_CHECK(ex, service_->WriteElement(u"Object"));
  }
  GX_CHECK(ex, service_->EndElement(u"CheckForCopyObjectCase"));
}

HRESULT CheckForCopyObjectCaseParser::End(LONG id) {
  if (id != kCheckForCopyObjectCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    if (!service_->ObjectStore()) GX_FAIL(ex, E_FAIL, kNoObjectStore);

    CutOidList(multipleOids_, requested_);
    // Every requested object is checked, even one an earlier check already reached.
    for (LONG oid : requested_) CheckObject(ex, oid);
    WriteAnswer(ex);
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::CheckForCopyObjectCase(BSTR requestText) {
  GX_SCOPE(ex, kScopeName, 1);
  GX_TRY {
    CheckForCopyObjectCaseParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
