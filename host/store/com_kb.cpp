// The built-in behaviours of knowledge-base rules and methods.
#include "host/store/comface.h"

namespace gxstore {
namespace {

// A result object that writes its own answer (IGXQSelfWritingResult): it sets its text as the response text.
class SelfWriting final : public ComObject<SelfWriting, IDispatch, IGXQSelfWritingResult> {
 public:
  GX_DISPATCH_WITHOUT_TYPEINFO
  SelfWriting(StatePtr st, std::u16string text) : st_(std::move(st)), text_(std::move(text)) {}
  STDMETHOD(WriteTo)(IGXQResponse* response) override {
    GXS_BEGIN("IGXQSelfWritingResult::WriteTo");
    GXS_FAULT;
    if (!response) Fail(E_POINTER, u"No response was given");
    BSTR t = NewBstr(text_);
    HRESULT hr = response->SetText(t);
    SysFreeString(t);
    if (FAILED(hr)) return hr;
    GXS_END
  }

 private:
  StatePtr st_;
  std::u16string text_;
};

}  // namespace

void RunBehaviour(const StatePtr& st, const KbItem& k, Oid self, SAFEARRAY** args, VARIANT* result) {
  const Behaviour& b = k.behaviour;
  Model& m = st->m();
  if (b.kind == u"value") {
    if (!b.isArray) {
      PlainToVariant(st, b.value, result);
      return;
    }
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(b.values.size()));
    if (!sa) throw std::bad_alloc();
    VARIANT* data = nullptr;
    SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
    try {
      for (std::size_t i = 0; i < b.values.size(); ++i) PlainToVariant(st, b.values[i], &data[i]);
    } catch (...) {
      SafeArrayUnaccessData(sa);
      SafeArrayDestroy(sa);
      throw;
    }
    SafeArrayUnaccessData(sa);
    result->parray = sa;
    result->vt = VT_ARRAY | VT_VARIANT;
    return;
  }
  if (b.kind == u"arguments") {
    if (!args || !*args) return;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayCopy(*args, &copy);
    if (FAILED(hr)) Fail(hr, u"The arguments could not be copied");
    VARTYPE vt = VT_VARIANT;
    SafeArrayGetVartype(copy, &vt);
    result->parray = copy;
    result->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    return;
  }
  if (b.kind == u"context") {
    if (!st->host) Fail(GXDB_E_REFUSED, u"'" + k.name + u"' reports the host's context, but no host is attached to the store");
    LONG c = 0;
    HRESULT hr = st->host->GetCurrentCase(&c);
    if (FAILED(hr)) Fail(hr, u"The host's current case could not be read");
    ComPtr<GXObject> doc;
    hr = st->host->GetActiveDocument(doc.put());
    if (FAILED(hr)) Fail(hr, u"The host's active document could not be read");
    LONG oid = 0;
    if (doc) doc->GetOID(&oid);
    PlainToVariant(st, Value::Text(u"CurrentCase=" + Dec(c) + u";ActiveDocument=" + Dec(oid)), result);
    return;
  }
  if (b.kind == u"setAttribute") {
    Oid target = b.target != 0 ? b.target : (self != 0 ? self : m.root);
    Object& o = m.Get(target);
    const AttributeDef* d = o.cls->Attr(b.attribute);
    if (!d) Fail(GXDB_E_UNKNOWNATTRIBUTE, u"Class '" + o.cls->name + u"' has no attribute '" + b.attribute + u"'");
    CaseId c = kNoCase;
    if (d->caseDependent) c = m.ResolveCase(o, b.caseName.empty() ? std::nullopt : std::optional<CaseId>(m.CaseIdOf(b.caseName)));
    if (b.isArray) m.SetAll(o, *d, c, b.values);
    else if (d->vector) m.SetAll(o, *d, c, b.value.IsSet() ? std::vector<Value>{b.value} : std::vector<Value>{});
    else m.SetElement(o, *d, c, 0, b.value);
    return;
  }
  if (b.kind == u"fail") Fail(b.hr, b.text.empty() ? u"'" + k.name + u"' failed" : b.text);
  if (b.kind == u"selfWriting") {
    ComPtr<SelfWriting> w = SelfWriting::Create(st, b.text);
    result->pdispVal = static_cast<IDispatch*>(w.Detach());
    result->vt = VT_DISPATCH;
    return;
  }
  Fail(GXDB_E_REFUSED, u"'" + k.name + u"' has an unknown behaviour '" + b.kind + u"'");
}

}  // namespace gxstore
