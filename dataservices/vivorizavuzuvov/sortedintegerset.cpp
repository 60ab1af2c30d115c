#include "dataservices/vivorizavuzuvov/sortedintegerset.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

namespace {

// The bitmap word a value falls in (its value divided by 64, rounded down) and its bit there.
std::int64_t WordOf(LONG value) { return std::int64_t{value} >> 6; }
std::uint64_t BitOf(LONG value) { return std::uint64_t{1} << (static_cast<std::uint32_t>(value) & 63u); }

constexpr std::int64_t kLowestWord = std::int64_t{std::numeric_limits<LONG>::min()} >> 6;
constexpr std::int64_t kHighestWord = std::int64_t{std::numeric_limits<LONG>::max()} >> 6;

// A bitmap may take up to this many words per value, plus a fixed allowance: at most about 32 bytes a value
// for large sets, less than a tree's node.
constexpr std::int64_t kWordsPerValue = 4;
constexpr std::int64_t kFreeWords = 1024;

}  // namespace

bool SortedIntegerSet::DenseEnough(std::int64_t words, std::size_t count) {
  return words <= kWordsPerValue * static_cast<std::int64_t>(count) + kFreeWords;
}

bool SortedIntegerSet::Contains(LONG value) const {
  switch (form_) {
    case Form::kArray:
      if (sorted_.empty() || value > sorted_.back() || value < sorted_.front()) return false;
      return std::binary_search(sorted_.begin(), sorted_.end(), value);
    case Form::kBitmap: {
      const std::int64_t at = WordOf(value) - firstWord_;
      return at >= 0 && at < static_cast<std::int64_t>(bits_.size()) &&
             (bits_[static_cast<std::size_t>(at)] & BitOf(value)) != 0;
    }
    case Form::kTree:
      break;
  }
  return tree_.count(value) != 0;
}

bool SortedIntegerSet::Insert(LONG value) {
  switch (form_) {
    case Form::kArray:
      if (sorted_.empty() || value > sorted_.back()) {
        sorted_.push_back(value);
        ++size_;
        return true;
      }
      if (std::binary_search(sorted_.begin(), sorted_.end(), value)) return false;
      LeaveArray(value);
      return true;
    case Form::kBitmap: {
      const std::int64_t at = WordOf(value) - firstWord_;
      if (at < 0 || at >= static_cast<std::int64_t>(bits_.size())) {
        InsertOutsideBitmap(value);
        return true;
      }
      std::uint64_t& word = bits_[static_cast<std::size_t>(at)];
      if (word & BitOf(value)) return false;
      word |= BitOf(value);
      ++size_;
      sortedStale_ = true;
      return true;
    }
    case Form::kTree:
      break;
  }
  const bool inserted = tree_.insert(value).second;
  if (inserted) {
    ++size_;
    sortedStale_ = true;
    // Far-apart values may be followed by enough values between them: checked as the size reaches each power
    // of two, so the checks and moves cost amortised O(1) an insert.
    if ((size_ & (size_ - 1)) == 0) LeaveTreeIfDense();
  }
  return inserted;
}

void SortedIntegerSet::LeaveTreeIfDense() noexcept {
  const std::int64_t first = WordOf(*tree_.begin());
  const std::int64_t words = WordOf(*tree_.rbegin()) - first + 1;
  if (!DenseEnough(words, size_)) return;
  try {
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(words), 0);
    for (LONG v : tree_) bits[static_cast<std::size_t>(WordOf(v) - first)] |= BitOf(v);
    bits_.swap(bits);
  } catch (const std::bad_alloc&) {
    return;  // the value is in already: the set stays a tree
  }
  firstWord_ = first;
  form_ = Form::kBitmap;
  tree_.clear();
}

void SortedIntegerSet::LeaveArray(LONG value) {
  // Here the array is not empty and `value` lies below its last value.
  const std::int64_t first = WordOf(std::min(sorted_.front(), value));
  const std::int64_t words = WordOf(sorted_.back()) - first + 1;
  if (!DenseEnough(words, size_ + 1)) return MoveToTree(sorted_, value);
  // In array form bits_ holds nothing, so it is filled in place: a failure leaves the set as it was.
  bits_.assign(static_cast<std::size_t>(words), 0);
  for (LONG v : sorted_) bits_[static_cast<std::size_t>(WordOf(v) - first)] |= BitOf(v);
  bits_[static_cast<std::size_t>(WordOf(value) - first)] |= BitOf(value);
  firstWord_ = first;
  form_ = Form::kBitmap;
  ++size_;
  sortedStale_ = true;
}

void SortedIntegerSet::InsertOutsideBitmap(LONG value) {
  const std::int64_t word = WordOf(value);
  const std::int64_t oldWords = static_cast<std::int64_t>(bits_.size());
  const std::int64_t oldLast = firstWord_ + oldWords - 1;
  const std::int64_t needed = std::max(oldLast, word) - std::min(firstWord_, word) + 1;
  if (!DenseEnough(needed, size_ + 1)) return MoveToTree(Sorted(), value);
  // Widened at least to twice its size on the side of the value (within the allowance and the range of
  // values), so that values arriving one past the end keep costing amortised O(1).
  const std::int64_t allowed = kWordsPerValue * static_cast<std::int64_t>(size_ + 1) + kFreeWords;
  const std::int64_t words = std::max(needed, std::min(2 * oldWords, allowed));
  const bool upwards = word > oldLast;
  const std::int64_t first = upwards ? firstWord_ : std::max(oldLast - words + 1, kLowestWord);
  const std::int64_t last = upwards ? std::min(firstWord_ + words - 1, kHighestWord) : oldLast;
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(last - first + 1), 0);
  std::copy(bits_.begin(), bits_.end(), bits.begin() + (firstWord_ - first));
  bits[static_cast<std::size_t>(word - first)] |= BitOf(value);
  bits_.swap(bits);
  firstWord_ = first;
  ++size_;
  sortedStale_ = true;
}

void SortedIntegerSet::MoveToTree(const std::vector<LONG>& values, LONG value) {
  // Built aside, so a failure leaves the set unchanged.
  std::set<LONG> tree(values.begin(), values.end());
  tree.insert(value);
  tree_.swap(tree);
  std::vector<std::uint64_t>().swap(bits_);
  form_ = Form::kTree;
  ++size_;
  sortedStale_ = true;
}

void SortedIntegerSet::Clear() {
  sorted_.clear();
  bits_.clear();
  tree_.clear();
  form_ = Form::kArray;
  size_ = 0;
  sortedStale_ = false;
  firstWord_ = 0;
}

const std::vector<LONG>& SortedIntegerSet::Sorted() const {
  if (form_ == Form::kArray || !sortedStale_) return sorted_;
  if (form_ == Form::kTree) {
    sorted_.assign(tree_.begin(), tree_.end());
  } else {
    sorted_.clear();
    sorted_.reserve(size_);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      const std::int64_t base = (firstWord_ + static_cast<std::int64_t>(i)) * 64;
      for (std::uint64_t word = bits_[i]; word != 0; word &= word - 1)
        sorted_.push_back(static_cast<LONG>(base + std::countr_zero(word)));
    }
  }
  sortedStale_ = false;
  return sorted_;
}
