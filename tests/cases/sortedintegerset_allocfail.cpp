// SortedIntegerSet when memory runs out: operator new of this test program fails on request, so that every
// allocation an insert makes (growing the array, moving to a bitmap or a tree, widening the bitmap, a tree
// node) can be made to fail in turn. An insert that fails must throw std::bad_alloc and leave the set as it
// was; one that succeeds must hold the new value as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "dataservices/vivorizavuzuvov/sortedintegerset.h"
#include "tests/common/failingnew.h"

namespace {

std::vector<LONG> Values(const SortedIntegerSet& set) { return {set.begin(), set.end()}; }

std::vector<LONG> Range(LONG from, LONG to, LONG step) {
  std::vector<LONG> v;
  for (LONG x = from; step > 0 ? x <= to : x >= to; x += step) v.push_back(x);
  return v;
}

TEST(SortedIntegerSetOutOfMemory, AFailedInsertLeavesTheSetAsItWas) {
  std::vector<LONG> fill = {0, 1 << 20};
  for (LONG v : Range((1 << 20) - 1, 1, -256)) fill.push_back(v);
  fill.resize(4095);  // a tree one value short of a power of two, dense enough for a bitmap with one more
  struct Row {
    const char* what;
    std::vector<LONG> before;
    LONG value;
    bool mustAllocate;
  };
  const Row rows[] = {
      {"the array grows", Range(1, 8, 1), 9, true},
      {"the array becomes a bitmap", Range(1, 100, 1), 0, true},
      {"the array becomes a tree", {0, 1 << 30}, 5, true},
      {"the bitmap widens", {100, 50}, 5000, true},
      {"the bitmap becomes a tree", {100, 50}, 1 << 30, true},
      {"a value into the tree", {0, 1 << 30, 5}, 6, true},
      {"the tree becomes a bitmap", fill, (1 << 20) - 1 - 256 * 4093, true},
      {"a value already there", {100, 50, 7}, 7, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int failures = 0;
    for (long failAt = 0; failAt < 50; ++failAt) {
      SCOPED_TRACE(failAt);
      SortedIntegerSet set;
      for (LONG v : row.before) set.Insert(v);
      const std::vector<LONG> before = Values(set);
      const bool fresh = !set.Contains(row.value);
      bool inserted = false;
      bool threw = false;
      t_newCountdown = failAt;
      try {
        inserted = set.Insert(row.value);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool allocationFailed = t_newCountdown == -1;
      t_newCountdown = -1;
      std::vector<LONG> expected = before;
      if (threw) {
        ++failures;
      } else {
        EXPECT_EQ(inserted, fresh);
        if (fresh) expected.insert(std::upper_bound(expected.begin(), expected.end(), row.value), row.value);
      }
      EXPECT_EQ(Values(set), expected);
      EXPECT_EQ(set.Size(), expected.size());
      EXPECT_EQ(set.Contains(row.value), !threw || !fresh);
      // The set goes on: the insert succeeds once memory is there.
      EXPECT_EQ(set.Insert(row.value), threw && fresh);
      EXPECT_TRUE(set.Contains(row.value));
      if (!allocationFailed) break;  // this countdown outlasted the insert: every allocation was tried
    }
    if (row.mustAllocate) {
      EXPECT_GT(failures, 0);
    } else {
      EXPECT_EQ(failures, 0);
    }
  }
}

}  // namespace
