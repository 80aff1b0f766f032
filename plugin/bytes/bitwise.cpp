#include "bytes/bitwise.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"

namespace {

// The working buffer has five zeroed bytes past the data, so that a whole word
// stored at the tail stays inside it; they also set the functions' size limit.
constexpr int32_t kScratchSpare = 5;

// The combining rules. The index-mixing variant also takes the low 8 bits of each
// byte's position into the exclusive or.
struct And {
  static constexpr bool kMixesIndex = false;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d & k);
  }
};
struct Or {
  static constexpr bool kMixesIndex = false;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d | k);
  }
};
struct Xor {
  static constexpr bool kMixesIndex = false;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d ^ k);
  }
};
struct XorWithIndex {
  static constexpr bool kMixesIndex = true;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d ^ k);
  }
};

// The low 8 bits of the positions, twice over: the 256 bytes from entry (i & 255)
// on are the index terms of positions i to i + 255. Reading the term from here
// keeps the index loop as plain as the others; computing it from a wide counter
// costs the vector code more than a third stream does.
constexpr std::array<unsigned char, 512> MakeIndexBytes() {
  std::array<unsigned char, 512> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i & 255);
  return bytes;
}
constexpr std::array<unsigned char, 512> kIndexBytes = MakeIndexBytes();
static_assert(kIndexBytes[255] == 255 && kIndexBytes[256] == 0 && kIndexBytes[511] == 255);

// Combines `length` data bytes with as many key bytes, position by position.
// `first_index` is the index of data[0] in the whole string. Plain loops over
// non-overlapping arrays: the compiler turns them into vector code with a scalar
// remainder, so no load ever reaches past `length` bytes of either input.
template <typename Op>
void CombineSpan(unsigned char* __restrict out, const unsigned char* __restrict data,
                 const unsigned char* __restrict key, size_t length, size_t first_index) {
  if constexpr (!Op::kMixesIndex) {
    for (size_t i = 0; i < length; ++i) out[i] = Op::Apply(data[i], key[i]);
  } else {
    for (size_t done = 0; done < length;) {
      const unsigned char* __restrict index = kIndexBytes.data() + ((first_index + done) & 255);
      const size_t piece = length - done < 256 ? length - done : 256;
      unsigned char* __restrict o = out + done;
      const unsigned char* __restrict d = data + done;
      const unsigned char* __restrict k = key + done;
      for (size_t i = 0; i < piece; ++i)
        o[i] = static_cast<unsigned char>(Op::Apply(d[i], k[i]) ^ index[i]);
      done += piece;
    }
  }
}

// A short key is repeated into a block of this many bytes at most, so that the
// data is walked in long runs that line up with the key rather than in runs of the
// key's own length, which for a key of a few bytes would leave no room for vector
// code.
constexpr size_t kPeriodBytes = 4096;
// The widest vector a run may use; a period that is a multiple of it ends every
// run but the last without a scalar remainder.
constexpr size_t kVectorBytes = 64;

// The key as the runs see it: `length` bytes, a whole number of repetitions of the
// caller's key, and the first byte of each run meets key byte 0.
struct Period {
  const unsigned char* bytes;
  size_t length;
};

// Chooses the period for a key of `key_length` bytes (at least 1) and data of
// `data_length` bytes longer than the key, writing it into `block` when it is a
// repetition. Only as much of the period is written as the data can reach.
Period MakePeriod(const unsigned char* key, size_t key_length, size_t data_length,
                  unsigned char (&block)[kPeriodBytes]) {
  size_t period = 0;
  const size_t aligned = std::lcm(key_length, kVectorBytes);
  if (aligned <= kPeriodBytes) {
    period = aligned * (kPeriodBytes / aligned);
  } else if (key_length <= kPeriodBytes / 2) {
    period = key_length * (kPeriodBytes / key_length);
  } else {
    // A key this long already gives runs long enough; it is read where it is.
    return {key, key_length};
  }
  const size_t filled = period < data_length ? period : data_length;
  size_t copied = key_length < filled ? key_length : filled;
  std::memcpy(block, key, copied);
  // Doubling copies: each one repeats what is there, which is a whole number of
  // keys, so the block stays in step with the key.
  while (copied < filled) {
    const size_t step = copied < filled - copied ? copied : filled - copied;
    std::memcpy(block + copied, block, step);
    copied += step;
  }
  return {block, period};
}

// Fills out[0..n) with data[i] OP key[i mod m] (and the index term).
//
// Whatever the key's length, the result is the byte-wise rule: a key at least as
// long as the data is one run over the data; a shorter one is repeated into a
// period and the data is taken a period at a time. Keys of 1, 2 or 4 bytes are no
// special case: their period is a full block like any other short key's.
template <typename Op>
void Combine(unsigned char* out, const unsigned char* data, size_t n, const unsigned char* key,
             size_t m) {
  if (m >= n) {
    CombineSpan<Op>(out, data, key, n, 0);
    return;
  }
  unsigned char block[kPeriodBytes];
  const Period period = MakePeriod(key, m, n, block);
  for (size_t at = 0; at < n; at += period.length) {
    const size_t run = n - at < period.length ? n - at : period.length;
    CombineSpan<Op>(out + at, data + at, period.bytes, run, at);
  }
}

// The working buffer, zero from the data's end on. Filling all of it with zeros
// first, as calloc does, would cost a sixth of a call on large data (a whole extra
// pass over memory) only to have every data byte overwritten: each byte the result
// is built from is written by the combination, so only the spare bytes are cleared.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(size_t size) : buffer_(size) {
    if (buffer_) std::memset(buffer_.get() + size - kScratchSpare, 0, kScratchSpare);
  }

  unsigned char* get() const { return buffer_.get(); }
  explicit operator bool() const { return static_cast<bool>(buffer_); }

 private:
  UninitializedBuffer<unsigned char> buffer_;
};

// A key of no bytes stands for the zero byte that ends every string's content.
// It is taken from here rather than from the string, whose buffer an empty string
// need not have.
constexpr unsigned char kEmptyKey[1] = {0};

template <typename Op>
REALstringStruct* Bitwise(REALstringStruct* a, REALstringStruct* b) {
  // A nil key gives nil, not a copy of the data.
  if (a == nullptr || b == nullptr) return nullptr;
  const StoredBytes data = ReadStoredBytes(a);
  StoredBytes key = ReadStoredBytes(b);
  // An empty result is nil: nothing to allocate or compute.
  if (data.length == 0) return nullptr;
  const int32_t scratch_size = BitwiseScratchSize(data.length);
  if (scratch_size == 0) return nullptr;
  if (key.length == 0) key = {kEmptyKey, 1};

  const ScratchBuffer scratch(static_cast<size_t>(scratch_size));
  if (!scratch) return nullptr;
  const auto n = static_cast<size_t>(data.length);
  Combine<Op>(scratch.get(), data.data, n, key.data, static_cast<size_t>(key.length));
  return REALBuildUnicodeString(scratch.get(), data.length, EncodingNone);
}

}  // namespace

int32_t BitwiseScratchSize(int32_t n) {
  if (n < 0 || n > INT32_MAX - kScratchSpare) return 0;
  return n + kScratchSpare;
}

REALstringStruct* StringAND(REALstringStruct* a, REALstringStruct* b) { return Bitwise<And>(a, b); }

REALstringStruct* StringOR(REALstringStruct* a, REALstringStruct* b) { return Bitwise<Or>(a, b); }

REALstringStruct* StringXOR(REALstringStruct* a, REALstringStruct* b) { return Bitwise<Xor>(a, b); }

REALstringStruct* StringXOR2(REALstringStruct* a, REALstringStruct* b) {
  return Bitwise<XorWithIndex>(a, b);
}
