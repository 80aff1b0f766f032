#include "bytes/bitwise.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "bytes/bitwise_kernels.h"
#include "common/streaming.h"
#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"

namespace {

using zrv::BitwiseRule;

// The working buffer has five zeroed bytes past the data, so that a whole word
// stored at the tail stays inside it; they also set the functions' size limit.
constexpr int32_t kScratchSpare = 5;

// The combining rules (bytes/bitwise_kernels.h).
struct And {
  static constexpr BitwiseRule kRule = BitwiseRule::kAnd;
  static constexpr bool kMixesIndex = false;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d & k);
  }
};
struct Or {
  static constexpr BitwiseRule kRule = BitwiseRule::kOr;
  static constexpr bool kMixesIndex = false;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d | k);
  }
};
struct Xor {
  static constexpr BitwiseRule kRule = BitwiseRule::kXor;
  static constexpr bool kMixesIndex = false;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d ^ k);
  }
};
struct XorWithIndex {
  static constexpr BitwiseRule kRule = BitwiseRule::kXorWithIndex;
  static constexpr bool kMixesIndex = true;
  static unsigned char Apply(unsigned char d, unsigned char k) {
    return static_cast<unsigned char>(d ^ k);
  }
};

using zrv::kBitwiseIndexBytes;

// Combines `length` data bytes with as many key bytes, position by position.
// `first_index` is the index of data[0] in the whole string. Plain loops over
// non-overlapping arrays: the compiler turns them into vector code with a scalar
// remainder, so no load ever reaches past `length` bytes of either input. They
// are all there is at the scalar level, and they take what the streaming kernel
// (bytes/bitwise_kernels.h) leaves over.
template <typename Op>
void CombinePlain(unsigned char* __restrict out, const unsigned char* __restrict data,
                  const unsigned char* __restrict key, size_t length, size_t first_index) {
  if constexpr (!Op::kMixesIndex) {
    for (size_t i = 0; i < length; ++i) out[i] = Op::Apply(data[i], key[i]);
  } else {
    for (size_t done = 0; done < length;) {
      const unsigned char* __restrict index = kBitwiseIndexBytes.data() + ((first_index + done) & 255);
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

// Results of zrv::kStreamingResultBytes or more are written with streaming stores
// (common/streaming.h): a quarter of the combination's memory traffic is the reads
// that plain stores make of the working buffer's lines. Measured with a key as long
// as the data: streaming 5-15% ahead at 16 MiB, 15-25% at 24 and 32 MiB and 20% at
// 64 MiB.
using zrv::kStreamingResultBytes;

// CombinePlain's contract. With `streaming` the whole 64-byte blocks from the
// first cache-line boundary of `out` on are written past the cache by the
// streaming kernel, where the level has one; the bytes before it and after the
// last whole block go through the plain loop. Without, the plain loop does it all:
// it already keeps up with memory, and AVX2 forms of it measured no faster here.
template <typename Op>
void CombineSpan(unsigned char* out, const unsigned char* data, const unsigned char* key, size_t length,
                 size_t first_index, bool streaming) {
  size_t done = 0;
  if (streaming) {
    const size_t head = (64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63;
    done = head < length ? head : length;
    CombinePlain<Op>(out, data, key, done, first_index);
    zrv::ChosenBitwiseKernels().combine_blocks_streaming[static_cast<size_t>(Op::kRule)](out, data, key, length,
                                                                                        first_index, &done);
  }
  CombinePlain<Op>(out + done, data + done, key + done, length - done, first_index + done);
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
  const bool streaming = n >= kStreamingResultBytes;
  if (m >= n) {
    CombineSpan<Op>(out, data, key, n, 0, streaming);
  } else {
    unsigned char block[kPeriodBytes];
    const Period period = MakePeriod(key, m, n, block);
    for (size_t at = 0; at < n; at += period.length) {
      const size_t run = n - at < period.length ? n - at : period.length;
      CombineSpan<Op>(out + at, data + at, period.bytes, run, at, streaming);
    }
  }
  if (streaming) zrv::ChosenBitwiseKernels().finish_streaming();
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
