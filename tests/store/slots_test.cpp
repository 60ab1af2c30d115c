// The containers of an object's values: ValueList (a single value inline, more in a block) against
// std::vector<Value> step by step, and SlotTable (every slot of an object in one block, ordered by attribute).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "host/store/model.h"

namespace {

using gxstore::CaseId;
using gxstore::Slot;
using gxstore::SlotTable;
using gxstore::Value;
using gxstore::ValueList;

// Both lists get the same operation; afterwards they must hold the same elements.
struct Step {
  const char* what;
  std::function<void(ValueList&)> list;
  std::function<void(std::vector<Value>&)> reference;
};

Step Resize(std::size_t n) {
  return {"resize", [n](ValueList& l) { l.resize(n); }, [n](std::vector<Value>& v) { v.resize(n); }};
}
Step Set(std::size_t i, Value x) {
  return {"set", [i, x](ValueList& l) { l[i] = x; }, [i, x](std::vector<Value>& v) { v[i] = x; }};
}
Step Erase(std::size_t b, std::size_t e) {
  return {"erase", [b, e](ValueList& l) { l.erase(l.begin() + b, l.begin() + e); },
          [b, e](std::vector<Value>& v) { v.erase(v.begin() + b, v.begin() + e); }};
}
Step Assign(std::vector<Value> xs) {
  return {"assign", [xs](ValueList& l) { l = std::vector<Value>(xs); }, [xs](std::vector<Value>& v) { v = xs; }};
}
Step CopyThrough() {  // a copy and a move of the list stand for it
  return {"copy", [](ValueList& l) { ValueList c(l); ValueList m(std::move(c)); l = m; }, [](std::vector<Value>&) {}};
}

TEST(ValueList, FollowsAVectorThroughInlineAndBlockForms) {
  const Value a = Value::Real(1.5), b = Value::Text(u"a text too long for the inline room of a string"),
              c = Value::Int(7);
  const std::vector<Step> steps = {
      Resize(1),       Set(0, a),       Resize(3),    Set(2, b),      CopyThrough(), Resize(1),
      Resize(3),  // the elements past the first were dropped: they come back unset
      Set(1, c),       Erase(0, 1),     Erase(1, 2),  CopyThrough(),  Resize(0),     Resize(2),
      Assign({a, b, c}), Erase(0, 2),   Assign({b}),  Resize(40),     Set(39, a),    Set(5, c),
      Resize(2),       Resize(40),  // shrunk and grown again within its block: the dropped elements are unset
      Erase(0, 39),    CopyThrough(),   Resize(2),    Erase(0, 2),    Assign({}),    Resize(1),
  };
  ValueList list;
  std::vector<Value> reference;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    steps[k].list(list);
    steps[k].reference(reference);
    ASSERT_EQ(list.size(), reference.size()) << "step " << k << " (" << steps[k].what << ")";
    ASSERT_EQ(list.empty(), reference.empty());
    for (std::size_t i = 0; i < reference.size(); ++i)
      ASSERT_EQ(list[i], reference[i]) << "step " << k << " (" << steps[k].what << "), element " << i;
    ASSERT_EQ(list, ValueList(reference)) << "step " << k;
  }
}

TEST(ValueList, EqualityLooksAtEveryElement) {
  EXPECT_EQ(ValueList({Value::Int(1), Value{}}), ValueList({Value::Int(1), Value{}}));
  EXPECT_FALSE(ValueList({Value::Int(1), Value{}}) == ValueList({Value::Int(1)}));
  EXPECT_FALSE(ValueList({Value::Int(1), Value::Int(2)}) == ValueList({Value::Int(1), Value::Int(3)}));
  EXPECT_FALSE(ValueList({Value{}}) == ValueList());  // one unset element is not none
  EXPECT_THROW((void)ValueList().at(0), std::out_of_range);
}

// The slots of a table as (attribute, case, first value as a number) in block order.
std::vector<std::tuple<std::uint32_t, CaseId, std::int32_t>> Contents(const SlotTable& t) {
  std::vector<std::tuple<std::uint32_t, CaseId, std::int32_t>> out;
  for (const Slot& s : t.All()) out.emplace_back(s.attr, s.caseId, s.elems.empty() ? -1 : s.elems.front().i);
  return out;
}

TEST(SlotTable, KeepsAttributeOrderAndFindsEverySlotAtEverySize) {
  // Slots made out of order, enough of them that the table searches instead of scanning.
  SlotTable t;
  std::vector<std::tuple<std::uint32_t, CaseId, std::int32_t>> expected;
  const std::uint32_t attrs[] = {4, 1, 9, 1, 0, 4, 7, 1, 12, 3, 9, 4, 2};
  CaseId c = 0;
  for (std::uint32_t a : attrs) {
    ++c;
    t.Make(a, c) = {Value::Int(static_cast<std::int32_t>(a * 100 + c))};
    auto at = std::find_if(expected.begin(), expected.end(), [a](auto& e) { return std::get<0>(e) > a; });
    expected.insert(at, {a, c, static_cast<std::int32_t>(a * 100 + c)});
    ASSERT_EQ(Contents(t), expected) << "after attribute " << a;
    for (auto& [ea, ec, ev] : expected) {
      const ValueList* v = t.Find(ea, ec);
      ASSERT_NE(v, nullptr) << ea << "/" << ec;
      EXPECT_EQ(v->front().i, ev);
    }
  }
  EXPECT_EQ(t.size(), 13u);
  EXPECT_EQ(t.Find(5, 1), nullptr);   // no such attribute
  EXPECT_EQ(t.Find(4, 2), nullptr);   // attribute 4 has no slot of case 2
  EXPECT_EQ(t.Find(99, 1), nullptr);  // past the last attribute
  EXPECT_EQ(t[1].size(), 3u);
  EXPECT_EQ(t[5].size(), 0u);
  EXPECT_EQ(&t.Make(9, 3), t.Find(9, 3));  // an existing slot is given again, not made twice

  SlotTable copy(t);  // the copy Repack makes: the same slots
  EXPECT_EQ(Contents(copy), expected);

  t.Erase(1, 8);
  t.Erase(1, 99);  // nothing there: nothing changes
  expected.erase(std::find(expected.begin(), expected.end(), std::tuple<std::uint32_t, CaseId, std::int32_t>{1, 8, 108}));
  EXPECT_EQ(Contents(t), expected);
  t.EraseCase(13);
  t.EraseCase(9);
  EXPECT_EQ(t.size(), 10u);  // attribute 12 (case 9) is gone, so is attribute 2 (case 13)
  EXPECT_EQ(t.Find(2, 13), nullptr);
  EXPECT_EQ(Contents(copy).size(), 13u);  // the copy is a table of its own
}

}  // namespace
