// What one call of the in-place decoder remembers of the references it met (see
// ReferenceMemo), shared by the decoder and the chain kernel that reads it.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_REFERENCE_MEMO_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_REFERENCE_MEMO_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textformat/html_references.h"

namespace zrv::html {

// What one call of the decoder has learnt about the references it met. Text holds
// few distinct references and repeats them, so a reference met before is decoded
// from its slot: one hash, one compare, one 4-byte store and a step, the same
// for every name and number, with none of the branches that tell names from
// numbers or count a character's bytes. Only runs of ASCII closed by a ";" within the
// nine bytes after the "&" are kept: what such a run gives depends on its bytes
// alone, never on what follows it or on where the text ends.
//
// A run that decodes to a high surrogate is kept as such, a word to look in the
// second table, which holds whole pairs: sixteen bytes from an "&" that once
// gave a high surrogate and the low one right after it, ending exactly there
// ("&#55357;&#56832;", as the encoder writes a character past 0xFFFF). A run
// that decodes to a low surrogate is not kept: alone, the text goes the UTF-16
// way.
//
// The tables live for one call, on the stack, and are cleared when the first
// reference needs them, so a text without references pays nothing for them.
class ReferenceMemo {
 public:
  struct Slot {
    uint64_t key;        // the run's bytes, those past its length zero
    uint32_t bytes;      // what to write: UTF-8 of the character, or "&"
    uint8_t keyLength;   // the run's length plus one; 0 for an empty slot
    uint8_t outLength;   // bytes of `bytes` that count
    uint8_t advance;     // bytes to step from the "&"; 0 for a high surrogate
    uint8_t unused;
  };
  struct PairSlot {
    uint64_t key[2];  // the pair's sixteen bytes from its "&"; all zero for an empty slot
    uint32_t bytes;
  };

  // The first `length` bytes (0 to 8) of the run at `run` (eight bytes readable)
  // as a key; 9, for a run that no ";" closes within nine bytes, gives a key no
  // slot holds at that length.
  static uint64_t KeyOf(const unsigned char* run, size_t length) {
    uint64_t packed;
    std::memcpy(&packed, run, sizeof packed);
    return KeyOfPacked(packed, length);
  }
  // KeyOf for the eight bytes of the run read as one word in machine order.
  static uint64_t KeyOfPacked(uint64_t packed, size_t length) { return packed & kKeyMasks[length]; }

  // The slot for the run `key` of `length` bytes; the memo is cleared first if
  // this is its first use in the call.
  Slot& SlotFor(uint64_t key, size_t length) {
    Ready();
    return SlotIn(key, length);
  }
  // SlotFor for a memo made ready.
  Slot& SlotIn(uint64_t key, size_t length) {
    // Keys differ in a few bits at one place (a digit, a letter), which one
    // multiply-shift often sends to one slot: two frequent references would then
    // push each other out. Folding the product's high half back in and
    // multiplying again spreads them; the cost lies off the path the next
    // reference waits on.
    uint64_t h = (key ^ length) * 0x9E3779B97F4A7C15u;
    h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15u;
    return slots_[h >> (64 - kSlotBits)];
  }
  static bool Holds(const Slot& slot, uint64_t key, size_t length) {
    return ((slot.key ^ key) | (slot.keyLength ^ (length + 1))) == 0;
  }

  // Keeps what the run gives. Nothing is kept for a low surrogate: after its
  // high half the pair is kept as one, and alone it sends the text the UTF-16
  // way.
  static void Fill(Slot& slot, uint64_t key, size_t length, const Decoded& decoded) {
    const uint32_t value = decoded.value;
    if (IsLowSurrogate(value)) return;
    unsigned char bytes[4] = {'&', 0, 0, 0};
    size_t outLength = 1;
    size_t advance = 1;
    if (IsHighSurrogate(value)) {
      advance = 0;
    } else if (value != 0) {
      outLength = static_cast<size_t>(PutUtf8(value, bytes) - bytes);
      advance = 1 + decoded.taken;
    }
    slot.key = key;
    std::memcpy(&slot.bytes, bytes, 4);
    slot.keyLength = static_cast<uint8_t>(length + 1);
    slot.outLength = static_cast<uint8_t>(outLength);
    slot.advance = static_cast<uint8_t>(advance);
  }

  // The sixteen bytes at `pair`, from an "&", as a pair's key.
  struct PairKey {
    uint64_t halves[2];
  };
  static PairKey PairKeyOf(const unsigned char* pair) {
    PairKey key;
    std::memcpy(key.halves, pair, sizeof key.halves);
    return key;
  }

  // The slot for the pair `key`.
  PairSlot& PairFor(const PairKey& key) {
    Ready();
    return PairIn(key);
  }
  // PairFor for a memo made ready.
  PairSlot& PairIn(const PairKey& key) {
    return pairs_[((key.halves[0] ^ key.halves[1]) * 0x9E3779B97F4A7C15u) >> (64 - kPairBits)];
  }
  static bool Holds(const PairSlot& slot, const PairKey& key) {
    return ((slot.key[0] ^ key.halves[0]) | (slot.key[1] ^ key.halves[1])) == 0;
  }
  // Keeps the character `bytes` (its UTF-8, four bytes) for the pair `key`.
  static void Fill(PairSlot& slot, const PairKey& key, uint32_t bytes) {
    slot.key[0] = key.halves[0];
    slot.key[1] = key.halves[1];
    slot.bytes = bytes;
  }

  // Clears the memo if this is its first use in the call.
  void Ready() {
    if (ready_) return;
    std::memset(slots_, 0, sizeof slots_);
    std::memset(static_cast<void*>(pairs_), 0, sizeof pairs_);
    ready_ = true;
  }

 private:
  static constexpr int kSlotBits = 8;
  static constexpr int kPairBits = 6;
  static constexpr uint64_t kKeyMasks[10] = {
      0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t{0}, ~uint64_t{0},
  };

  bool ready_ = false;
  Slot slots_[size_t{1} << kSlotBits];
  PairSlot pairs_[size_t{1} << kPairBits];
};
static_assert(sizeof(ReferenceMemo::Slot) == 16);

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_REFERENCE_MEMO_H_
