// The sorted integer set and the OID list text shared by the case requests.
#include "dataservices/vivorizavuzuvov/oidlisttext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dataservices/vivorizavuzuvov/sortedintegerset.h"

namespace {

std::vector<LONG> Values(const SortedIntegerSet& set) { return {set.begin(), set.end()}; }

TEST(SortedIntegerSet, KeepsAscendingOrderAndEachValueOnce) {
  SortedIntegerSet set;
  for (LONG v : {12, 7, 12, -3, 0, 7, 100}) set.Insert(v);
  EXPECT_EQ(Values(set), (std::vector<LONG>{-3, 0, 7, 12, 100}));
  EXPECT_TRUE(set.Contains(-3));
  EXPECT_TRUE(set.Contains(100));
  EXPECT_FALSE(set.Contains(8));
  EXPECT_FALSE(set.Insert(7));
  EXPECT_TRUE(set.Insert(8));
  EXPECT_EQ(set.Size(), 6u);
}

TEST(SortedIntegerSet, HandlesTheIntegerLimits) {
  SortedIntegerSet set;
  set.Insert(std::numeric_limits<LONG>::max());
  set.Insert(std::numeric_limits<LONG>::min());
  EXPECT_EQ(Values(set), (std::vector<LONG>{std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}));
}

TEST(SortedIntegerSet, ShuffledValuesWithRepeatsComeOutSortedOnceEach) {
  std::vector<LONG> given;
  for (LONG v = -500; v < 1500; ++v) given.push_back(v * 3 % 1000);  // values in -999..999, many of them more than once
  std::shuffle(given.begin(), given.end(), std::mt19937(5));
  SortedIntegerSet set;
  std::vector<LONG> expected;
  for (LONG v : given) {
    const bool fresh = std::find(expected.begin(), expected.end(), v) == expected.end();
    EXPECT_EQ(set.Insert(v), fresh) << v;
    if (fresh) expected.push_back(v);
    EXPECT_TRUE(set.Contains(v));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Values(set), expected);
  EXPECT_EQ(set.Size(), expected.size());
  EXPECT_FALSE(set.Contains(1000));
}

TEST(SortedIntegerSet, AscendingValuesThenOneOutOfOrderKeepEveryValue) {
  // Values first arrive in order (the array form), then one goes back (the bitmap form); iterating in between
  // and after, and inserting after an iteration, must all see the same set.
  SortedIntegerSet set;
  for (LONG v = 1; v <= 100; ++v) EXPECT_TRUE(set.Insert(v * 2));
  EXPECT_FALSE(set.Insert(50));
  EXPECT_TRUE(set.Contains(200));
  EXPECT_EQ(Values(set).size(), 100u);
  EXPECT_TRUE(set.Insert(51));  // out of order
  EXPECT_FALSE(set.Insert(51));
  EXPECT_FALSE(set.Insert(2));
  std::vector<LONG> values = Values(set);
  ASSERT_EQ(values.size(), 101u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_TRUE(set.Insert(1000));
  EXPECT_TRUE(set.Insert(-1));
  values = Values(set);
  EXPECT_EQ(values.front(), -1);
  EXPECT_EQ(values.back(), 1000);
  EXPECT_EQ(set.Size(), 103u);
  set.Clear();
  EXPECT_TRUE(set.Empty());
  EXPECT_TRUE(set.Insert(5));
  EXPECT_EQ(Values(set), (std::vector<LONG>{5}));
}

// Sequences that take the set through each of its forms (array, bitmap, tree) and the bitmap's widening, near
// zero and at the ends of the LONG range; after every insert the set must agree with a std::set given the same
// values, and iterating part way must not change what follows.
TEST(SortedIntegerSet, AgreesWithAStdSetThroughEveryForm) {
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  auto range = [](LONG from, LONG to, LONG step) {
    std::vector<LONG> v;
    for (std::int64_t x = from; step > 0 ? x <= to : x >= to; x += step) v.push_back(static_cast<LONG>(x));
    return v;
  };
  auto join = [](std::initializer_list<std::vector<LONG>> parts) {
    std::vector<LONG> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  std::vector<LONG> shuffled = range(0, 4999, 1);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  std::vector<LONG> wide = range(1, 30000, 1);
  std::shuffle(wide.begin(), wide.end(), std::mt19937(4));
  struct Row {
    const char* what;
    std::vector<LONG> values;
  };
  const Row rows[] = {
      {"ascending, then one below", join({range(1, 300, 1), {0, 150, 300}})},
      {"dense and shuffled", join({shuffled, shuffled})},
      {"widened upwards one value at a time", join({{100, 50}, range(101, 40000, 1), {40000, 77}})},
      {"widened downwards one value at a time", join({{1000}, range(999, -40000, -1), {-40000, 5}})},
      {"widened in jumps both ways", join({{0, -1}, range(64, 64 * 2000, 64), range(-64, -64 * 2000, -64)})},
      {"a bitmap, then a value too far away for it", join({range(200, 1, -1), {1000000000, 7, 1000000000, -5}})},
      {"too far apart for a bitmap from the start", {0, 1 << 30, 5, 5, -(1 << 30), 6}},
      {"a tree, then enough values between for a bitmap",
       join({{0, 1 << 20}, range((1 << 20) - 1, 1, -256), {0, 1 << 20, 3, (1 << 20) + 70, -70}})},
      {"large, dense and shuffled", wide},
      {"at the top of the range", join({{kMax - 200, kMax - 300, kMax, kMax - 1}, range(kMax - 2000, kMax, 97)})},
      {"at the bottom of the range", join({{kMin + 200, kMin + 100, kMin, kMin + 1}, range(kMin, kMin + 2000, 89)})},
      {"both ends", {kMax, kMin, 0, kMax, kMin}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SortedIntegerSet set;
    std::set<LONG> expected;
    std::size_t step = 0;
    for (LONG v : row.values) {
      ASSERT_EQ(set.Contains(v), expected.count(v) != 0) << v;
      const bool fresh = expected.insert(v).second;
      ASSERT_EQ(set.Insert(v), fresh) << v;
      ASSERT_TRUE(set.Contains(v)) << v;
      ASSERT_EQ(set.Size(), expected.size());
      ++step;
      if ((step & (step - 1)) == 0 || step % 997 == 0 || step == row.values.size()) {
        ASSERT_EQ(Values(set), std::vector<LONG>(expected.begin(), expected.end())) << "after " << step;
      }
    }
    for (LONG probe : {kMin, kMin + 1, -40001, -2, -1, 0, 1, 63, 64, 65, 5000, 40001, 1 << 30, kMax - 1, kMax})
      EXPECT_EQ(set.Contains(probe), expected.count(probe) != 0) << probe;
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Contains(row.values.front()));
    EXPECT_TRUE(set.Insert(row.values.front()));
    EXPECT_EQ(Values(set), std::vector<LONG>{row.values.front()});
  }
}

TEST(ReadLeadingInteger, ReadsLikeWtol) {
  struct Row {
    std::u16string text;
    LONG value;
  };
  const Row rows[] = {
      {u"1042", 1042},
      {u"  -7", -7},
      {u"+5", 5},
      {u"12abc", 12},
      {u"abc", 0},
      {u"", 0},
      {u"-", 0},
      {u"\t 3", 3},
      {u"99999999999", std::numeric_limits<LONG>::max()},
      {u"-99999999999", std::numeric_limits<LONG>::min()},
      {u"-2147483648", std::numeric_limits<LONG>::min()},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadLeadingInteger(row.text), row.value);
}

TEST(CutOidList, SplitsAtCommasAndSpacesIntoASortedSet) {
  struct Row {
    std::u16string text;
    std::vector<LONG> oids;
  };
  const Row rows[] = {
      {u"12, 7,12", {7, 12}}, {u" ,, 5 ,", {5}},     {u"", {}},
      {u"   ", {}},           {u"3 2 1", {1, 2, 3}}, {u"x,4", {0, 4}},  // a token without leading digits reads as 0
      {u"-1,-1, 2", {-1, 2}},
  };
  for (const Row& row : rows) {
    SortedIntegerSet set;
    CutOidList(row.text, set);
    EXPECT_EQ(Values(set), row.oids);
  }
}

}  // namespace
