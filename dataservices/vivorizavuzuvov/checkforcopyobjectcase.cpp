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
  checked_.Clear();
  work_.clear();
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

void CheckForCopyObjectCaseParser::BeginObject(GXComException& ex, LONG oid) {
  checked_.Insert(oid);

  IGXDBObjectStore* store = service_->ObjectStore();
  PendingObject pending;
  pending.oid = oid;
  HRESULT hr = ex.Take(store->GetObject(oid, pending.object.put()));
  if (hr == GXDB_E_OBJECTDELETED) GX_FAIL(ex, E_FAIL, kItemVanished);
  if (FAILED(hr)) ex.FailAt(GX_HERE);

  pending.ancestor = NearestRequestedAncestor(pending.object.Get());

  // Here "GoverningCase" is a case name like any other.
  const LONG fromCase = LookUpCaseId(ex, GX_HERE, store, fromCaseName_, kUnknownFromCase);
  pending.toCase = LookUpCaseId(ex, GX_HERE, store, toCaseName_, kUnknownToCase);

  const VariantHolder selection = VariantHolder::FromI4(kCopySelection);
  ComPtr<IGXDBAttributeCollection> toAttributes;
  GX_CHECK(ex, pending.object->GetAttributes(*VariantHolder::FromI4(fromCase), *selection,
                                             pending.fromAttributes.put()));
  GX_CHECK(ex, pending.object->GetAttributes(*VariantHolder::FromI4(pending.toCase), *selection,
                                             toAttributes.put()));
  ex.CheckPointer(pending.fromAttributes);
  ex.CheckPointer(toAttributes);
  LONG toCount = 0;
  GX_CHECK(ex, pending.fromAttributes->GetCount(&pending.fromCount));
  GX_CHECK(ex, toAttributes->GetCount(&toCount));
  work_.push_back(std::move(pending));
}

LONG CheckForCopyObjectCaseParser::NextReference(GXComException& ex, PendingObject& at) {
  ComPtr<GXObject> referenced;
  if (!at.vector) {
    GX_CHECK(ex, VariantUtil::GetAttributeObject(at.references.Get(), referenced.put()));
    at.references.Reset();
  } else {
    // The count is asked again before each step.
    LONG count = 0;
    GX_CHECK(ex, at.references->GetCount(&count));
    if (++at.index > count) {
      at.references.Reset();
      return 0;
    }
    GX_CHECK(ex, VariantUtil::GetAttributeObject(at.references.Get(), at.index, referenced.put()));
  }
  if (!referenced) return 0;  // not set
  LONG oid = 0;
  GX_CHECK(ex, referenced->GetOID(&oid));
  return oid;
}

bool CheckForCopyObjectCaseParser::CheckPosition(GXComException& ex, PendingObject& at) {
  // The attribute in the from case, its definition, and the same attribute as seen in the to case.
  ComPtr<IGXDBAttribute> from;
  GX_CHECK(ex, at.fromAttributes->Item(at.position, from.put()));
  ex.CheckPointer(from);
  ComPtr<IGXDBAttributeDef> definition;
  GX_CHECK(ex, from->GetDefinition(definition.put()));
  ex.CheckPointer(definition);
  BStr name;
  GX_CHECK(ex, definition->GetName(name.put()));
  ComPtr<IUnknown> toUnknown;
  GX_CHECK(ex, at.object->GetAttribute(name.Get(), *VariantHolder::FromI4(at.toCase), toUnknown.put()));
  ComPtr<IGXDBAttribute> to;
  if (toUnknown) GX_CHECK(ex, toUnknown.As(&to));
  VARIANT_BOOL followed = VARIANT_FALSE;
  LONG valueKind = 0;
  VARIANT_BOOL vector = VARIANT_FALSE;
  GX_CHECK(ex, definition->IsFollowedOnCopy(&followed));
  GX_CHECK(ex, from->GetValueKind(&valueKind));
  GX_CHECK(ex, from->IsVector(&vector));

  if (followed != VARIANT_FALSE) {
    // A copy follows the references: the objects they lead to are checked first, before the next position.
    if (followed != VARIANT_TRUE || valueKind != kObjectReferences) return false;
    at.references = from;
    at.vector = vector != VARIANT_FALSE;
    at.index = 0;
    return false;
  }

  // A value set in both cases would be overridden by the copy.
  if (vector != VARIANT_FALSE) {
    LONG count = 0;
    GX_CHECK(ex, from->GetCount(&count));
    for (LONG index = 1; index <= count; ++index)
      if (SetInBoth(ex, from.Get(), to.Get(), *VariantHolder::FromI4(index))) return true;
    return false;
  }
  return SetInBoth(ex, from.Get(), to.Get(), *VariantHolder());
}

void CheckForCopyObjectCaseParser::CheckObject(GXComException& ex, LONG oid) {
  // Depth first, as one nested check per referenced object would go, but with the objects being checked held
  // in a work list: any chain of references that fits in memory is followed.
  work_.clear();
  BeginObject(ex, oid);
  while (!work_.empty()) {
    PendingObject& at = work_.back();
    if (at.references) {
      const LONG referenced = NextReference(ex, at);
      if (referenced != 0 && !checked_.Contains(referenced)) BeginObject(ex, referenced);  // `at` may move
      continue;
    }
    if (++at.position > at.fromCount) {
      work_.pop_back();
      continue;
    }
    if (CheckPosition(ex, at)) {
      // This object is done: reported (as its nearest requested ancestor when it has one).
      result_.Insert(at.ancestor != -1 ? at.ancestor : at.oid);
      work_.pop_back();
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
