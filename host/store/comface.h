// Internals shared by the COM objects of the store: the shared state, the method guard, and conversions
// between the model's values and VARIANTs, BSTRs and SAFEARRAYs.
//
// Every COM method has the same shape:
//   STDMETHOD(Op)(...) override {
//     GXS_BEGIN("Interface::Op");   // opens the try block
//     OutPtr(out);                  // resets the out-parameters (E_POINTER when NULL)
//     GXS_FAULT;                    // consults the fault table
//     ... work, throwing StoreError on failure ...
//     GXS_END                       // maps StoreError / bad_alloc / anything else to HRESULT + error info
//   }
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/store/errors.h"
#include "host/store/faults.h"
#include "host/store/model.h"
#include "platform/com/com.h"
#include "platform/interfaces/dispatchstubs.h"
#include "platform/interfaces/gxdb.h"
#include "platform/interfaces/gxq.h"

namespace gxstore {

// The COM objects alive, by OID: open addressing with linear probing over a power-of-two array, so that the
// object made and released for every read costs neither an allocation nor a division. Deletion shifts the
// following entries back, so no tombstones accumulate.
class LiveTable {
 public:
  GXObject* Find(Oid oid) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = Home(oid);; i = (i + 1) & mask_) {
      if (!slots_[i].obj) return nullptr;
      if (slots_[i].oid == oid) return slots_[i].obj;
    }
  }
  // Enters or replaces the object of an OID. Throws bad_alloc when the table cannot grow.
  void Put(Oid oid, GXObject* o) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    std::size_t i = Home(oid);
    while (slots_[i].obj && slots_[i].oid != oid) i = (i + 1) & mask_;
    if (!slots_[i].obj) ++count_;
    slots_[i] = {oid, o};
  }
  // Removes the entry of an OID when it holds this object.
  void Erase(Oid oid, const GXObject* o) noexcept {
    if (slots_.empty()) return;
    std::size_t i = Home(oid);
    while (slots_[i].obj && slots_[i].oid != oid) i = (i + 1) & mask_;
    if (!slots_[i].obj || slots_[i].obj != o) return;
    // Backward-shift deletion: move up every following entry whose home lies at or before the hole.
    for (std::size_t j = (i + 1) & mask_; slots_[j].obj; j = (j + 1) & mask_) {
      std::size_t h = Home(slots_[j].oid);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --count_;
  }
  std::size_t Size() const { return count_; }

 private:
  struct Slot {
    Oid oid = 0;
    GXObject* obj = nullptr;  // null: free
  };
  std::size_t Home(Oid oid) const {
    // Fibonacci hashing spreads runs of consecutive OIDs over the array.
    return static_cast<std::size_t>((static_cast<std::uint32_t>(oid) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& s : old)
      if (s.obj) Put(s.oid, s.obj);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// What every COM object of one store shares. Lives as long as the longest-lived object.
struct State {
  std::unique_ptr<Model> model;
  FaultTable faults;
  IGXQHostContext* host = nullptr;                 // borrowed; set by the host for knowledge-base runs
  LiveTable live;                                   // one COM object per OID at a time (stable identity)
  Model& m() { return *model; }
};
using StatePtr = std::shared_ptr<State>;

// Recycles the memory of one type of short-lived COM object (those the read path makes for every value): a
// freed block is kept, up to kKeep per thread, for the next object of the type instead of going back to the
// heap. A base of the final class: `class X final : public ComObject<X, I>, public Recycled<X>`. The
// sanitizer build passes every block to the heap, so that a use after release is still caught.
template <class T>
class Recycled {
 public:
  static void* operator new(std::size_t n) {
    Blocks& b = Free();
    if (n == sizeof(T) && !b.kept.empty()) {
      void* p = b.kept.back();
      b.kept.pop_back();
      return p;
    }
    return ::operator new(n);
  }
  static void operator delete(void* p, std::size_t n) noexcept {
#if !GX_ADDRESS_SANITIZED
    Blocks& b = Free();
    if (n == sizeof(T) && b.kept.size() < kKeep) {
      b.kept.push_back(p);  // reserved: cannot throw
      return;
    }
#endif
    ::operator delete(p);
  }

 private:
  static constexpr std::size_t kKeep = 64;
  struct Blocks {
    std::vector<void*> kept;
    Blocks() { kept.reserve(kKeep); }
    ~Blocks() {
      for (void* p : kept) ::operator delete(p);
    }
  };
  static Blocks& Free() {
    thread_local Blocks blocks;
    return blocks;
  }
};

// Maps the exception in flight to an HRESULT and thread error information (source: the operation).
HRESULT ComFailure(const char* operation) noexcept;

#define GXS_BEGIN(op)     \
  const char* gxs_op_ = op; \
  try {

// Consults the fault table; placed right after the out-parameters are reset, so that an injected failure
// leaves them as empty as a real one.
#define GXS_FAULT \
  if (HRESULT gxs_f_ = st_->faults.Inject(gxs_op_); FAILED(gxs_f_)) return gxs_f_

#define GXS_END                   \
  return S_OK;                    \
  }                               \
  catch (...) {                   \
    return ComFailure(gxs_op_);   \
  }

// Out-parameter checks: null -> E_POINTER (as a StoreError); otherwise the out-parameter is reset.
template <class T>
void OutPtr(T** p) {
  if (!p) Fail(E_POINTER, u"A required out-parameter is NULL");
  *p = nullptr;
}
void OutVar(VARIANT* v);
template <class T>
void OutScalar(T* p) {
  if (!p) Fail(E_POINTER, u"A required out-parameter is NULL");
  *p = T{};
}

// Strings.
std::u16string_view View(BSTR b);
BSTR NewBstr(std::u16string_view s);          // throws bad_alloc
void PutBstr(BSTR* out, std::u16string_view s);  // NULL for an empty text

// Variants of the contract.
// An argument left out in the plainest way (VT_EMPTY): the functions below give their default for it, and the
// read path tests it inline before calling them.
inline bool IsEmptyArg(const VARIANT& v) { return v.vt == VT_EMPTY; }
std::optional<CaseId> CaseArg(const Model& m, const VARIANT& v);  // nullopt = governing
std::size_t IndexArg(const VARIANT& v);                          // 0 = single value / whole vector
std::u16string UnitArg(const VARIANT& v);                        // "" = store unit
const VARIANT& Deref(const VARIANT& v);
// The model value of a VARIANT; an object must be one of this store (an object of another store with the
// same OID is refused, not mistaken for ours). Throws on unsupported types.
Value ToValue(const StatePtr& st, const VARIANT& v);
std::int32_t ObjectOid(const StatePtr& st, IUnknown* unk);  // OID of an object of this store

// COM objects for model things (each throws bad_alloc on memory failure).
ComPtr<GXObject> MakeObject(const StatePtr& st, Oid oid);  // checks that the object exists
// The COM object of an OID that a collection listed: the live one, a new one, or for an object deleted since
// one whose every call fails as a call on a deleted object's COM object does.
ComPtr<GXObject> ListedObject(const StatePtr& st, Oid oid);
ComPtr<IGXDBClass> MakeClass(const StatePtr& st, const ClassDef& c);
ComPtr<IGXDBAttribute> MakeAttribute(const StatePtr& st, Object& o, const AttributeDef& d, CaseId c);
ComPtr<IGXDBAttributeDef> MakeAttributeDef(const StatePtr& st, const AttributeDef& d);
ComPtr<IGXDBEnumeration> MakeEnumeration(const StatePtr& st, Enumeration& e);
ComPtr<IGXDBQuantityType> MakeQuantityType(const StatePtr& st, const QuantityType& q);
ComPtr<IGXDBObjectCollection> MakeCollection(const StatePtr& st, std::vector<Oid> oids);
ComPtr<IGXDBProjectRef> MakeProjectRef(const StatePtr& st, std::int32_t project);
ComPtr<IGXDBProject> MakeProject(const StatePtr& st, std::int32_t project);
ComPtr<IGXDBKBRule> MakeRule(const StatePtr& st, const KbItem& k);
ComPtr<IGXDBKBMethod> MakeMethod(const StatePtr& st, const KbItem& k);
ComPtr<IGXDBValueRef> MakeValueRef(const StatePtr& st, Oid oid, const AttributeDef& d, CaseId c, std::size_t index);
ComPtr<IUnknown> MakeDatasheet(const StatePtr& st, Oid oid);
ComPtr<IGXDBClassView> MakeClassView(const StatePtr& st, const ClassView& v);
ComPtr<IGXDBFilter> MakeFilter(const StatePtr& st, const Filter& f);
ComPtr<IGXDBAttributeCollection> MakeAttributeCollection(const StatePtr& st, std::vector<ComPtr<IGXDBAttribute>> items);

// The VARIANT for a stored value (Real/Integer converted to `unit` when given).
void ValueToVariant(const StatePtr& st, const AttributeDef& d, const Value& v, std::u16string_view unit, VARIANT* out);
void PlainToVariant(const StatePtr& st, const Value& v, VARIANT* out);  // no attribute (KB values)

// Lists.
SAFEARRAY* I4List(const std::vector<std::int32_t>& ids);  // NULL for an empty list
SAFEARRAY* BstrList(const std::vector<std::u16string>& texts, bool nullWhenEmpty);
SAFEARRAY* UnknownList(const std::vector<ComPtr<IUnknown>>& items);  // VT_UNKNOWN elements; NULL when empty

// Runs a rule or method behaviour. `self` is the object a method runs on (0 for rules).
void RunBehaviour(const StatePtr& st, const KbItem& k, Oid self, SAFEARRAY** args, VARIANT* result);

}  // namespace gxstore

namespace gxstore {
ComPtr<IGXDBObjectStore> MakeObjectStore(const StatePtr& st);
ComPtr<IGXDBMetadata> MakeMetadata(const StatePtr& st);
ComPtr<IGXDBSession> MakeSession(const StatePtr& st);
}  // namespace gxstore
