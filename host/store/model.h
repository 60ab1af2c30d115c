// The store's internal model: metadata, objects with values per case, cases, projects, claims, knowledge
// base. Plain structs with hash maps for O(1) look-ups by OID and by (case-insensitive) name; the COM face
// (com_*.cpp) is a thin layer over the operations of Model.
//
// Every operation that fails throws StoreError (errors.h) with a clear description; none leaves the model
// half-changed. Values are kept in the store's own units; unit conversion happens in the value operations.
//
// Not thread-safe: the store is apartment-threaded.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/store/errors.h"
#include "host/store/strings.h"

namespace gxstore {

using Oid = std::int32_t;
using CaseId = std::int32_t;
inline constexpr CaseId kNoCase = 0;  // slot of values that do not depend on the case

template <class T>
using NameMap = std::unordered_map<std::u16string, T, IHash, IEq>;

// ---- values ----------------------------------------------------------------------------------------------

struct Value {
  enum class Kind : std::uint8_t { Unset, Bool, Int, Real, Text, Date, Ref };
  Kind kind = Kind::Unset;
  bool b = false;
  std::int32_t i = 0;
  double r = 0;  // Real, Date (OLE Automation day number)
  Oid ref = 0;   // Ref
  std::u16string s;

  bool IsSet() const { return kind != Kind::Unset; }
  static Value Bool(bool v) { Value x; x.kind = Kind::Bool; x.b = v; return x; }
  static Value Int(std::int32_t v) { Value x; x.kind = Kind::Int; x.i = v; return x; }
  static Value Real(double v) { Value x; x.kind = Kind::Real; x.r = v; return x; }
  static Value Date(double v) { Value x; x.kind = Kind::Date; x.r = v; return x; }
  static Value Text(std::u16string v) { Value x; x.kind = Kind::Text; x.s = std::move(v); return x; }
  static Value Ref(Oid v) { Value x; x.kind = Kind::Ref; x.ref = v; return x; }
  bool operator==(const Value& o) const;
};

// ---- metadata --------------------------------------------------------------------------------------------

enum class DataType : std::uint8_t { String, Integer, Real, Object, Enum, Date, Boolean, Other };
DataType DataTypeOf(std::u16string_view name);  // case-insensitive; unknown names give Other

struct Unit {
  std::u16string name;
  double factor = 1;  // value in store unit = value in this unit * factor + offset
  double offset = 0;
  std::u16string display;
};

struct QuantityType {
  std::u16string name;
  std::u16string storeUnit;  // name of the unit with factor 1, offset 0
  std::vector<Unit> units;
  std::unordered_map<std::u16string, std::size_t> exact;  // unit name -> index
  NameMap<std::size_t> folded;                              // fallback, case-insensitive
  // Values are read in one unit many times in a row: the name last found is compared exactly first.
  const Unit* Find(std::u16string_view name) const {
    if (lastFound_ && SameText(name, lastName_)) return &units[lastIndex_];
    return Look(name);
  }
  // Forgets the name last found (the unit maps have changed).
  void ForgetLastName() const noexcept { lastFound_ = false; }

 private:
  const Unit* Look(std::u16string_view name) const;
  void Remember(std::u16string_view name, std::size_t index) const noexcept;
  mutable std::u16string lastName_;  // exact text as last asked for
  mutable std::size_t lastIndex_ = 0;
  mutable bool lastFound_ = false;
};

struct Enumeration {
  std::u16string name;
  bool closed = false;
  std::vector<std::u16string> values;  // ordered
  std::unordered_set<std::u16string> valueSet;
  std::unordered_set<std::u16string> extensions;  // values added by users
  bool Has(std::u16string_view v) const { return valueSet.count(std::u16string(v)) != 0; }
};

struct ClassDef;

struct AttributeDef {
  std::u16string name;
  std::u16string dataTypeName;  // as the model gives it ("Real", "Blob", ...)
  DataType type = DataType::Other;
  bool vector = false, table = false, column = false, followedOnCopy = false, association = false;
  bool caseDependent = true;
  std::int32_t valueKind = 1;  // 3 = object references
  std::u16string enumeration, quantityType, refClass;
  std::u16string prefix, postfix, substitution;
  // Resolved at Finish():
  const Enumeration* enumDef = nullptr;
  const QuantityType* qtDef = nullptr;
  const ClassDef* refClassDef = nullptr;
  const ClassDef* owner = nullptr;  // declaring class
  std::size_t index = 0;           // position in every class that has it (single inheritance)
};

struct Behaviour {
  // "value" (return value), "arguments" (return the arguments), "context" (the host's current case and
  // active document), "setAttribute" (write value to attribute of target in case), "fail" (hr, text),
  // "selfWriting" (return an object that writes text as its own answer).
  std::u16string kind = u"value";
  Value value;                  // value / setAttribute
  std::vector<Value> values;    // value as an array
  bool isArray = false;
  std::u16string attribute;     // setAttribute
  Oid target = 0;               // setAttribute: 0 = the object the method runs on (rule: the root)
  std::u16string caseName;      // setAttribute: empty = governing case
  HRESULT hr = 0;               // fail
  std::u16string text;          // fail / selfWriting
};

struct KbItem {  // a rule of the store or a method of a class
  std::u16string name, displayName;
  std::int32_t caseFixed = 0;  // handed out as a VARIANT_BOOL: -1 true, 0 false, other values as given
  bool hidden = false;         // rules: listed only by GetRules(true)
  Behaviour behaviour;
};

// The OIDs of a class's own instances, in OID order, as one array: reading them all walks memory in order
// rather than a tree's nodes. Objects are loaded and created in rising OID order mostly, so an insertion
// appends; any other insertion is sorted in on the next read. Removal marks the OID and the next read drops
// what is marked, so removing many objects one by one costs no moving of the rest each time. Not
// thread-safe, like the model (the reads tidy up).
class OidSet {
 public:
  void insert(Oid oid);  // nothing when present; throws bad_alloc when memory runs out
  void erase(Oid oid) noexcept;  // nothing when absent
  // The members in OID order: valid until the set changes.
  const Oid* begin() const noexcept { Tidy(); return oids_.data(); }
  const Oid* end() const noexcept { Tidy(); return oids_.data() + oids_.size(); }
  std::size_t size() const noexcept { Tidy(); return oids_.size(); }
  bool empty() const noexcept { return size() == 0; }

 private:
  void Tidy() const noexcept;  // drops the marked OIDs, then sorts and drops duplicates
  bool Gone(std::size_t i) const noexcept { return (gone_[i / 64] >> (i % 64)) & 1; }
  // Members and removed OIDs not yet dropped; ascending and without duplicates unless unsorted_.
  mutable std::vector<Oid> oids_;
  mutable std::vector<std::uint64_t> gone_;  // bit i: oids_[i] was removed; one bit for every element
  mutable std::size_t goneCount_ = 0;
  mutable bool unsorted_ = false;
};

struct ClassDef {
  std::u16string name, displayName, baseName;
  const ClassDef* base = nullptr;
  std::vector<ClassDef*> derived;
  std::size_t index = 0;  // position in the metadata (0-based)
  std::vector<std::unique_ptr<AttributeDef>> own;
  std::vector<const AttributeDef*> all;  // inherited first
  NameMap<const AttributeDef*> byName;
  std::vector<std::pair<std::u16string, Value>> properties;  // class properties, in model order
  bool partFlagA = false, partFlagB = false;
  std::u16string nameAttribute;  // display-name attribute; empty: "DisplayName" when the class has it
  const AttributeDef* nameDef = nullptr;
  std::vector<KbItem> methods;  // own
  OidSet instances;            // own instances (not derived classes'), OID order

  bool IsDerivedFrom(std::u16string_view other) const;
  // Callers read one attribute of many objects in a row, so the name last found is compared exactly first;
  // only another name is folded, hashed and looked up.
  const AttributeDef* Attr(std::u16string_view n) const {
    if (lastAttr_ && SameText(n, lastName_)) return lastAttr_;
    return FindAttr(n);
  }
  // Forgets the name last found (byName has changed).
  void ForgetLastName() const noexcept { lastAttr_ = nullptr; }

 private:
  const AttributeDef* FindAttr(std::u16string_view n) const;
  mutable std::u16string lastName_;                 // the text as last asked for (exact, not folded)
  mutable const AttributeDef* lastAttr_ = nullptr;  // what byName gives for it; null: nothing remembered
};

struct UnitSet {
  std::u16string name;
  std::vector<std::pair<std::u16string, std::u16string>> units;  // quantity type -> unit, model order
};

struct Filter {
  std::u16string name;
  std::vector<Oid> objects;       // explicit members
  std::u16string className;       // plus every instance of this class (and derived) when given
};

struct ClassViewEntry {
  std::u16string className;
  std::u16string modes;  // letters of "RW"
};
struct ClassView {
  std::u16string name;
  std::vector<ClassViewEntry> entries;
};

// ---- cases, projects, claims -----------------------------------------------------------------------------

struct Case {
  CaseId id = 0;
  std::u16string name;
  bool restricted = false;
  bool local = false;
  std::set<Oid> members;  // restricted cases only
};

struct Project {
  std::int32_t id = 0;
  std::u16string name;
  std::int32_t type = 2;         // 1 = the as-built project
  std::int32_t asBuiltState = 0;
  std::int32_t parent = 0;       // project it was derived from (0 = none)
};

struct Session {
  std::int32_t project = 0;
  std::u16string user, discipline;
  std::set<std::u16string, std::less<>> privileges;  // exact names
};

struct Mapping {
  Oid object = 0;
  std::vector<Oid> mapped;
  std::u16string context;  // e.g. "ObjectMapping"; informative
};

// ---- objects ---------------------------------------------------------------------------------------------

// The elements of one slot, with the interface of a std::vector<Value> as far as the store uses it. Most
// slots hold one value: that one is kept inline, in the slot, so reading or writing it touches the slot's own
// cache lines and no block of its own; only a list of two or more elements lives in a block of the heap.
// A value's address changes when its slot moves (the slot list of its object grows).
class ValueList {
 public:
  using value_type = Value;
  using size_type = std::size_t;
  using iterator = Value*;
  using const_iterator = const Value*;

  ValueList() noexcept = default;
  ValueList(std::initializer_list<Value> values) { Assign(values.begin(), values.size()); }
  ValueList(const std::vector<Value>& values) { Assign(values.data(), values.size()); }
  ValueList(std::vector<Value>&& values);
  ValueList(const ValueList& o) { Assign(o.data(), o.size_); }
  ValueList(ValueList&& o) noexcept
      : one_(std::move(o.one_)), many_(std::move(o.many_)), size_(o.size_), capacity_(o.capacity_) {
    o.Reset();
  }
  ValueList& operator=(const ValueList& o) {
    if (this != &o) {
      ValueList c(o);
      Swap(c);
    }
    return *this;
  }
  ValueList& operator=(ValueList&& o) noexcept {
    if (this != &o) {
      ValueList c(std::move(o));
      Swap(c);
    }
    return *this;
  }
  ValueList& operator=(std::initializer_list<Value> values) { return *this = ValueList(values); }
  ValueList& operator=(std::vector<Value>&& values) { return *this = ValueList(std::move(values)); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Value* data() noexcept { return size_ <= 1 ? &one_ : many_.get(); }
  const Value* data() const noexcept { return size_ <= 1 ? &one_ : many_.get(); }
  Value* begin() noexcept { return data(); }
  Value* end() noexcept { return data() + size_; }
  const Value* begin() const noexcept { return data(); }
  const Value* end() const noexcept { return data() + size_; }
  Value& operator[](std::size_t i) noexcept { return data()[i]; }
  const Value& operator[](std::size_t i) const noexcept { return data()[i]; }
  const Value& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("ValueList::at");
    return data()[i];
  }
  Value& front() noexcept { return data()[0]; }
  const Value& front() const noexcept { return data()[0]; }
  Value& back() noexcept { return data()[size_ - 1]; }
  const Value& back() const noexcept { return data()[size_ - 1]; }

  // New elements are unset. Throws bad_alloc (and changes nothing) when memory runs out.
  void resize(std::size_t n);
  // Removes [first, last), as std::vector::erase.
  void erase(const Value* first, const Value* last) noexcept;
  void clear() noexcept { Reset(); }
  bool operator==(const ValueList& o) const;

 private:
  // Copies n values into an empty list (*this unchanged when memory runs out).
  void Assign(const Value* values, std::size_t n);
  void Reset() noexcept {
    one_ = Value{};
    many_.reset();
    size_ = capacity_ = 0;
  }
  void Swap(ValueList& o) noexcept {
    std::swap(one_, o.one_);
    std::swap(many_, o.many_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

  Value one_;                        // the element of a list of one; unset otherwise
  std::unique_ptr<Value[]> many_;    // a list of two or more: capacity_ values, those past size_ unset
  std::uint32_t size_ = 0;           // at most 2^24 + a few (kMaxElements)
  std::uint32_t capacity_ = 0;
};

struct Slot {
  CaseId caseId = kNoCase;
  std::uint32_t attr = 0;  // AttributeDef::index
  ValueList elems;         // single values: at most one element
};

// The value slots of one object, all in one block, ordered by attribute index; the slots of one attribute
// keep the order they were made in. Reading an object's values touches that block and nothing else.
// A copy (Repack lays objects out afresh with copies) leaves room in its block for one slot more per attribute
// that depends on the case, so that values copied into another case stay in the block instead of moving it to
// wherever the heap has room.
class SlotTable {
 public:
  SlotTable() noexcept = default;
  SlotTable(const SlotTable& o);
  SlotTable(SlotTable&&) noexcept = default;
  SlotTable& operator=(const SlotTable&) = default;
  SlotTable& operator=(SlotTable&&) noexcept = default;

  // One past the highest attribute index that has a slot.
  std::size_t size() const noexcept { return slots_.empty() ? 0 : std::size_t{slots_.back().attr} + 1; }
  bool empty() const noexcept { return slots_.empty(); }
  const Slot* data() const noexcept { return slots_.data(); }
  // The slots of attribute `attr` (none past size()).
  std::span<Slot> operator[](std::size_t attr) noexcept {
    const auto [b, e] = Range(attr);
    return {slots_.data() + b, e - b};
  }
  std::span<const Slot> operator[](std::size_t attr) const noexcept {
    const auto [b, e] = Range(attr);
    return {slots_.data() + b, e - b};
  }
  // Every slot, in attribute order.
  std::span<Slot> All() noexcept { return slots_; }
  std::span<const Slot> All() const noexcept { return slots_; }

  const ValueList* Find(std::size_t attr, CaseId c) const noexcept {
    for (auto [i, e] = Range(attr); i < e; ++i)
      if (slots_[i].caseId == c) return &slots_[i].elems;
    return nullptr;
  }
  // The slot of (attr, c), made (empty) when there is none; throws bad_alloc (and changes nothing) when
  // memory runs out. Making a slot moves the slots after it, and their values.
  ValueList& Make(std::size_t attr, CaseId c);
  void Erase(std::size_t attr, CaseId c) noexcept;
  // Removes the slots of case c of every attribute.
  void EraseCase(CaseId c) noexcept;
  // Room for n slots in all (bad_alloc when memory runs out).
  void reserve(std::size_t n) { slots_.reserve(n); }

 private:
  // Positions [first, last) of the slots of attr. A handful of slots are scanned, more are searched.
  std::pair<std::size_t, std::size_t> Range(std::size_t attr) const noexcept {
    std::size_t b = 0, n = slots_.size();
    if (n > kScanned) {
      for (std::size_t count = n; count > 0;) {  // lower bound of attr
        const std::size_t half = count / 2;
        if (slots_[b + half].attr < attr) {
          b += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
    } else {
      while (b < n && slots_[b].attr < attr) ++b;
    }
    std::size_t e = b;
    while (e < n && slots_[e].attr == attr) ++e;
    return {b, e};
  }
  static constexpr std::size_t kScanned = 8;
  std::vector<Slot> slots_;
};

struct Object {
  // What every read of a value touches comes first, within one cache line.
  Oid oid = 0;
  CaseId governing = 0;     // 0 = none (the store's)
  ClassDef* cls = nullptr;
  SlotTable values;         // by AttributeDef::index
  Oid parent = 0;
  std::int32_t project = 0; // owning project (0 = as-built / none)
  std::u16string ownerAttribute;
  std::set<Oid> children;

  const ValueList* Find(const AttributeDef* d, CaseId c) const {  // inline: every read passes here
    return values.Find(d->index, c);
  }
  ValueList& Make(const AttributeDef* d, CaseId c) { return values.Make(d->index, c); }
  void Erase(const AttributeDef* d, CaseId c) { values.Erase(d->index, c); }
};

// ---- the model -------------------------------------------------------------------------------------------

// Positions in the list of cases by the hash of a key (an id, a folded name): open addressing with linear
// probing in one array, each entry the position and the key's hash, so that a look-up reads one or two
// entries and looks at a case only where the hashes agree; growing moves the entries without hashing any key
// again. At most half full.
class CaseIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static std::uint32_t HashOf(CaseId id) noexcept {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  static std::uint32_t HashOf(std::u16string_view name) noexcept {  // of the folded name
    const std::uint64_t h = IHash()(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  // The position with hash h for which same(position) holds; npos when none.
  template <class Same>
  std::size_t Find(std::uint32_t h, Same same) const {
    if (slots_.empty()) return npos;
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      const Entry& e = slots_[i];
      if (e.pos == 0) return npos;
      if (e.hash == h && same(std::size_t{e.pos} - 1)) return std::size_t{e.pos} - 1;
    }
  }
  // Room for n entries in all; throws bad_alloc (and changes nothing) when memory runs out.
  void Reserve(std::size_t n);
  void Insert(std::uint32_t h, std::size_t pos) noexcept;  // needs the room (Reserve)
  void Erase(std::uint32_t h, std::size_t pos) noexcept;   // nothing when absent
  // The position `pos` is gone and the ones after it move down one (with its entry erased first).
  void Close(std::size_t pos) noexcept;

 private:
  struct Entry {
    std::uint32_t hash = 0;
    std::uint32_t pos = 0;  // position + 1; 0 = free
  };
  std::size_t Mask() const noexcept { return slots_.size() - 1; }
  std::vector<Entry> slots_;  // a power of two in size, or none
};

enum class ClaimSetting : std::int32_t { None = 0, ForConnection = 1, Shared = 2, Exclusive = 3 };

class Model {
 public:
  Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // --- metadata (filled by the loader, then Finish()) ---
  std::vector<std::unique_ptr<ClassDef>> classes;
  NameMap<ClassDef*> classByName;
  std::vector<std::unique_ptr<QuantityType>> quantityTypes;
  NameMap<QuantityType*> qtByName;
  std::vector<UnitSet> unitSets;
  std::vector<std::unique_ptr<Enumeration>> enumerations;
  NameMap<Enumeration*> enumByName;
  std::vector<KbItem> rules;
  std::vector<Filter> filters;
  std::vector<ClassView> classViews;
  std::vector<std::u16string> prefixes, postfixes, substitutions;
  std::vector<std::pair<std::string, std::string>> settings;  // host settings kept in the model (UTF-8)

  // --- state ---
  // In creation order. Indexed by id and by name: add cases only through AddCase or CreateCase, rename them
  // through RenameCase and delete them through DeleteCase, so the indexes follow.
  std::vector<Case> cases;
  CaseId governingCase = 0;
  CaseId nextCaseId = 1;
  std::vector<Project> projects;
  Session session;
  std::unordered_map<Oid, std::unique_ptr<Object>> objects;
  std::set<Oid> deleted;
  Oid root = 0;
  Oid nextOid = 1;
  std::unordered_map<Oid, std::map<std::int32_t, std::int32_t>> claims;  // oid -> project -> setting
  std::vector<Mapping> mappings;

  // Resolves names (base classes, enumerations, quantity types, referred classes), computes inherited
  // attribute lists and indexes. Throws StoreError naming the fault. Called once after loading metadata.
  void Finish();

  // --- look-ups (throw on failure with the store's codes) ---
  ClassDef& Class(std::u16string_view name) const;
  ClassDef* FindClass(std::u16string_view name) const;
  Object& Get(Oid oid) const {  // GXDB_E_DELETED / GXDB_E_NOSUCHOBJECT
    if (Object* o = Find(oid)) return *o;
    Missing(oid);
  }
  Object* Find(Oid oid) const {
    if (oid >= 0 && static_cast<std::size_t>(oid) < dense_.size()) return dense_[static_cast<std::size_t>(oid)];
    return FindSparse(oid);
  }
  // Counts the objects taken out of `objects` (deleted, or replaced by the loader). While it stays the same,
  // an Object& found earlier is still the object of its OID: the COM face keeps one instead of looking the
  // OID up again on every call.
  std::uint64_t Removals() const { return removals_; }
  const Case& CaseById(CaseId id) const;
  // True when id is a case that every object takes part in, found where FindCase looks first (case n at
  // position n - 1): then ResolveCase(o, id) gives id for any o. False says nothing.
  bool OpenCase(CaseId id) const {
    return id > 0 && static_cast<std::size_t>(id) <= cases.size() && cases[id - 1].id == id && !cases[id - 1].restricted;
  }
  Case* FindCase(CaseId id);
  const Case* FindCase(CaseId id) const;
  const Case* FindCaseByName(std::u16string_view name) const;
  CaseId CaseIdOf(std::u16string_view name) const;
  const Project* FindProject(std::int32_t id) const;
  const Project* FindProjectByName(std::u16string_view name) const;
  const Project* CurrentProject() const { return FindProject(session.project); }
  Enumeration& Enum(std::u16string_view name) const;
  const QuantityType* FindQuantityType(std::u16string_view name) const;
  const UnitSet* FindUnitSet(std::u16string_view name) const;
  const Filter* FindFilter(std::u16string_view name) const;
  const ClassView* FindClassView(std::u16string_view name) const;
  const KbItem* FindRule(std::u16string_view name) const;
  const KbItem* FindMethod(const ClassDef& cls, std::u16string_view name) const;

  // A readable name for messages: "'P-101' (OID 101)" or "Pump 101" when unnamed.
  std::u16string Describe(const Object& o) const;
  std::u16string Name(const Object& o) const { return std::u16string(NameText(o)); }  // stored display name ("" when none)
  std::u16string_view NameText(const Object& o) const;  // the same, not copied: valid until the object changes

  // --- cases ---
  std::vector<CaseId> GlobalCases() const;
  std::vector<CaseId> RestrictedCases() const;
  std::vector<CaseId> CasesOf(const Object& o) const;  // cases the object takes part in, in case order
  bool TakesPart(const Object& o, CaseId c) const;
  CaseId GoverningOf(const Object& o) const;  // own, else the store's
  // Case argument of value operations: none, -1 or 0 select the object's governing case; any other id must
  // name a case the object takes part in.
  CaseId ResolveCase(const Object& o, std::optional<CaseId> c) const;
  CaseId CreateCase(std::u16string_view name, bool restricted);
  // Appends a case as given (the loader checks ids and names first) and indexes it.
  Case& AddCase(Case c);
  void DeleteCase(CaseId id);
  void RenameCase(CaseId id, std::u16string_view name);
  void SetStoreGoverningCase(CaseId id);
  void SetObjectGoverningCase(Object& o, CaseId id);
  void AssignToCase(Object& o, CaseId c);
  void RemoveFromCase(Object& o, CaseId c);
  void CopyCaseValues(Object& o, CaseId from, CaseId to);

  // --- objects ---
  // Creates an object of cls; in a project that needs claims the new object is owned by and exclusively
  // claimed for the current project.
  Object& Create(ClassDef& cls, Oid parent = 0, std::u16string_view ownerAttribute = {});
  Object& Insert(Oid oid, ClassDef& cls);  // loader: an object with a given OID
  Object& Copy(const Object& src);
  Object& Clone(const Object& src);
  void Delete(Oid oid);
  void SetName(Object& o, std::u16string_view name);
  void CopyValuesFrom(Object& target, const Object& src, std::optional<CaseId> from, std::optional<CaseId> to);
  std::vector<Oid> Instances(const ClassDef& cls) const;  // cls and derived classes, OID order
  // Lays the objects out afresh in OID order, each with its slot block right behind it (a copy, so with room
  // for one more case: SlotTable), so that reading an object's values touches a few neighbouring cache lines
  // instead of blocks scattered over the heap (the loader makes them between its own temporaries). The heap holds at most the model and
  // seven eighths of its copy. Counts as a removal of every object. When memory runs out the objects not yet
  // copied stay where they are. Objects beyond the dense index (sparse OIDs) are left as they are.
  void Repack() noexcept;

  // --- values ---
  const ValueList* Values(const Object& o, const AttributeDef& d, CaseId c) const {
    return o.Find(&d, d.caseDependent ? c : kNoCase);
  }
  void CheckWritable(const Object& o) const;  // claim rule; throws GXDB_E_NOTCLAIMED
  // Writes element `index` (1-based; 0 = the single value of a non-vector); SetAll replaces the whole list.
  void SetElement(Object& o, const AttributeDef& d, CaseId c, std::size_t index, Value v);
  void SetAll(Object& o, const AttributeDef& d, CaseId c, std::vector<Value> all);
  void ClearElement(Object& o, const AttributeDef& d, CaseId c, std::size_t index);  // 0 = all
  void RemoveValues(Object& o, const AttributeDef& d, CaseId c, std::size_t start, std::size_t count);
  void RemoveRows(Object& table, CaseId c, std::size_t row, std::size_t count);
  Object& GetOrCreatePart(Object& o, const AttributeDef& d, CaseId c, std::size_t index,
                          std::u16string_view className);
  // Checks and converts a value for an attribute (type, enumeration, referred class); throws on mismatch.
  Value Coerce(const AttributeDef& d, const Value& v) const;
  double ToStore(const AttributeDef& d, double v, std::u16string_view unit) const;
  double FromStore(const AttributeDef& d, double v, std::u16string_view unit) const;
  const Unit& UnitOf(const AttributeDef& d, std::u16string_view unit) const;

  // Path language (path.h): the element a path selects in object o, case c. `index` is 0 for a path without
  // selector (the whole attribute). No matching row: returns false, or with `add` appends a row whose
  // condition column holds the literal and returns its index.
  bool Select(Object& o, CaseId c, std::u16string_view path, bool add, const AttributeDef** attr,
              std::size_t* index);

  // --- claims ---
  bool NeedsClaims() const;  // current project: type >= 2, or as-built with state > 0
  std::int32_t ClaimOn(Oid oid, std::int32_t project) const;      // direct claim, 0 when none
  std::int32_t EffectiveClaim(const Object& o, std::int32_t project, Oid* carrier = nullptr) const;
  std::u16string ClaimRestriction(const Object& o, bool exclusive) const;  // "" = possible
  void Claim(Object& o, std::int32_t setting);
  void Unclaim(Object& o);
  std::vector<std::int32_t> Claimers(const Object& o) const;  // projects with a claim covering o, id order
  bool IsEditable(const Object& o) const;
  bool IsIncluded(const Object& o) const;
  bool RelatedProject(std::int32_t a, std::int32_t b, bool ancestor) const;

 private:
  void Index(Object& o);
  void CopyTree(const Object& src, Object& dst, std::unordered_map<Oid, Oid>& done, bool clone);
  void CopyCaseValuesRec(Object& o, CaseId from, CaseId to, std::unordered_set<Oid>& seen);
  void DeleteRec(Object& o);

  // Objects by OID for the OIDs up to about twice the number of objects (models number their objects
  // densely): one array read instead of a hash look-up and its chain of nodes. `objects` stays the owner and
  // holds the sparse OIDs beyond the array. Reserve before an object enters `objects`, Place after.
  std::vector<Object*> dense_;
  void ReserveDense(Oid oid);
  void PlaceDense(Oid oid, Object* o) noexcept {
    if (oid >= 0 && static_cast<std::size_t>(oid) < dense_.size()) dense_[static_cast<std::size_t>(oid)] = o;
  }
  Object* FindSparse(Oid oid) const;
  [[noreturn]] void Missing(Oid oid) const;  // throws what Get throws for an OID without object
  std::uint64_t removals_ = 0;
  CaseIndex caseAt_;     // case id -> position in `cases`
  CaseIndex caseNamed_;  // case name (folded) -> position in `cases`
};

// Formats a value as text for messages.
std::u16string ValueText(const Value& v);

}  // namespace gxstore
