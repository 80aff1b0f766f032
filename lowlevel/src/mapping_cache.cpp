#include "lowlevel/mapping_cache.h"

#include <cstring>

namespace zrv::lowlevel {

void MappingCache::Unmap(Pages pages) {
  // Shadow memory outlives the mapping: a later mapping at the same address must
  // not start out poisoned.
  Unpoison(pages.base, pages.length);
  SystemPages().unmap(pages);
}

Pages MappingCache::Unkeep(size_t i) {
  const Kept k = kept_[i];
  for (size_t j = i + 1; j < count_; ++j) kept_[j - 1] = kept_[j];
  --count_;
  bytes_ -= k.pages.length;
  if (!k.lazy) held_bytes_ -= k.pages.length;
  return k.pages;
}

// False when the system cannot free lazily; the mapping is then best unmapped.
bool MappingCache::MakeLazy(size_t i) {
  Kept& k = kept_[i];
  if (!SystemPages().make_lazy(k.pages)) return false;
  k.lazy = true;
  held_bytes_ -= k.pages.length;
  return true;
}

// Whether a mapping of about `length` bytes was released past the bound lately;
// notes `length` among them either way.
bool MappingCache::Recurs(size_t length) {
  bool seen = false;
  for (const size_t recent : recent_) {
    if (recent != 0 && recent / 2 <= length && length / 2 <= recent) seen = true;
  }
  recent_[recent_next_] = length;
  recent_next_ = (recent_next_ + 1) % kRecentSizes;
  return seen;
}

Pages MappingCache::Take(size_t bytes, bool zeroed) {
  if (bytes > kLargestRequest) return {};
  const size_t length = LengthFor(bytes);
  size_t best = count_;
  for (size_t i = 0; i < count_; ++i) {
    const size_t kept = kept_[i].pages.length;
    if (kept >= length && kept / 2 <= length && (best == count_ || kept < kept_[best].pages.length)) best = i;
  }
  Pages pages;
  const bool fresh = best == count_;
  if (fresh) {
    pages = SystemPages().map(length);
    if (pages.base == nullptr) return {};
  } else {
    pages = Unkeep(best);
    if (fit_ == Fit::kExact && pages.length > length) {
      Unpoison(pages.base + length, pages.length - length);
      SystemPages().trim(pages, length);
      pages.length = length;
    }
  }
  Unpoison(pages.base, bytes);
  Poison(pages.base + bytes, pages.length - bytes);
  if (zeroed && !fresh) std::memset(pages.base, 0, bytes);
  return pages;
}

// The oldest kept mapping is dropped when the cache is full, and while the held
// bytes, the new mapping's among them, are beyond kHeldLimitBytes, the oldest held
// one is lazily freed if its size recurs and unmapped if not (the new one itself
// among them when it alone is beyond the bound).
void MappingCache::GiveBack(Pages pages) {
  Poison(pages.base, pages.length);  // kept memory is nobody's: any access is a fault
  if (count_ == kept_limit_) Unmap(Unkeep(count_ - 1));
  for (size_t i = count_; i > 0; --i) kept_[i] = kept_[i - 1];
  kept_[0] = {pages, false};
  ++count_;
  bytes_ += pages.length;
  held_bytes_ += pages.length;
  for (size_t i = count_; i > 0 && held_bytes_ > kHeldLimitBytes; --i) {
    if (kept_[i - 1].lazy) continue;
    if (!Recurs(kept_[i - 1].pages.length) || !MakeLazy(i - 1)) Unmap(Unkeep(i - 1));
  }
}

void MappingCache::Release() {
  while (count_ > 0) Unmap(Unkeep(count_ - 1));
  for (size_t& recent : recent_) recent = 0;
  recent_next_ = 0;
}

}  // namespace zrv::lowlevel
