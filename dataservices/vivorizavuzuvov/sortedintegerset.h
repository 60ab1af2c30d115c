// SortedIntegerSet: a set of signed 32-bit integers iterated in ascending order, each value at most once.
//
// Used for de-duplicated id lists (case ids already written, OID sets cut from a text). The set takes one of
// three forms, chosen by how the values arrive:
//   - a plain sorted array while they come in ascending order (the store lists ids so): an insert at the end
//     costs amortised O(1), a lookup a binary search (O(1) for a value past the largest);
//   - a bitmap over the range of the values once one arrives out of order, as long as that range stays dense
//     (ids are mostly close positive integers): insert and lookup O(1), whatever the order;
//   - a balanced tree when the values are too far apart for a bitmap: insert and lookup O(log n); once enough
//     values fill the gaps, back to a bitmap.
// The array form is left for good (until Clear). Insert throws std::bad_alloc when memory runs out (the set
// is then unchanged).
//
// Iteration sees the values in ascending order; an Insert invalidates the iterators. Iterating a set in bitmap
// or tree form first copies it into the array (std::bad_alloc when memory runs out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/com/types.h"

class SortedIntegerSet {
 public:
  // True when the value is in the set.
  bool Contains(LONG value) const;
  // Inserts the value; returns false (and changes nothing) when it was already there.
  bool Insert(LONG value);
  void Clear();

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

  // Ascending iteration.
  std::vector<LONG>::const_iterator begin() const { return Sorted().begin(); }
  std::vector<LONG>::const_iterator end() const { return Sorted().end(); }

 private:
  enum class Form { kArray, kBitmap, kTree };

  // The values as a sorted array; in the other forms it is built when iteration asks for it.
  const std::vector<LONG>& Sorted() const;
  // The first value out of order in array form: moves to a bitmap (or a tree) holding the values and `value`.
  void LeaveArray(LONG value);
  // Bitmap form, a value outside the bitmap's range: widens the bitmap (or moves to a tree) and inserts it.
  void InsertOutsideBitmap(LONG value);
  // Tree form from the values of `values` and `value`.
  void MoveToTree(const std::vector<LONG>& values, LONG value);
  // Tree form: moves to a bitmap when the values have become dense enough for one (stays a tree when memory
  // runs out).
  void LeaveTreeIfDense() noexcept;
  // Whether a bitmap of `words` words is dense enough for `count` values.
  static bool DenseEnough(std::int64_t words, std::size_t count);

  Form form_ = Form::kArray;
  std::size_t size_ = 0;
  mutable std::vector<LONG> sorted_;  // array form: the values; other forms: a copy for iteration
  mutable bool sortedStale_ = false;  // bitmap and tree forms: sorted_ no longer mirrors the values
  // Bitmap form: bit b of bits_[i] stands for the value (firstWord_ + i) * 64 + b.
  std::vector<std::uint64_t> bits_;
  std::int64_t firstWord_ = 0;
  std::set<LONG> tree_;
};
