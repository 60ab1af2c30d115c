// Loading the JSON model. Long because it checks every field of the document and reports each fault with
// its JSON pointer; the writer is in modeljson_save.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "host/store/faults.h"
#include "host/store/modeljson.h"
#include "host/store/store.h"

namespace gxstore {
namespace {

using Json = nlohmann::ordered_json;

std::string Escape(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// A message as one line of valid UTF-8: control characters (a field name or a text may hold a line break)
// are written as JSON escapes, bytes that are not UTF-8 (a file name may hold them) as \xHH.
std::string OneLine(std::string_view raw) {
  std::string valid = EscapeInvalidUtf8(raw);
  std::string_view text = valid;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

struct Ptr {
  std::string s;
  Ptr operator/(std::string_view key) const { return Ptr{s + "/" + Escape(key)}; }
  Ptr operator/(std::size_t i) const { return Ptr{s + "/" + std::to_string(i)}; }
};

// Where in the text each element of the top-level "cases" and "objects" arrays is, when the parse left them
// out of the tree (an element that is not an object is in the tree, and has an empty entry here).
struct ElementTexts {
  std::vector<std::string_view> cases, objects;
};

class Loader {
 public:
  explicit Loader(std::string_view label, const ElementTexts* left = nullptr) : label_(label), left_(left) {}

  [[noreturn]] void Bad(const Ptr& p, const std::string& msg) const {
    throw ModelError(OneLine(label_ + ": " + (p.s.empty() ? std::string("/") : p.s) + ": " + msg));
  }
  [[noreturn]] void Bad(const Ptr& p, const std::u16string& msg) const { Bad(p, U8(msg)); }

  void Fields(const Json& j, const Ptr& p, std::initializer_list<const char*> allowed) const {
    if (!j.is_object()) Bad(p, "expected an object");
    for (auto& [k, v] : j.items()) {
      bool ok = false;
      for (const char* a : allowed)
        if (k == a) ok = true;
      if (!ok) Bad(p / k, "unknown field '" + k + "'");
    }
  }
  const Json* Opt(const Json& j, const char* key) const {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  }
  const Json& Req(const Json& j, const Ptr& p, const char* key) const {
    const Json* v = Opt(j, key);
    if (!v) Bad(p / key, "missing (required)");
    return *v;
  }
  std::u16string Str(const Json& j, const Ptr& p) const {
    if (!j.is_string()) Bad(p, "expected a string");
    return U16(j.get_ref<const std::string&>());
  }
  std::u16string Name(const Json& j, const Ptr& p) const {
    std::u16string s = Str(j, p);
    if (s.empty()) Bad(p, "expected a non-empty name");
    return s;
  }
  std::u16string OptStr(const Json& j, const Ptr& p, const char* key, std::u16string def = {}) const {
    const Json* v = Opt(j, key);
    return v && !v->is_null() ? Str(*v, p / key) : def;
  }
  bool Bool(const Json& j, const Ptr& p, const char* key, bool def) const {
    const Json* v = Opt(j, key);
    if (!v) return def;
    if (!v->is_boolean()) Bad(p / key, "expected true or false");
    return v->get<bool>();
  }
  std::int32_t Int(const Json& j, const Ptr& p) const {
    if (!j.is_number_integer()) Bad(p, "expected a whole number");
    auto v = j.get<long long>();
    if (j.is_number_unsigned() && j.get<unsigned long long>() > 0x7FFFFFFFull) Bad(p, "number out of range");
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      Bad(p, "number out of range");
    return static_cast<std::int32_t>(v);
  }
  std::int32_t OptInt(const Json& j, const Ptr& p, const char* key, std::int32_t def) const {
    const Json* v = Opt(j, key);
    return v ? Int(*v, p / key) : def;
  }
  double Real(const Json& j, const Ptr& p) const {
    if (!j.is_number()) Bad(p, "expected a number");
    double d = j.get<double>();
    if (!std::isfinite(d)) Bad(p, "expected a finite number");
    return d;
  }
  const Json& Arr(const Json& j, const Ptr& p) const {
    if (!j.is_array()) Bad(p, "expected an array");
    return j;
  }
  const Json* OptArr(const Json& j, const Ptr& p, const char* key) const {
    const Json* v = Opt(j, key);
    if (v && !v->is_array()) Bad(p / key, "expected an array");
    return v;
  }

  // A scalar of any kind (class properties, behaviour values, attributes of other data types).
  Value Scalar(const Json& j, const Ptr& p) const {
    if (j.is_null()) return {};
    if (j.is_boolean()) return Value::Bool(j.get<bool>());
    if (j.is_number_integer()) {
      auto v = j.get<long long>();
      if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max() &&
          !(j.is_number_unsigned() && j.get<unsigned long long>() > 0x7FFFFFFFull))
        return Value::Int(static_cast<std::int32_t>(v));
      return Value::Real(static_cast<double>(v));
    }
    if (j.is_number()) return Value::Real(Real(j, p));
    if (j.is_string()) return Value::Text(Str(j, p));
    Bad(p, "expected a string, a number, a boolean or null");
  }

  std::int32_t ProjectRef(const Model& m, const Json& j, const Ptr& p) const {
    if (j.is_number_integer()) {
      std::int32_t id = Int(j, p);
      if (!m.FindProject(id)) Bad(p, "unknown project id " + std::to_string(id));
      return id;
    }
    std::u16string n = Name(j, p);
    const Project* pr = m.FindProjectByName(n);
    if (!pr) Bad(p, u"unknown project '" + n + u"'");
    return pr->id;
  }

  CaseId CaseRef(const Model& m, const Json& j, const Ptr& p) const {
    std::u16string n = Name(j, p);
    const Case* c = m.FindCaseByName(n);
    if (!c) Bad(p, u"unknown case '" + n + u"'");
    return c->id;
  }

  std::int32_t Setting(const Json& j, const Ptr& p) const {
    if (j.is_number_integer()) {
      std::int32_t v = Int(j, p);
      if (v < 0 || v > 3) Bad(p, "claim setting must be 0..3");
      return v;
    }
    std::u16string s = Str(j, p);
    const char16_t* names[] = {u"None", u"ForConnection", u"Shared", u"Exclusive"};
    for (int i = 0; i < 4; ++i)
      if (IEquals(s, names[i]) || (i == 1 && IEquals(s, u"For Connection"))) return i;
    Bad(p, u"unknown claim setting '" + s + u"' (None, ForConnection, Shared, Exclusive)");
  }

  Behaviour LoadBehaviour(const Json& j, const Ptr& p) const {
    Fields(j, p, {"kind", "value", "attribute", "object", "case", "hresult", "text"});
    Behaviour b;
    b.kind = Name(Req(j, p, "kind"), p / "kind");
    static const char16_t* kinds[] = {u"value", u"arguments", u"context", u"setAttribute", u"fail", u"selfWriting"};
    bool known = false;
    for (auto k : kinds)
      if (IEquals(b.kind, k)) b.kind = k, known = true;
    if (!known) Bad(p / "kind", u"unknown behaviour '" + b.kind + u"' (value, arguments, context, setAttribute, fail, selfWriting)");
    if (const Json* v = Opt(j, "value")) {
      if (v->is_array()) {
        b.isArray = true;
        for (std::size_t i = 0; i < v->size(); ++i) b.values.push_back(Scalar((*v)[i], p / "value" / i));
      } else {
        b.value = Scalar(*v, p / "value");
      }
    }
    b.attribute = OptStr(j, p, "attribute");
    b.target = OptInt(j, p, "object", 0);
    b.caseName = OptStr(j, p, "case");
    b.text = OptStr(j, p, "text");
    if (const Json* h = Opt(j, "hresult")) {
      auto hr = h->is_string() ? ParseHResult(h->get<std::string>()) : std::nullopt;
      if (!hr || !FAILED(*hr)) Bad(p / "hresult", "expected a failure HRESULT (hex text such as \"0x80004005\" or a name such as \"E_FAIL\")");
      b.hr = *hr;
    }
    if (b.kind == u"fail" && b.hr == 0) b.hr = E_FAIL;
    if (b.kind == u"setAttribute" && b.attribute.empty()) Bad(p / "attribute", "missing (required for setAttribute)");
    return b;
  }

  KbItem LoadKb(const Json& j, const Ptr& p) const {
    Fields(j, p, {"name", "displayName", "caseFixed", "hidden", "behaviour"});
    KbItem k;
    k.name = Name(Req(j, p, "name"), p / "name");
    k.displayName = OptStr(j, p, "displayName", k.name);
    if (const Json* c = Opt(j, "caseFixed")) {
      if (c->is_boolean()) k.caseFixed = c->get<bool>() ? -1 : 0;
      else k.caseFixed = Int(*c, p / "caseFixed");
    }
    k.hidden = Bool(j, p, "hidden", false);
    if (const Json* b = Opt(j, "behaviour")) k.behaviour = LoadBehaviour(*b, p / "behaviour");
    return k;
  }

  // A knowledge-base module: {"rules": [...], "classes": [{"name": class, "methods": [...]}]}. Checked whole
  // against the model (every class must exist) before anything changes; then a rule or method whose name is
  // already there is replaced in place, any other is appended.
  void LoadModule(Model& m, const Json& doc) const {
    Ptr root;
    Fields(doc, root, {"format", "rules", "classes"});
    if (const Json* f = Opt(doc, "format"))
      if (!f->is_string() || f->get<std::string>() != "gxstore-module") Bad(root / "format", "expected \"gxstore-module\"");
    std::vector<KbItem> rules;
    std::vector<std::pair<ClassDef*, std::vector<KbItem>>> methods;
    if (const Json* rs = OptArr(doc, root, "rules"))
      for (std::size_t i = 0; i < rs->size(); ++i) rules.push_back(LoadKb((*rs)[i], root / "rules" / i));
    if (const Json* cs = OptArr(doc, root, "classes"))
      for (std::size_t i = 0; i < cs->size(); ++i) {
        const Json& c = (*cs)[i];
        Ptr p = root / "classes" / i;
        Fields(c, p, {"name", "methods"});
        std::u16string name = Name(Req(c, p, "name"), p / "name");
        ClassDef* cls = m.FindClass(name);
        if (!cls) Bad(p / "name", u"unknown class '" + name + u"'");
        std::vector<KbItem> own;
        if (const Json* ms = OptArr(c, p, "methods"))
          for (std::size_t k = 0; k < ms->size(); ++k) own.push_back(LoadKb((*ms)[k], p / "methods" / k));
        methods.emplace_back(cls, std::move(own));
      }
    auto merge = [](std::vector<KbItem>& into, std::vector<KbItem>& items) {
      for (KbItem& k : items) {
        auto same = std::find_if(into.begin(), into.end(), [&](const KbItem& x) { return IEquals(x.name, k.name); });
        if (same != into.end()) *same = std::move(k);
        else into.push_back(std::move(k));
      }
    };
    merge(m.rules, rules);
    for (auto& [cls, own] : methods) merge(cls->methods, own);
  }

  void LoadMetadata(Model& m, const Json& doc) const {
    Ptr root;
    if (const Json* qs = OptArr(doc, root, "quantityTypes"))
      for (std::size_t i = 0; i < qs->size(); ++i) {
        const Json& q = (*qs)[i];
        Ptr p = root / "quantityTypes" / i;
        Fields(q, p, {"name", "storeUnit", "units"});
        auto qt = std::make_unique<QuantityType>();
        qt->name = Name(Req(q, p, "name"), p / "name");
        qt->storeUnit = OptStr(q, p, "storeUnit");
        const Json& us = Arr(Req(q, p, "units"), p / "units");
        for (std::size_t k = 0; k < us.size(); ++k) {
          Ptr up = p / "units" / k;
          Fields(us[k], up, {"name", "factor", "offset", "display"});
          Unit u;
          u.name = Name(Req(us[k], up, "name"), up / "name");
          if (const Json* f = Opt(us[k], "factor")) u.factor = Real(*f, up / "factor");
          if (u.factor == 0) Bad(up / "factor", "a unit's factor cannot be 0");
          if (const Json* o = Opt(us[k], "offset")) u.offset = Real(*o, up / "offset");
          u.display = OptStr(us[k], up, "display", u.name);
          for (auto& other : qt->units)
            if (other.name == u.name) Bad(up / "name", u"unit '" + u.name + u"' is defined twice");
          qt->units.push_back(std::move(u));
        }
        if (us.empty()) Bad(p / "units", "a quantity type needs at least one unit");
        if (!qt->storeUnit.empty()) {
          bool found = false;
          for (auto& u : qt->units)
            if (u.name == qt->storeUnit) {
              found = true;
              if (u.factor != 1 || u.offset != 0) Bad(p / "storeUnit", "the store unit must have factor 1 and offset 0");
            }
          if (!found) Bad(p / "storeUnit", u"unknown unit '" + qt->storeUnit + u"'");
        }
        m.quantityTypes.push_back(std::move(qt));
      }
    if (const Json* us = OptArr(doc, root, "unitSets"))
      for (std::size_t i = 0; i < us->size(); ++i) {
        Ptr p = root / "unitSets" / i;
        Fields((*us)[i], p, {"name", "units"});
        UnitSet u;
        u.name = Name(Req((*us)[i], p, "name"), p / "name");
        if (const Json* map = Opt((*us)[i], "units")) {
          if (!map->is_object()) Bad(p / "units", "expected an object of quantity type -> unit");
          for (auto& [k, v] : map->items()) u.units.emplace_back(U16(k), Str(v, p / "units" / k));
        }
        m.unitSets.push_back(std::move(u));
      }
    if (const Json* es = OptArr(doc, root, "enumerations"))
      for (std::size_t i = 0; i < es->size(); ++i) {
        Ptr p = root / "enumerations" / i;
        Fields((*es)[i], p, {"name", "closed", "values"});
        auto e = std::make_unique<Enumeration>();
        e->name = Name(Req((*es)[i], p, "name"), p / "name");
        e->closed = Bool((*es)[i], p, "closed", false);
        if (const Json* vs = OptArr((*es)[i], p, "values"))
          for (std::size_t k = 0; k < vs->size(); ++k) {
            Ptr vp = p / "values" / k;
            std::u16string v;
            bool ext = false;
            if ((*vs)[k].is_object()) {
              Fields((*vs)[k], vp, {"value", "extension"});
              v = Str(Req((*vs)[k], vp, "value"), vp / "value");
              ext = Bool((*vs)[k], vp, "extension", false);
            } else {
              v = Str((*vs)[k], vp);
            }
            if (e->valueSet.count(v)) Bad(vp, u"value '" + v + u"' is listed twice");
            e->values.push_back(v);
            e->valueSet.insert(v);
            if (ext) e->extensions.insert(v);
          }
        m.enumerations.push_back(std::move(e));
      }
    if (const Json* cs = OptArr(doc, root, "classes"))
      for (std::size_t i = 0; i < cs->size(); ++i) {
        const Json& c = (*cs)[i];
        Ptr p = root / "classes" / i;
        Fields(c, p, {"name", "displayName", "base", "properties", "partFlagA", "partFlagB", "nameAttribute",
                      "attributes", "methods"});
        auto cls = std::make_unique<ClassDef>();
        cls->name = Name(Req(c, p, "name"), p / "name");
        cls->displayName = OptStr(c, p, "displayName", cls->name);
        cls->baseName = OptStr(c, p, "base");
        cls->partFlagA = Bool(c, p, "partFlagA", false);
        cls->partFlagB = Bool(c, p, "partFlagB", false);
        cls->nameAttribute = OptStr(c, p, "nameAttribute");
        if (const Json* props = Opt(c, "properties")) {
          if (!props->is_object()) Bad(p / "properties", "expected an object of name -> value");
          for (auto& [k, v] : props->items()) cls->properties.emplace_back(U16(k), Scalar(v, p / "properties" / k));
        }
        if (const Json* as = OptArr(c, p, "attributes"))
          for (std::size_t k = 0; k < as->size(); ++k) {
            const Json& a = (*as)[k];
            Ptr ap = p / "attributes" / k;
            Fields(a, ap, {"name", "type", "vector", "table", "column", "followedOnCopy", "association",
                           "caseDependent", "valueKind", "enumeration", "quantityType", "class", "prefix",
                           "postfix", "substitution"});
            auto d = std::make_unique<AttributeDef>();
            d->name = Name(Req(a, ap, "name"), ap / "name");
            d->dataTypeName = OptStr(a, ap, "type", u"String");
            if (d->dataTypeName.empty()) Bad(ap / "type", "expected a data type name");
            d->type = DataTypeOf(d->dataTypeName);
            d->vector = Bool(a, ap, "vector", false);
            d->table = Bool(a, ap, "table", false);
            d->column = Bool(a, ap, "column", false);
            d->followedOnCopy = Bool(a, ap, "followedOnCopy", false);
            d->association = Bool(a, ap, "association", false);
            d->caseDependent = Bool(a, ap, "caseDependent", true);
            d->valueKind = OptInt(a, ap, "valueKind", d->type == DataType::Object ? 3 : 1);
            d->enumeration = OptStr(a, ap, "enumeration");
            d->quantityType = OptStr(a, ap, "quantityType");
            d->refClass = OptStr(a, ap, "class");
            d->prefix = OptStr(a, ap, "prefix");
            d->postfix = OptStr(a, ap, "postfix");
            d->substitution = OptStr(a, ap, "substitution");
            if (d->column && !d->vector) Bad(ap / "column", "a column must be a vector attribute");
            if (d->type == DataType::Enum && d->enumeration.empty()) Bad(ap / "enumeration", "missing (required for an Enum attribute)");
            cls->own.push_back(std::move(d));
          }
        if (const Json* ms = OptArr(c, p, "methods"))
          for (std::size_t k = 0; k < ms->size(); ++k) cls->methods.push_back(LoadKb((*ms)[k], p / "methods" / k));
        m.classes.push_back(std::move(cls));
      }
    if (const Json* rs = OptArr(doc, root, "rules"))
      for (std::size_t i = 0; i < rs->size(); ++i) m.rules.push_back(LoadKb((*rs)[i], root / "rules" / i));
    for (auto [key, list] : {std::pair{"prefixes", &m.prefixes}, std::pair{"postfixes", &m.postfixes},
                             std::pair{"substitutions", &m.substitutions}})
      if (const Json* xs = OptArr(doc, root, key))
        for (std::size_t i = 0; i < xs->size(); ++i) list->push_back(Str((*xs)[i], root / key / i));
    if (const Json* s = Opt(doc, "settings")) {
      if (!s->is_object()) Bad(root / "settings", "expected an object of name -> text");
      for (auto& [k, v] : s->items()) {
        if (!v.is_string()) Bad(root / "settings" / k, "expected a string");
        m.settings.emplace_back(k, v.get<std::string>());
      }
    }
    try {
      m.Finish();
    } catch (const StoreError& e) {
      Bad(root / "classes", e.description());
    }
  }

  // The value of one attribute of one object in one slot, as JSON gives it.
  Value Element(const Model& m, const AttributeDef& d, const Json& j, const Ptr& p) const {
    if (j.is_null()) return {};
    switch (d.type) {
      case DataType::String:
        return Value::Text(Str(j, p));
      case DataType::Enum: {
        std::u16string s = Str(j, p);
        if (d.enumDef && d.enumDef->closed && !d.enumDef->Has(s))
          Bad(p, u"'" + s + u"' is not a value of the closed enumeration '" + d.enumDef->name + u"'");
        return Value::Text(s);
      }
      case DataType::Integer:
      case DataType::Real: {
        double v;
        if (j.is_object()) {
          Fields(j, p, {"value", "unit"});
          v = Real(Req(j, p, "value"), p / "value");
          std::u16string unit = Str(Req(j, p, "unit"), p / "unit");
          try {
            v = m.ToStore(d, v, unit);
          } catch (const StoreError& e) {
            Bad(p / "unit", e.description());
          }
          if (!std::isfinite(v)) Bad(p / "value", "the value is out of range in the store unit");
        } else {
          v = Real(j, p);
        }
        if (d.type == DataType::Real) return Value::Real(v);
        if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) Bad(p, "expected a whole number");
        return Value::Int(static_cast<std::int32_t>(v));
      }
      case DataType::Boolean:
        if (!j.is_boolean()) Bad(p, "expected true or false");
        return Value::Bool(j.get<bool>());
      case DataType::Date:
        if (j.is_string()) {
          auto d2 = ParseIsoDate(Str(j, p));
          if (!d2) Bad(p, "expected a date \"YYYY-MM-DD\" or \"YYYY-MM-DDTHH:MM:SS\", or a day number");
          return Value::Date(*d2);
        }
        return Value::Date(Real(j, p));
      case DataType::Object:
        if (!j.is_number_integer()) Bad(p, "expected an OID (a whole number) or null");
        return Value::Ref(Int(j, p));
      case DataType::Other:
        return Scalar(j, p);
    }
    return {};
  }

  std::vector<Value> Elements(const Model& m, const AttributeDef& d, const Json& j, const Ptr& p) const {
    if (d.vector) {
      if (!j.is_array()) Bad(p, "expected an array (the attribute is a vector)");
      std::vector<Value> out;
      out.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) out.push_back(Element(m, d, j[i], p / i));
      return out;
    }
    if (j.is_array()) Bad(p, "expected a single value (the attribute is not a vector)");
    Value v = Element(m, d, j, p);
    if (!v.IsSet()) return {};
    return {std::move(v)};
  }

  void LoadValues(Model& m, Object& o, const Json& vals, const Ptr& p, CaseId c, bool common,
                  std::vector<std::tuple<Ptr, Oid, const AttributeDef*>>& refs) const {
    if (!vals.is_object()) Bad(p, "expected an object of attribute -> value");
    for (auto& [k, v] : vals.items()) {
      Ptr vp = p / k;
      const AttributeDef* d = o.cls->Attr(U16(k));
      if (!d) Bad(vp, u"class '" + o.cls->name + u"' has no attribute '" + U16(k) + u"'");
      if (common && d->caseDependent)
        Bad(vp, u"attribute '" + d->name + u"' depends on the case: write it under \"values\" and a case name");
      if (!common && !d->caseDependent)
        Bad(vp, u"attribute '" + d->name + u"' does not depend on the case: write it under \"common\"");
      if (o.Find(d, c)) Bad(vp, u"attribute '" + d->name + u"' is given twice");
      auto elems = Elements(m, *d, v, vp);
      if (elems.empty() && !d->vector) continue;
      auto& slot = o.Make(d, c);
      slot = std::move(elems);
      for (std::size_t i = 0; i < slot.size(); ++i)
        if (slot[i].kind == Value::Kind::Ref) refs.emplace_back(d->vector ? vp / i : vp, slot[i].ref, d);
    }
  }

  // Frees the text of each object once it is in the model (so the whole tree and the whole model never
  // coexist): `doc` is left with null objects.
  std::unique_ptr<Model> Load(Json& doc) const {
    Ptr root;
    Fields(doc, root, {"format", "version", "settings", "quantityTypes", "unitSets", "enumerations", "classes",
                       "rules", "prefixes", "postfixes", "substitutions", "filters", "classViews", "cases",
                       "nextCaseId", "governingCase", "projects", "session", "root", "objects", "claims",
                       "mappings", "deleted", "nextOid"});
    if (const Json* f = Opt(doc, "format"))
      if (!f->is_string() || f->get<std::string>() != "gxstore-model") Bad(root / "format", "expected \"gxstore-model\"");
    if (const Json* v = Opt(doc, "version"))
      if (Int(*v, root / "version") != 1) Bad(root / "version", "only version 1 is known");
    auto m = std::make_unique<Model>();
    LoadMetadata(*m, doc);

    // Projects and session.
    if (const Json* ps = OptArr(doc, root, "projects")) {
      for (std::size_t i = 0; i < ps->size(); ++i) {
        Ptr p = root / "projects" / i;
        Fields((*ps)[i], p, {"id", "name", "type", "asBuiltState", "parent"});
        Project pr;
        pr.id = Int(Req((*ps)[i], p, "id"), p / "id");
        pr.name = Name(Req((*ps)[i], p, "name"), p / "name");
        pr.type = OptInt((*ps)[i], p, "type", 2);
        pr.asBuiltState = OptInt((*ps)[i], p, "asBuiltState", 0);
        if (m->FindProject(pr.id)) Bad(p / "id", "project id " + std::to_string(pr.id) + " is used twice");
        if (m->FindProjectByName(pr.name)) Bad(p / "name", u"project name '" + pr.name + u"' is used twice");
        m->projects.push_back(pr);
      }
      for (std::size_t i = 0; i < ps->size(); ++i)
        if (const Json* par = Opt((*ps)[i], "parent"))
          m->projects[i].parent = ProjectRef(*m, *par, root / "projects" / i / "parent");
      for (auto& pr : m->projects) {
        std::size_t n = 0;
        for (const Project* x = &pr; x && x->parent; x = m->FindProject(x->parent))
          if (++n > m->projects.size()) Bad(root / "projects", u"project '" + pr.name + u"' derives from itself");
      }
    }
    if (const Json* s = Opt(doc, "session")) {
      Ptr p = root / "session";
      Fields(*s, p, {"project", "user", "discipline", "privileges"});
      if (const Json* pr = Opt(*s, "project")) m->session.project = ProjectRef(*m, *pr, p / "project");
      m->session.user = OptStr(*s, p, "user");
      m->session.discipline = OptStr(*s, p, "discipline");
      if (const Json* privs = OptArr(*s, p, "privileges"))
        for (std::size_t i = 0; i < privs->size(); ++i) m->session.privileges.insert(Str((*privs)[i], p / "privileges" / i));
    }

    // Cases (membership of restricted cases is checked once the objects are there).
    std::vector<std::pair<Ptr, Json>> members;  // each case's "objects" (moved out of its tree), null when none
    if (const Json* cs = OptArr(doc, root, "cases")) {
      CaseId next = 1;
      Json parsed;
      for (std::size_t i = 0; i < cs->size(); ++i) {
        const Json& j = ElementAt(*cs, CaseTexts(), i, parsed);
        Ptr p = root / "cases" / i;
        Fields(j, p, {"name", "id", "restricted", "local", "objects"});
        Case c;
        c.name = Name(Req(j, p, "name"), p / "name");
        c.id = OptInt(j, p, "id", next);
        if (c.id <= 0) Bad(p / "id", "case ids are positive");
        c.restricted = Bool(j, p, "restricted", false);
        c.local = Bool(j, p, "local", false);
        if (m->FindCase(c.id)) Bad(p / "id", "case id " + std::to_string(c.id) + " is used twice");
        if (m->FindCaseByName(c.name)) Bad(p / "name", u"case name '" + c.name + u"' is used twice");
        if (const Json* os = OptArr(j, p, "objects")) {
          if (!c.restricted && !os->empty()) Bad(p / "objects", "only a restricted case lists its objects");
          members.emplace_back(p / "objects", std::move(const_cast<Json&>(*os)));  // doc is ours and not const
        } else {
          members.emplace_back(p / "objects", nullptr);
        }
        next = std::max(next, c.id + 1);
        m->AddCase(std::move(c));
      }
      m->nextCaseId = next;
    }
    m->nextCaseId = std::max(m->nextCaseId, OptInt(doc, root, "nextCaseId", 1));
    if (const Json* g = Opt(doc, "governingCase")) {
      m->governingCase = CaseRef(*m, *g, root / "governingCase");
      if (m->FindCase(m->governingCase)->restricted) Bad(root / "governingCase", "the store's governing case must be a global case");
    } else {
      auto globals = m->GlobalCases();
      m->governingCase = globals.empty() ? 0 : globals.front();
    }

    // Objects.
    std::vector<std::tuple<Ptr, Oid, const AttributeDef*>> refs;
    std::vector<Oid> oids;  // of the objects in file order, for the checks after all are read
    if (const Json* os = OptArr(doc, root, "objects")) {
      m->objects.reserve(os->size());
      oids.reserve(os->size());
      Json parsed;
      for (std::size_t i = 0; i < os->size(); ++i) {
        const Json& j = ElementAt(*os, ObjectTexts(), i, parsed);
        Ptr p = root / "objects" / i;
        Fields(j, p, {"oid", "class", "name", "parent", "ownerAttribute", "governingCase", "project", "values",
                      "common"});
        Oid oid = Int(Req(j, p, "oid"), p / "oid");
        if (oid <= 0) Bad(p / "oid", "OIDs are positive");
        if (m->Find(oid)) Bad(p / "oid", "OID " + std::to_string(oid) + " is used twice");
        std::u16string cn = Name(Req(j, p, "class"), p / "class");
        ClassDef* cls = m->FindClass(cn);
        if (!cls) Bad(p / "class", u"unknown class '" + cn + u"'");
        Object& o = m->Insert(oid, *cls);
        o.parent = OptInt(j, p, "parent", 0);
        o.ownerAttribute = OptStr(j, p, "ownerAttribute");
        if (!o.ownerAttribute.empty() && o.parent == 0) Bad(p / "ownerAttribute", "an owner attribute needs a parent");
        if (const Json* g = Opt(j, "governingCase")) o.governing = CaseRef(*m, *g, p / "governingCase");
        if (const Json* pr = Opt(j, "project")) o.project = ProjectRef(*m, *pr, p / "project");
        {  // the object's slots in one block of the size they need (an upper bound: nulls are not kept)
          std::size_t slots = Opt(j, "name") ? 1 : 0;
          if (const Json* cm = Opt(j, "common"); cm && cm->is_object()) slots += cm->size();
          if (const Json* vs = Opt(j, "values"); vs && vs->is_object())
            for (auto& [k, v] : vs->items()) slots += v.is_object() ? v.size() : 0;
          o.values.reserve(slots);
        }
        if (const Json* cm = Opt(j, "common")) LoadValues(*m, o, *cm, p / "common", kNoCase, true, refs);
        if (const Json* vs = Opt(j, "values")) {
          if (!vs->is_object()) Bad(p / "values", "expected an object of case name -> attribute values");
          for (auto& [k, v] : vs->items()) {
            const Case* c = m->FindCaseByName(U16(k));
            if (!c) Bad(p / "values" / k, "unknown case '" + k + "'");
            LoadValues(*m, o, v, p / "values" / k, c->id, false, refs);
          }
        }
        if (const Json* n = Opt(j, "name")) {
          const AttributeDef* d = cls->nameDef;
          if (!d) Bad(p / "name", u"class '" + cls->name + u"' has no display-name attribute");
          CaseId c = d->caseDependent ? m->GoverningOf(o) : kNoCase;
          if (d->caseDependent && c == 0) Bad(p / "name", "the display name depends on the case and there is no governing case");
          if (o.Find(d, c)) Bad(p / "name", "the display name is also given as a value");
          o.Make(d, c) = {Value::Text(Str(*n, p / "name"))};
        }
        oids.push_back(oid);
        const_cast<Json&>(j) = nullptr;  // read: doc is ours and not const
      }
      for (std::size_t i = 0; i < oids.size(); ++i) {
        Ptr p = root / "objects" / i;
        Object& o = *m->Find(oids[i]);
        if (o.parent != 0) {
          Object* par = m->Find(o.parent);
          if (!par) Bad(p / "parent", "unknown parent OID " + std::to_string(o.parent));
          if (!o.ownerAttribute.empty() && !par->cls->Attr(o.ownerAttribute))
            Bad(p / "ownerAttribute", u"class '" + par->cls->name + u"' has no attribute '" + o.ownerAttribute + u"'");
          par->children.insert(o.oid);
        }
      }
      for (std::size_t i = 0; i < oids.size(); ++i) {  // parent chains end
        const Object* start = m->Find(oids[i]);
        std::size_t n = 0;
        for (const Object* x = start; x && x->parent; x = m->Find(x->parent))
          if (++n > m->objects.size()) Bad(root / "objects", "object " + std::to_string(start->oid) + " is its own parent");
      }
    }
    if (const Json* ds = OptArr(doc, root, "deleted"))
      for (std::size_t i = 0; i < ds->size(); ++i) {
        Oid d = Int((*ds)[i], root / "deleted" / i);
        if (m->Find(d)) Bad(root / "deleted" / i, "OID " + std::to_string(d) + " is also a live object");
        m->deleted.insert(d);
        if (d >= m->nextOid) m->nextOid = d + 1;
      }
    for (auto& [p, ref, d] : refs) {
      const Object* t = m->Find(ref);
      if (!t) {
        if (!m->deleted.count(ref)) Bad(p, "unknown object " + std::to_string(ref));
        continue;
      }
      if (d->refClassDef && !t->cls->IsDerivedFrom(d->refClassDef->name))
        Bad(p, u"object " + Dec(t->oid) + u" is a '" + t->cls->name + u"', not a '" + d->refClassDef->name + u"'");
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      auto& [p, list] = members[k];
      if (list.is_null()) continue;
      Case& c = m->cases[k];
      for (std::size_t i = 0; i < list.size(); ++i) {
        Oid oid = Int(list[i], p / i);
        if (!m->Find(oid)) Bad(p / i, "unknown object " + std::to_string(oid));
        c.members.insert(oid);
      }
    }
    for (std::size_t i = 0; i < oids.size(); ++i) {
      const Object& o = *m->Find(oids[i]);
      if (o.governing && !m->TakesPart(o, o.governing))
        Bad(root / "objects" / i / "governingCase", "the object does not take part in that restricted case");
      for (auto& s : o.values.All())
        if (s.caseId != kNoCase && !m->TakesPart(o, s.caseId))
          Bad(root / "objects" / i / "values" / U8(m->FindCase(s.caseId)->name),
              "the object does not take part in that restricted case");
    }
    if (const Json* r = Opt(doc, "root")) {
      m->root = Int(*r, root / "root");
      if (!m->Find(m->root)) Bad(root / "root", "unknown object " + std::to_string(m->root));
    }
    if (const Json* cl = OptArr(doc, root, "claims"))
      for (std::size_t i = 0; i < cl->size(); ++i) {
        Ptr p = root / "claims" / i;
        Fields((*cl)[i], p, {"object", "project", "setting"});
        Oid oid = Int(Req((*cl)[i], p, "object"), p / "object");
        if (!m->Find(oid)) Bad(p / "object", "unknown object " + std::to_string(oid));
        std::int32_t pr = ProjectRef(*m, Req((*cl)[i], p, "project"), p / "project");
        std::int32_t s = Setting(Req((*cl)[i], p, "setting"), p / "setting");
        if (m->claims[oid].count(pr)) Bad(p, "the project claims this object twice");
        if (s > 0) m->claims[oid][pr] = s;
      }
    if (const Json* ms = OptArr(doc, root, "mappings"))
      for (std::size_t i = 0; i < ms->size(); ++i) {
        Ptr p = root / "mappings" / i;
        Fields((*ms)[i], p, {"object", "mapped", "context"});
        Mapping mp;
        mp.object = Int(Req((*ms)[i], p, "object"), p / "object");
        if (!m->Find(mp.object) && !m->deleted.count(mp.object)) Bad(p / "object", "unknown object " + std::to_string(mp.object));
        const Json& to = Arr(Req((*ms)[i], p, "mapped"), p / "mapped");
        for (std::size_t k = 0; k < to.size(); ++k) {
          Oid t = Int(to[k], p / "mapped" / k);
          if (!m->Find(t) && !m->deleted.count(t)) Bad(p / "mapped" / k, "unknown object " + std::to_string(t));
          mp.mapped.push_back(t);
        }
        mp.context = OptStr((*ms)[i], p, "context");
        m->mappings.push_back(std::move(mp));
      }
    if (const Json* fs = OptArr(doc, root, "filters"))
      for (std::size_t i = 0; i < fs->size(); ++i) {
        Ptr p = root / "filters" / i;
        Fields((*fs)[i], p, {"name", "objects", "class"});
        Filter f;
        f.name = Name(Req((*fs)[i], p, "name"), p / "name");
        if (const Json* os = OptArr((*fs)[i], p, "objects"))
          for (std::size_t k = 0; k < os->size(); ++k) {
            Oid t = Int((*os)[k], p / "objects" / k);
            if (!m->Find(t) && !m->deleted.count(t)) Bad(p / "objects" / k, "unknown object " + std::to_string(t));
            f.objects.push_back(t);
          }
        f.className = OptStr((*fs)[i], p, "class");
        if (!f.className.empty() && !m->FindClass(f.className)) Bad(p / "class", u"unknown class '" + f.className + u"'");
        m->filters.push_back(std::move(f));
      }
    if (const Json* vs = OptArr(doc, root, "classViews"))
      for (std::size_t i = 0; i < vs->size(); ++i) {
        Ptr p = root / "classViews" / i;
        Fields((*vs)[i], p, {"name", "classes"});
        ClassView v;
        v.name = Name(Req((*vs)[i], p, "name"), p / "name");
        if (const Json* cs = OptArr((*vs)[i], p, "classes"))
          for (std::size_t k = 0; k < cs->size(); ++k) {
            Ptr cp = p / "classes" / k;
            Fields((*cs)[k], cp, {"class", "modes"});
            ClassViewEntry e;
            e.className = Name(Req((*cs)[k], cp, "class"), cp / "class");
            if (!m->FindClass(e.className)) Bad(cp / "class", u"unknown class '" + e.className + u"'");
            e.modes = OptStr((*cs)[k], cp, "modes", u"RW");
            for (char16_t ch : e.modes)
              if (FoldChar(ch) != u'r' && FoldChar(ch) != u'w') Bad(cp / "modes", "modes are the letters R and W");
            v.entries.push_back(std::move(e));
          }
        m->classViews.push_back(std::move(v));
      }
    if (const Json* n = Opt(doc, "nextOid")) m->nextOid = std::max(m->nextOid, Int(*n, root / "nextOid"));
    return m;
  }

 private:
  // Element i of the top-level array `list` of which `texts` are noted: the one in the tree, or, when the
  // parse left it out, the same text parsed now into `parsed` (the parse checked it already, so this one
  // cannot fail).
  static const Json& ElementAt(const Json& list, const std::vector<std::string_view>* texts, std::size_t i,
                               Json& parsed) {
    if (!texts || i >= texts->size() || (*texts)[i].empty()) return list[i];
    parsed = Json::parse((*texts)[i].begin(), (*texts)[i].end());
    return parsed;
  }
  const std::vector<std::string_view>* CaseTexts() const { return left_ ? &left_->cases : nullptr; }
  const std::vector<std::string_view>* ObjectTexts() const { return left_ ? &left_->objects : nullptr; }

  std::string label_;
  const ElementTexts* left_;
};

std::pair<std::size_t, std::size_t> LineColumn(std::string_view text, std::size_t byte) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') ++line, col = 1;
    else ++col;
  }
  return {line, col};
}

// The text as the parser reads it, with the place reached kept where the SAX handler can see it (the
// library does not pass it on): the handler notes where an element it leaves out of the tree begins and ends.
class Cursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  explicit Cursor(const char** at) : at_(at) {}
  reference operator*() const { return **at_; }
  Cursor& operator++() {
    ++*at_;
    return *this;
  }
  bool operator==(const Cursor& o) const { return *at_ == *o.at_; }
  bool operator!=(const Cursor& o) const { return *at_ != *o.at_; }

 private:
  const char** at_;
};

// SAX events of the parse, passed on to the library's tree builder, with the duplicate-key check on the way:
// a key given twice in one object is refused with the JSON pointer of its place. (The library's callback
// parser would do the same, but it searches the whole enclosing array for discarded values at the end of
// every object, which makes a long array of objects quadratic.)
// With `left`, an object that is an element of the top-level "cases" or "objects" array is checked the same
// way but not built: the tree gets null in its place and `left` its text, which the loader parses when it
// comes to it. A model's tree is then about as large as its metadata, and each case's and object's tree is
// made, read and freed while it is still in cache.
class KeyTracker {
 public:
  KeyTracker(Json& result, std::string_view label, const char* const* at = nullptr, ElementTexts* left = nullptr)
      : dom_(result), label_(label), at_(at), left_(left) {}

  bool null() { return Element(), leaving_ || dom_.null(); }
  bool boolean(bool v) { return Element(), leaving_ || dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return Element(), leaving_ || dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Element(), leaving_ || dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& text) {
    return Element(), leaving_ || dom_.number_float(v, text);
  }
  bool string(Json::string_t& v) { return Element(), leaving_ || dom_.string(v); }
  bool binary(Json::binary_t& v) { return Element(), leaving_ || dom_.binary(v); }
  bool start_object(std::size_t n) {
    Open(false);
    if (leaving_) return true;
    if (left_ && depth_ == 3 && frames_[1].array && !frames_[0].array) leaving_ = TextsOf(frames_[0].key);
    if (leaving_) {
      const std::size_t i = frames_[1].index;
      if (leaving_->size() <= i) leaving_->resize(i + 1);
      begin_ = *at_ - 1;  // the parser has just read the '{'
      return dom_.null();
    }
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    Frame& f = frames_[depth_ - 1];
    f.key = k;
    if (!f.NewKey()) {
      throw ModelError(OneLine(label_ + ": " + Pointer() + ": duplicate key '" + f.key +
                               "' (a key may appear once in an object)"));
    }
    return leaving_ || dom_.key(k);
  }
  bool end_object() {
    --depth_;
    if (leaving_ && depth_ == 2) {  // the end of a left-out element: the parser has just read the '}'
      (*leaving_)[frames_[1].index] = std::string_view(begin_, static_cast<std::size_t>(*at_ - begin_));
      leaving_ = nullptr;
      return true;
    }
    return leaving_ || dom_.end_object();
  }
  bool start_array(std::size_t n) {
    Open(true);
    return leaving_ || dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return leaving_ || dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);  // throws ex
  }

 private:
  struct Frame {
    bool array = false;
    std::size_t next = 0;  // arrays: the index of the next element
    std::size_t index = 0;  // arrays: the element being read
    std::string key;        // objects: the key being read
    // Objects: the keys read so far, the first few compared one by one, and all of them in a hash set once
    // there are more.
    static constexpr std::size_t kFew = 8;
    std::array<std::string, kFew> few;
    std::unordered_set<std::string> many;
    std::size_t keys = 0;

    void Reset(bool isArray) {
      array = isArray;
      next = index = 0;
      if (keys > kFew) many.clear();
      keys = 0;
    }
    // Whether `key` is new in the object (and notes it).
    bool NewKey() {
      if (keys < kFew) {
        for (std::size_t i = 0; i < keys; ++i)
          if (few[i] == key) return false;
        few[keys++] = key;
        return true;
      }
      if (keys++ == kFew) many.insert(few.begin(), few.end());
      return many.insert(key).second;
    }
  };
  // A value, an object or an array begins: in an array it is the next element.
  void Element() {
    if (depth_ > 0 && frames_[depth_ - 1].array) frames_[depth_ - 1].index = frames_[depth_ - 1].next++;
  }
  void Open(bool array) {
    Element();
    if (depth_ == frames_.size()) frames_.emplace_back();
    frames_[depth_++].Reset(array);
  }
  std::vector<std::string_view>* TextsOf(const std::string& key) const {
    return key == "cases" ? &left_->cases : key == "objects" ? &left_->objects : nullptr;
  }
  std::string Pointer() const {
    std::string p;
    for (std::size_t i = 0; i < depth_; ++i)
      p += "/" + (frames_[i].array ? std::to_string(frames_[i].index) : Escape(frames_[i].key));
    return p;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::string label_;
  const char* const* at_;   // where the parser is
  ElementTexts* left_;      // null: every element is built
  std::vector<std::string_view>* leaving_ = nullptr;  // in an element left out: where its text goes
  const char* begin_ = nullptr;  // where it began
  std::vector<Frame> frames_;  // the open ones are [0, depth_); the others are kept for their room
  std::size_t depth_ = 0;
};

}  // namespace

// Parses a model or module text (`what` names the kind in messages) after the checks every such text gets.
// Throws ModelError naming the label and the place of the fault. With `objects`, the elements of the
// top-level "cases" and "objects" arrays that are objects are checked but left out of the tree (KeyTracker).
static Json ParseDocument(std::string_view text, std::string_view label, std::string_view what,
                          ElementTexts* left = nullptr) {
  // The parser would refuse bad UTF-8 inside strings with the raw byte in its message, and pass over none
  // elsewhere; the whole text is checked first so that the message names the offset and shows the bytes.
  if (auto bad = FindInvalidUtf8(text)) throw ModelError(InvalidUtf8Message(label, text, *bad));
  // The JSON parser takes a NUL byte for the end of the input: whatever follows one would be ignored silently
  // (a document followed by a zero-filled or overwritten tail would load as if it were whole).
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    auto [line, col] = LineColumn(text, nul);
    throw ModelError(std::string(label) + ": line " + std::to_string(line) + ", column " + std::to_string(col) +
                     ": a NUL byte is not allowed in a " + std::string(what));
  }
  try {
    Json doc;
    const char *at = text.data(), *end = text.data() + text.size();
    KeyTracker sax(doc, label, &at, left);
    Json::sax_parse(Cursor(&at), Cursor(&end), &sax);
    return doc;
  } catch (const nlohmann::json::parse_error& e) {
    auto [line, col] = LineColumn(text, e.byte > 0 ? e.byte - 1 : 0);
    std::string message = e.what();
    if (auto p = message.find(": "); p != std::string::npos) message = message.substr(p + 2);
    if (auto p = message.find("syntax error while parsing value - "); p != std::string::npos)
      message = message.substr(p + 35);
    throw ModelError(OneLine(std::string(label) + ": line " + std::to_string(line) + ", column " +
                             std::to_string(col) + ": " + message));
  } catch (const nlohmann::json::exception& e) {
    // A number too large for a double (1e400) is reported by the parser as out of range, not as a syntax error.
    std::string message = e.what();
    if (auto p = message.find("] "); p != std::string::npos) message = message.substr(p + 2);
    throw ModelError(OneLine(std::string(label) + ": " + message));
  }
}

std::unique_ptr<Model> LoadModel(std::string_view text, std::string_view label) {
  ElementTexts left;
  Json doc = ParseDocument(text, label, "model file", &left);
  Loader l(label, &left);
  try {
    std::unique_ptr<Model> m = l.Load(doc);
    doc = nullptr;  // its room is where the objects go next
    m->Repack();
    return m;
  } catch (const nlohmann::json::exception& e) {
    throw ModelError(OneLine(std::string(label) + ": " + e.what()));
  } catch (const StoreError& e) {
    // A check of the model itself that no field check caught first: still a refused file, never an escape.
    throw ModelError(OneLine(std::string(label) + ": " + U8(e.description())));
  }
}

void LoadKnowledgeBase(Model& model, std::string_view text, std::string_view label) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    throw ModelError(std::string(label) + ": the module is empty");
  Json doc = ParseDocument(text, label, "module");
  Loader l(label);
  try {
    l.LoadModule(model, doc);
  } catch (const nlohmann::json::exception& e) {
    throw ModelError(OneLine(std::string(label) + ": " + e.what()));
  }
}

std::unique_ptr<Model> LoadModelFile(const std::string& path, std::size_t maxBytes) {
  const std::string name = EscapeInvalidUtf8(path);
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused as not a regular file below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) throw ModelError(name + ": cannot open the file");
    throw ModelError(name + ": cannot open the file: " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw ModelError(name + ": cannot read the file: " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw ModelError(name + ": is a directory, not a model file");
  if (!S_ISREG(st.st_mode)) throw ModelError(name + ": not a regular file (a model file must be one)");
  auto tooLarge = [&] {
    return ModelError(name + ": the file is larger than the limit of " + std::to_string(maxBytes) +
                      " bytes for a model file");
  };
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) throw tooLarge();
  // Read to the end, whatever the size said: the file may have grown, never beyond the limit.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > maxBytes) throw tooLarge();
      text.resize(std::min(maxBytes + 1, text.size() * 2));
    }
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ModelError(name + ": cannot read the file: " + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) throw tooLarge();
  text.resize(got);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) throw ModelError(name + ": the file is empty");
  return LoadModel(text, path);
}

}  // namespace gxstore
