// Path selection over tables: a column element chosen by a literal of the "Name" (or any other) column.
#include <optional>

#include "host/store/errors.h"
#include "host/store/model.h"
#include "host/store/path.h"

namespace gxstore {

bool Model::Select(Object& o, CaseId c, std::u16string_view path, bool add, const AttributeDef** attr,
                   std::size_t* index) {
  std::u16string err;
  auto p = ParsePath(path, &err);
  if (!p) Fail(GXDB_E_BADPATH, err);
  const AttributeDef* d = o.cls->Attr(p->attribute);
  if (!d) Fail(GXDB_E_UNKNOWNATTRIBUTE, u"Class '" + o.cls->name + u"' has no attribute '" + ShownPath(p->attribute) + u"' (path)");
  *attr = d;
  if (p->kind == ParsedPath::Kind::Whole) {
    *index = 0;
    return true;
  }
  if (p->kind == ParsedPath::Kind::Index) {
    if (!d->vector) Fail(GXDB_E_BADPATH, u"Attribute '" + d->name + u"' is not a vector: it has no element " + Dec(static_cast<long long>(p->index)));
    const auto* v = Values(o, *d, c);
    std::size_t n = v ? v->size() : 0;
    if (p->index > n) {
      if (!add) return false;
      // Adding appends the next element only: an index further on would fill the vector with holes, a path of
      // a dozen characters asking for millions of elements.
      if (p->index > n + 1)
        Fail(GXDB_E_BADINDEX, u"Attribute '" + d->name + u"' has " + Dec(static_cast<long long>(n)) +
                                  u" elements: a path can add element " + Dec(static_cast<long long>(n + 1)) +
                                  u", not " + Dec(static_cast<long long>(p->index)));
      SetElement(o, *d, c, p->index, Value{});
    }
    *index = p->index;
    return true;
  }
  const AttributeDef* col = o.cls->Attr(p->column);
  if (!col) Fail(GXDB_E_UNKNOWNATTRIBUTE, u"Class '" + o.cls->name + u"' has no column '" + ShownPath(p->column) + u"' (path)");
  if (!col->vector || !d->vector)
    Fail(GXDB_E_BADPATH, u"Path '" + ShownPath(path) + u"': '" + (col->vector ? d->name : col->name) +
                             u"' is not a column (vector attribute) of class '" + o.cls->name + u"'");
  // A text key matches the literal exactly; a key of another kind (a number, a boolean, a date) matches the
  // literal as the column stores it, so that the row SelectOrAddPath adds is found again.
  std::optional<Value> stored;
  try {
    Value v = Coerce(*col, Value::Text(p->literal));
    if (v.kind != Value::Kind::Text) stored = std::move(v);
  } catch (const StoreError&) {
  }
  const auto* keys = Values(o, *col, c);
  if (keys)
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const Value& k = (*keys)[i];
      if (k.kind == Value::Kind::Text ? k.s == p->literal : stored && k == *stored) {
        *index = i + 1;
        return true;
      }
    }
  if (!add) return false;
  // A new row goes after the last row of any column. The condition column is written first (it checks the
  // literal and the claim, and nothing has changed when it fails); then every other column, and the selected
  // attribute, get their (unset) element of the row, so that the reference handed out can be read.
  std::size_t rows = 0;
  for (const AttributeDef* a : o.cls->all)
    if (a->column || a == col)
      if (const auto* v = Values(o, *a, c)) rows = std::max(rows, v->size());
  SetElement(o, *col, c, rows + 1, Value::Text(p->literal));
  for (const AttributeDef* a : o.cls->all)
    if ((a->column || a == d) && a != col) {
      const auto* v = Values(o, *a, c);
      if (!v || v->size() < rows + 1) SetElement(o, *a, c, rows + 1, Value{});
    }
  *index = rows + 1;
  return true;
}

}  // namespace gxstore
