// Values: reading and writing elements per case, type checks, unit conversion, tables and parts.
#include <algorithm>
#include <cmath>

#include "host/store/model.h"

namespace gxstore {
namespace {

constexpr std::size_t kMaxElements = std::size_t{1} << 24;  // a vector never grows beyond this

// A whole number an Integer attribute can hold (the full 32-bit range, -2147483648 included).
bool FitsInt32(double r) { return std::isfinite(r) && r == std::floor(r) && r >= -2147483648.0 && r <= 2147483647.0; }

std::u16string AttrName(const Object& o, const AttributeDef& d) { return u"'" + o.cls->name + u"." + d.name + u"'"; }

std::optional<bool> BoolWord(std::u16string_view s) {
  for (auto w : {u"1", u"true", u"yes", u"on"})
    if (IEquals(s, w)) return true;
  for (auto w : {u"0", u"false", u"no", u"off"})
    if (IEquals(s, w)) return false;
  return std::nullopt;
}

}  // namespace

ValueList::ValueList(std::vector<Value>&& values) {
  if (values.size() <= 1) {
    if (!values.empty()) one_ = std::move(values.front());
    size_ = static_cast<std::uint32_t>(values.size());
    return;
  }
  many_ = std::make_unique<Value[]>(values.size());
  std::move(values.begin(), values.end(), many_.get());
  size_ = capacity_ = static_cast<std::uint32_t>(values.size());
}

void ValueList::Assign(const Value* values, std::size_t n) {
  if (n <= 1) {
    if (n == 1) one_ = values[0];
  } else {
    auto block = std::make_unique<Value[]>(n);
    std::copy(values, values + n, block.get());
    many_ = std::move(block);
    capacity_ = static_cast<std::uint32_t>(n);
  }
  size_ = static_cast<std::uint32_t>(n);
}

void ValueList::resize(std::size_t n) {
  if (n == size_) return;
  if (n <= 1) {
    if (size_ > 1) {
      Value first = n == 1 ? std::move(many_[0]) : Value{};
      many_.reset();
      capacity_ = 0;
      one_ = std::move(first);
    } else {
      one_ = Value{};  // from one element to none (from none to one: the inline value is unset already)
    }
    size_ = static_cast<std::uint32_t>(n);
    return;
  }
  if (size_ > 1 && n <= capacity_) {
    std::fill(many_.get() + std::min<std::size_t>(n, size_), many_.get() + size_, Value{});  // past size_: unset
    size_ = static_cast<std::uint32_t>(n);
    return;
  }
  // A new block, growing geometrically: vectors grow element by element (SetElement one past the end).
  const std::size_t capacity = std::max<std::size_t>(n, std::size_t{capacity_} * 2);
  auto block = std::make_unique<Value[]>(capacity);
  std::move(data(), data() + size_, block.get());
  one_ = Value{};
  many_ = std::move(block);
  capacity_ = static_cast<std::uint32_t>(capacity);
  size_ = static_cast<std::uint32_t>(n);
}

void ValueList::erase(const Value* first, const Value* last) noexcept {
  const auto b = static_cast<std::size_t>(first - data()), e = static_cast<std::size_t>(last - data());
  if (b >= e) return;
  if (size_ <= 1) {
    Reset();
    return;
  }
  Value* v = many_.get();
  std::move(v + e, v + size_, v + b);
  const std::size_t n = size_ - (e - b);
  std::fill(v + n, v + size_, Value{});
  size_ = static_cast<std::uint32_t>(n);
  if (size_ <= 1) {
    Value one = size_ == 1 ? std::move(v[0]) : Value{};
    many_.reset();
    capacity_ = 0;
    one_ = std::move(one);
  }
}

bool ValueList::operator==(const ValueList& o) const {
  return size_ == o.size_ && std::equal(begin(), end(), o.begin());
}

const Unit& Model::UnitOf(const AttributeDef& d, std::u16string_view unit) const {
  if (!d.qtDef)
    Fail(GXDB_E_UNKNOWNUNIT, u"Attribute '" + d.name + u"' has no quantity type: the unit '" + std::u16string(unit) +
                                 u"' cannot be applied to it");
  const Unit* u = d.qtDef->Find(unit);
  if (!u) {
    std::u16string known;
    for (auto& x : d.qtDef->units) known += (known.empty() ? u"" : u", ") + x.name;
    Fail(GXDB_E_UNKNOWNUNIT, u"'" + std::u16string(unit) + u"' is not a unit of quantity type '" + d.qtDef->name +
                                 u"' (attribute '" + d.name + u"'; known units: " + known + u")");
  }
  return *u;
}

double Model::ToStore(const AttributeDef& d, double v, std::u16string_view unit) const {
  if (unit.empty()) return v;
  const Unit& u = UnitOf(d, unit);
  return v * u.factor + u.offset;
}

double Model::FromStore(const AttributeDef& d, double v, std::u16string_view unit) const {
  if (unit.empty()) return v;
  const Unit& u = UnitOf(d, unit);
  return (v - u.offset) / u.factor;
}

Value Model::Coerce(const AttributeDef& d, const Value& v) const {
  using K = Value::Kind;
  if (!v.IsSet()) return v;
  auto mismatch = [&](const char16_t* what) -> Value {
    Fail(GXDB_E_TYPEMISMATCH, u"Attribute '" + d.name + u"' holds " + what + u"; the value " + ValueText(v) +
                                  u" cannot be stored in it");
  };
  switch (d.type) {
    case DataType::String:
      if (v.kind == K::Text) return v;
      return mismatch(u"text");
    case DataType::Enum:
      if (v.kind != K::Text) return mismatch(u"an enumeration value (text)");
      if (d.enumDef && d.enumDef->closed && !d.enumDef->Has(v.s))
        Fail(GXDB_E_TYPEMISMATCH, u"'" + v.s + u"' is not a value of the closed enumeration '" + d.enumDef->name +
                                      u"' (attribute '" + d.name + u"')");
      return v;
    case DataType::Integer:
      if (v.kind == K::Int) return v;
      if (v.kind == K::Real && FitsInt32(v.r))
        return Value::Int(static_cast<std::int32_t>(v.r));
      if (v.kind == K::Text)
        if (auto r = ParseReal(v.s); r && FitsInt32(*r))
          return Value::Int(static_cast<std::int32_t>(*r));
      return mismatch(u"a whole number");
    case DataType::Real:
      if (v.kind == K::Real) return v;
      if (v.kind == K::Int) return Value::Real(v.i);
      if (v.kind == K::Text)
        if (auto r = ParseReal(v.s)) return Value::Real(*r);
      return mismatch(u"a real number");
    case DataType::Boolean:
      if (v.kind == K::Bool) return v;
      if (v.kind == K::Int) return Value::Bool(v.i != 0);
      if (v.kind == K::Text)
        if (auto b = BoolWord(v.s)) return Value::Bool(*b);
      return mismatch(u"a boolean");
    case DataType::Date:
      if (v.kind == K::Date) return v;
      if (v.kind == K::Real) return Value::Date(v.r);
      if (v.kind == K::Int) return Value::Date(v.i);
      if (v.kind == K::Text)
        if (auto r = ParseIsoDate(v.s)) return Value::Date(*r);
      return mismatch(u"a date");
    case DataType::Object: {
      Oid r;
      if (v.kind == K::Ref) r = v.ref;
      else if (v.kind == K::Int) r = v.i;
      else return mismatch(u"an object reference");
      if (r == 0) return Value{};
      const Object& t = Get(r);
      if (d.refClassDef && !t.cls->IsDerivedFrom(d.refClassDef->name))
        Fail(GXDB_E_TYPEMISMATCH, u"Attribute '" + d.name + u"' refers to objects of class '" + d.refClassDef->name +
                                      u"'; " + Describe(t) + u" is a '" + t.cls->name + u"'");
      return Value::Ref(r);
    }
    case DataType::Other:  // any scalar; kept as text, number or boolean so that it saves as it reads back
      if (v.kind == K::Date) return Value::Real(v.r);
      if (v.kind == K::Ref) return Value::Int(v.ref);
      return v;
  }
  return v;
}

void Model::CheckWritable(const Object& o) const {
  if (!NeedsClaims()) return;
  if (EffectiveClaim(o, session.project) >= static_cast<std::int32_t>(ClaimSetting::Shared)) return;
  const Project* p = CurrentProject();
  Fail(GXDB_E_NOTCLAIMED, u"Object " + Describe(o) + u" is not claimed by the current project '" +
                              (p ? p->name : std::u16string()) +
                              u"': claim it (shared or exclusive) before changing it");
}

void Model::SetElement(Object& o, const AttributeDef& d, CaseId c, std::size_t index, Value v) {
  v = Coerce(d, v);
  CaseId slot = d.caseDependent ? c : kNoCase;
  if (!d.vector && index > 1)
    Fail(GXDB_E_BADINDEX, u"Attribute " + AttrName(o, d) + u" holds a single value; index " + Dec(static_cast<long long>(index)) + u" is out of range");
  if (d.vector && index == 0)
    Fail(GXDB_E_BADINDEX, u"Attribute " + AttrName(o, d) + u" is a vector: give an element index (1-based) or a whole array");
  const auto* cur = o.Find(&d, slot);
  std::size_t size = cur ? cur->size() : 0;
  if (d.vector && index > size + kMaxElements)
    Fail(GXDB_E_BADINDEX, u"Index " + Dec(static_cast<long long>(index)) + u" is too far beyond the " + Dec(static_cast<long long>(size)) +
                              u" elements of attribute " + AttrName(o, d));
  CheckWritable(o);
  if (!d.vector) {
    if (v.IsSet()) o.Make(&d, slot) = {std::move(v)};
    else o.Erase(&d, slot);
    return;
  }
  auto& elems = o.Make(&d, slot);
  if (elems.size() < index) elems.resize(index);
  elems[index - 1] = std::move(v);
}

void Model::SetAll(Object& o, const AttributeDef& d, CaseId c, std::vector<Value> all) {
  if (!d.vector && all.size() > 1)
    Fail(GXDB_E_TYPEMISMATCH, u"Attribute " + AttrName(o, d) + u" holds a single value, not a list of " + Dec(static_cast<long long>(all.size())));
  if (all.size() > kMaxElements) Fail(GXDB_E_BADINDEX, u"Too many elements for attribute " + AttrName(o, d));
  for (auto& v : all) v = Coerce(d, v);
  CheckWritable(o);
  CaseId slot = d.caseDependent ? c : kNoCase;
  if (!d.vector && (all.empty() || !all.front().IsSet())) {
    o.Erase(&d, slot);
    return;
  }
  ValueList list(std::move(all));  // first, so that running out of memory leaves no empty slot
  o.Make(&d, slot) = std::move(list);
}

void Model::ClearElement(Object& o, const AttributeDef& d, CaseId c, std::size_t index) {
  CaseId slot = d.caseDependent ? c : kNoCase;
  const auto* cur = o.Find(&d, slot);
  if (index > 0 && d.vector && (!cur || index > cur->size()))
    Fail(GXDB_E_BADINDEX, u"Index " + Dec(static_cast<long long>(index)) + u" is beyond the " + Dec(static_cast<long long>(cur ? cur->size() : 0)) +
                              u" elements of attribute " + AttrName(o, d));
  CheckWritable(o);
  if (index == 0 || !d.vector) o.Erase(&d, slot);
  else o.Make(&d, slot)[index - 1] = Value{};
}

void Model::RemoveValues(Object& o, const AttributeDef& d, CaseId c, std::size_t start, std::size_t count) {
  CaseId slot = d.caseDependent ? c : kNoCase;
  const auto* cur = o.Find(&d, slot);
  std::size_t size = cur ? cur->size() : 0;
  if (count == 0) return;
  if (start < 1 || start > size || count > size - start + 1)
    Fail(GXDB_E_BADINDEX, u"Cannot remove elements " + Dec(static_cast<long long>(start)) + u" to " + Dec(static_cast<long long>(start + count - 1)) +
                              u" of attribute " + AttrName(o, d) + u", which has " + Dec(static_cast<long long>(size)));
  CheckWritable(o);
  auto& elems = o.Make(&d, slot);
  elems.erase(elems.begin() + static_cast<std::ptrdiff_t>(start - 1),
              elems.begin() + static_cast<std::ptrdiff_t>(start - 1 + count));
}

void Model::RemoveRows(Object& t, CaseId c, std::size_t row, std::size_t count) {
  std::vector<const AttributeDef*> cols;
  for (const AttributeDef* d : t.cls->all)
    if (d->column) cols.push_back(d);
  if (cols.empty()) Fail(GXDB_E_REFUSED, u"Object " + Describe(t) + u" is not a table: its class has no columns");
  std::size_t rows = 0;
  for (const AttributeDef* d : cols)
    if (const auto* v = Values(t, *d, c)) rows = std::max(rows, v->size());
  if (count == 0) return;
  if (row < 1 || row > rows || count > rows - row + 1)
    Fail(GXDB_E_BADINDEX, u"Cannot remove rows " + Dec(static_cast<long long>(row)) + u" to " + Dec(static_cast<long long>(row + count - 1)) +
                              u" of table " + Describe(t) + u", which has " + Dec(static_cast<long long>(rows)) + u" rows");
  CheckWritable(t);
  for (const AttributeDef* d : cols) {
    CaseId slot = d->caseDependent ? c : kNoCase;
    if (!t.Find(d, slot)) continue;
    auto& e = t.Make(d, slot);
    std::size_t b = std::min(e.size(), row - 1), en = std::min(e.size(), row - 1 + count);
    e.erase(e.begin() + static_cast<std::ptrdiff_t>(b), e.begin() + static_cast<std::ptrdiff_t>(en));
  }
}

Object& Model::GetOrCreatePart(Object& o, const AttributeDef& d, CaseId c, std::size_t index,
                               std::u16string_view className) {
  if (d.type != DataType::Object)
    Fail(GXDB_E_TYPEMISMATCH, u"Attribute " + AttrName(o, d) + u" does not hold objects");
  if (index == 0) index = 1;
  if (index > kMaxElements) Fail(GXDB_E_BADINDEX, u"Index " + Dec(static_cast<long long>(index)) + u" is out of range");
  if (const auto* v = Values(o, d, c); v && index <= v->size()) {
    const Value& e = (*v)[index - 1];
    if (e.kind == Value::Kind::Ref)
      if (Object* t = Find(e.ref)) return *t;
  }
  const ClassDef* cls = d.refClassDef;
  if (!className.empty()) {
    cls = &Class(className);
    if (d.refClassDef && !cls->IsDerivedFrom(d.refClassDef->name))
      Fail(GXDB_E_TYPEMISMATCH, u"Attribute " + AttrName(o, d) + u" refers to objects of class '" + d.refClassDef->name +
                                    u"'; class '" + cls->name + u"' is not one of them");
  }
  if (!cls) Fail(E_INVALIDARG, u"Attribute " + AttrName(o, d) + u" names no class of its objects: give a class name");
  CheckWritable(o);
  Object& part = Create(*const_cast<ClassDef*>(cls), o.oid, d.name);
  CaseId slot = d.caseDependent ? c : kNoCase;
  auto& elems = o.Make(&d, slot);
  if (!d.vector) elems = {Value::Ref(part.oid)};
  else {
    if (elems.size() < index) elems.resize(index);
    elems[index - 1] = Value::Ref(part.oid);
  }
  return part;
}

}  // namespace gxstore
