// SortedIntegerSet: a growable array of signed 32-bit integers kept in ascending order, each value at most once.
//
// Used for de-duplicated id lists (case ids already written, OID sets cut from a text). Lookup is a binary
// search; Insert puts a value at its sorted position only when it is absent. Insert throws std::bad_alloc when
// memory runs out (the set is then unchanged).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/types.h"

class SortedIntegerSet {
 public:
  // True when the value is in the set.
  bool Contains(LONG value) const;
  // Inserts the value at its sorted position; returns false (and changes nothing) when it was already there.
  bool Insert(LONG value);
  void Clear() { values_.clear(); }

  bool Empty() const { return values_.empty(); }
  std::size_t Size() const { return values_.size(); }

  // Ascending iteration.
  std::vector<LONG>::const_iterator begin() const { return values_.begin(); }
  std::vector<LONG>::const_iterator end() const { return values_.end(); }

 private:
  std::vector<LONG> values_;
};
