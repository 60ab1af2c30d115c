#include "dataservices/vivorizavuzuvov/sortedintegerset.h"

#include <algorithm>

bool SortedIntegerSet::Contains(LONG value) const { return std::binary_search(values_.begin(), values_.end(), value); }

bool SortedIntegerSet::Insert(LONG value) {
  auto at = std::lower_bound(values_.begin(), values_.end(), value);
  if (at != values_.end() && *at == value) return false;
  values_.insert(at, value);
  return true;
}
