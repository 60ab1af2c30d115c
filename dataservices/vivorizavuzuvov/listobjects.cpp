#include "dataservices/vivorizavuzuvov/listobjects.h"

#include "dataservices/dataserviceinclude/objectenumerator.h"
#include "dataservices/vivorizavuzuvov/schemavalue.h"
#include "globalinclude/textcompare.h"
#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"

namespace {

const SAXSchemaEntry kListObjectsTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"ListObjects", ListObjectsSchema::kListObjects),
    SAXSchemaStringAttribute(u"FilterClass", ListObjectsSchema::kFilterClass),
    SAXSchemaStringAttribute(u"FilterView", ListObjectsSchema::kFilterView),
    SAXSchemaStringAttribute(u"FilterRule", ListObjectsSchema::kFilterRule),
    SAXSchemaBoolAttribute(u"Parentless", ListObjectsSchema::kParentless),
    SAXSchemaStringAttribute(u"ReadWriteMode", ListObjectsSchema::kReadWriteMode),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

constexpr std::u16string_view kGenericClass = u"GenericClass";
constexpr std::u16string_view kDefaultFilterSetting = u"DefaultFilter";
constexpr std::u16string_view kNotAValidClass = u"Filter class %ls is not a valid class";
constexpr std::u16string_view kFilterNotAvailable =
    u"Requested Filter %ls is not installed and Default Filter is not available";
constexpr std::u16string_view kNotAValidClassView = u"Filter class view %ls is not a valid class view";
constexpr std::u16string_view kNoResponseForXml = u"Cannot access the GXQResponse object to write to it";

// The class `name` of the metadata; a failure is raised with its HRESULT and "Filter class ... is not a valid
// class".
ComPtr<IGXDBClass> LookUpClass(GXComException& ex, const GXSourcePosition& pos, IGXDBMetadata* metadata,
                               std::u16string_view name) {
  BStr text(name);
  ComPtr<IGXDBClass> cls;
  const HRESULT hr = ex.Take(metadata->GetClass(text.Get(), cls.put()));
  if (FAILED(hr)) ex.FailAt(pos, hr, kNotAValidClass, name);
  ex.CheckPointer(cls, kNotAValidClass, name);
  return cls;
}

// A VT_BSTR value that lends `text` (the caller keeps it): no copy of the text for an attribute list, which
// copies what it is given. A NULL text is lent as `empty`, a non-NULL empty text, as a copy of it would be.
VARIANT LentText(const BStr& text, const BStr& empty) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text ? text.Get() : empty.Get();
  return v;
}

ComPtr<IGXDBObjectCollection> Instances(GXComException& ex, IGXDBClass* cls) {
  ComPtr<IGXDBObjectCollection> objects;
  GX_CHECK(ex, cls->GetInstances(objects.put()));
  return objects;
}

}  // namespace

const SAXSchemaEntry* ListObjectsSchema::GetSchema() { return kListObjectsTable; }

HRESULT ListObjectsMessageParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kListObjects) return E_INVALIDARG;
  *handler = &handler_;
  return S_OK;
}

std::optional<std::u16string> ListObjectsViewMode(const std::optional<std::u16string>& readWriteMode) {
  if (!readWriteMode || readWriteMode->empty()) return std::u16string(u"RW");
  if (EqualsIgnoringAsciiCase(*readWriteMode, u"None")) return std::u16string();
  if (EqualsIgnoringAsciiCase(*readWriteMode, u"R") || EqualsIgnoringAsciiCase(*readWriteMode, u"W") ||
      EqualsIgnoringAsciiCase(*readWriteMode, u"RW"))
    return readWriteMode;
  return std::nullopt;
}

HRESULT ListObjectsHandler::Start(LONG) {
  filterClass_.reset();
  filterView_.reset();
  filterRule_.reset();
  readWriteMode_.reset();
  parentless_ = false;
  return S_OK;
}

HRESULT ListObjectsHandler::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
    case ListObjectsSchema::kFilterClass: filterClass_ = std::u16string(ValueText(value)); return S_OK;
    case ListObjectsSchema::kFilterView: filterView_ = std::u16string(ValueText(value)); return S_OK;
    case ListObjectsSchema::kFilterRule: filterRule_ = std::u16string(ValueText(value)); return S_OK;
    case ListObjectsSchema::kReadWriteMode: readWriteMode_ = std::u16string(ValueText(value)); return S_OK;
    case ListObjectsSchema::kParentless: parentless_ = value.boolVal; return S_OK;
    default: return E_INVALIDARG;
  }
}

ComPtr<IGXDBObjectCollection> ListObjectsHandler::FilterCollection(GXComException& ex, IGXDBMetadata* metadata) {
  const std::u16string& rule = *filterRule_;
  ComPtr<IGXDBFilter> filter;
  {
    BStr name(rule);
    if (FAILED(metadata->GetFilter(name.Get(), filter.put()))) {
      // Not installed: the filter the host's settings name instead. Why the requested one failed is not
      // part of the answer.
      SetErrorInfo(0, nullptr);
      filter.Reset();
    }
  }
  if (!filter) {
    IGXQHostContext* host = service_->HostContext();
    ex.CheckPointer(host);
    ComPtr<IGXQSettings> settings;
    GX_CHECK(ex, host->GetSettings(settings.put()));
    // A host without a settings object has no default filter either: the request fails, never answers
    // an empty success.
    if (!settings) GX_FAIL(ex, E_FAIL, kFilterNotAvailable, rule);
    BStr settingName(kDefaultFilterSetting);
    BStr defaultName;
    HRESULT hr = ex.Take(settings->GetSetting(settingName.Get(), defaultName.put()));
    if (FAILED(hr)) GX_FAIL(ex, hr, kFilterNotAvailable, rule);
    hr = ex.Take(metadata->GetFilter(defaultName.Get(), filter.put()));
    if (FAILED(hr)) GX_FAIL(ex, hr, kFilterNotAvailable, rule);
    ex.CheckPointer(filter, kFilterNotAvailable, rule);
  }
  ComPtr<IGXDBObjectCollection> objects;
  GX_CHECK(ex, filter->GetObjects(objects.put()));
  return objects;
}

ComPtr<IGXDBObjectCollection> ListObjectsHandler::SourceCollection(GXComException& ex, IGXDBMetadata* metadata) {
  if (filterClass_ && !filterClass_->empty()) {
    ComPtr<IGXDBClass> cls = LookUpClass(ex, GX_HERE, metadata, *filterClass_);
    return Instances(ex, cls.Get());
  }
  if (filterRule_) return FilterCollection(ex, metadata);
  ComPtr<IGXDBClass> cls = LookUpClass(ex, GX_HERE, metadata, kGenericClass);
  return Instances(ex, cls.Get());
}

HRESULT ListObjectsHandler::End(LONG id) {
  if (id != ListObjectsSchema::kListObjects) return S_OK;
  GX_SCOPE(ex, u"GenericServices::ListObjects", 1);
  GX_TRY {
    IGXQHostContext* host = service_->HostContext();
    ex.CheckPointer(host);
    ComPtr<IGXQResponse> response;
    GX_CHECK(ex, host->GetResponse(response.put()));
    if (!response) GX_FAIL(ex, E_FAIL, kNoResponseForXml);
    ComPtr<IGXDBMetadata> metadata;
    GX_CHECK(ex, host->GetMetadata(metadata.put()));
    ex.CheckPointer(metadata);
    ComPtr<IGXQAttributeList> list;
    GX_CHECK(ex, response->CreateAttributeList(list.put()));
    ex.CheckPointer(list);

    ComPtr<IGXDBObjectCollection> objects = SourceCollection(ex, metadata.Get());

    ComPtr<IGXDBClassView> view;
    if (filterView_ && !filterView_->empty()) {
      BStr name(*filterView_);
      const HRESULT hr = ex.Take(metadata->GetClassView(name.Get(), view.put()));
      if (FAILED(hr)) GX_FAIL(ex, hr, kNotAValidClassView, *filterView_);
      ex.CheckPointer(view, kNotAValidClassView, *filterView_);
    }
    // No mode string at all (a NULL BSTR) differs from the empty one: the view includes nothing for it.
    const std::optional<std::u16string> modeText = ListObjectsViewMode(readWriteMode_);
    BStr mode = modeText ? BStr(*modeText) : BStr();

    ComPtr<IEnumVARIANT> enumerator = GetVariantEnumerator(ex, objects.Get());

    // Names made once for the whole listing.
    const BStr listElement(u"ListObjects"), objectElement(u"Object");
    const BStr oidName(u"OID"), knownNameName(u"KnownName"), editableName(u"Editable"), className(u"Class");
    const BStr emptyText(u"");
    VariantHolder fullName = VariantHolder::FromBool(true);

    GX_CHECK(ex, response->StartElement(listElement.Get(), list.Get()));
    ComPtr<GXObject> object;
    while (NextObject(ex, enumerator.Get(), &object)) {
      GX_CHECK(ex, list->Clear());
      ComPtr<IGXDBClass> cls;
      GX_CHECK(ex, object->GetClass(cls.put()));
      ex.CheckPointer(cls);
      if (view) {
        // A failing Includes fails the request: the object is never shown on an answer nobody gave.
        VARIANT_BOOL included = VARIANT_TRUE;
        GX_CHECK(ex, view->Includes(cls.Get(), mode.Get(), &included));
        if (included == VARIANT_FALSE) continue;
      }
      if (parentless_) {
        ComPtr<GXObject> parent;
        GX_CHECK(ex, object->GetParent(parent.put()));
        if (parent) continue;
      }
      BStr knownName;
      GX_CHECK(ex, object->GetName(*fullName, knownName.put()));
      BStr classText;
      GXDiscardFailure(cls->GetName(classText.put()));  // not examined: an unnamed class lists as ""
      LONG oid = 0;
      GX_CHECK(ex, object->GetOID(&oid));
      // A failing IsEditable fails the request rather than showing the object as editable.
      VARIANT_BOOL editable = VARIANT_TRUE;
      GX_CHECK(ex, object->IsEditable(&editable));

      VariantHolder oidValue = VariantHolder::FromI4(oid);
      VariantHolder editableValue = VariantHolder::FromBool(editable != VARIANT_FALSE);
      GX_CHECK(ex, list->Add(oidName.Get(), *oidValue));
      GX_CHECK(ex, list->Add(knownNameName.Get(), LentText(knownName, emptyText)));
      GX_CHECK(ex, list->Add(editableName.Get(), *editableValue));
      GX_CHECK(ex, list->Add(className.Get(), LentText(classText, emptyText)));
      GX_CHECK(ex, response->WriteElement(objectElement.Get(), list.Get(), nullptr));
      GX_CHECK(ex, list->Clear());
    }
    GX_CHECK(ex, response->EndElement(listElement.Get()));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::ListObjects(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::ListObjects", 1);
  GX_TRY {
    GX_CHECK(ex, EnsureAttributeList());
    ListObjectsMessageParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
    GX_CHECK(ex, FinishXml());
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
