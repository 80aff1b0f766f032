#include "textformat/sql_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/builders.h"
#include "hoststring/result_strings.h"
#include "hoststring/text_views.h"

namespace {

constexpr unsigned char kBackslash = 0x5C;
// No byte is written for this entry of the escape table: the pair is no escape.
constexpr int16_t kNoEscape = -1;

// The byte written for a backslash followed by each byte value.
constexpr std::array<int16_t, 256> MakeEscapes() {
  std::array<int16_t, 256> escapes{};
  for (int16_t& e : escapes) e = kNoEscape;
  escapes['0'] = 0x00;
  escapes['\''] = 0x27;
  escapes['"'] = 0x22;
  escapes['%'] = 0x25;
  escapes['Z'] = 0x1A;
  escapes['\\'] = 0x5C;
  escapes['_'] = 0x5F;
  escapes['b'] = 0x08;
  escapes['n'] = 0x0A;
  escapes['r'] = 0x0D;
  escapes['t'] = 0x09;
  return escapes;
}
constexpr std::array<int16_t, 256> kEscapes = MakeEscapes();
static_assert(kEscapes['Z'] == 0x1A && kEscapes['z'] == kNoEscape && kEscapes['N'] == kNoEscape);

// Bytes that end a word: all bytes that read as 0x20 or less when signed (so every
// byte from 0x80 up as well) and "(", ")", "," and ";".
constexpr std::array<bool, 256> MakeSeparators() {
  std::array<bool, 256> separators{};
  for (size_t c = 0; c < 256; ++c) separators[c] = c <= 0x20 || c >= 0x80;
  separators['('] = separators[')'] = separators[','] = separators[';'] = true;
  return separators;
}
constexpr std::array<bool, 256> kSeparators = MakeSeparators();
static_assert(kSeparators[' '] && kSeparators[0xFF] && kSeparators[';'] && !kSeparators['=']);
static_assert(!kSeparators['\''] && !kSeparators['"'] && !kSeparators['.']);

constexpr unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// True when the `word.size()` bytes at `at` spell `word` (lower case) in any case
// and a separator follows them inside the input.
bool WordAt(const unsigned char* text, size_t length, size_t at, std::string_view word) {
  if (length - at <= word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (Lower(text[at + k]) != static_cast<unsigned char>(word[k])) return false;
  }
  return kSeparators[text[at + word.size()]];
}

}  // namespace

REALstringStruct* DecodingFromMySQL(REALstringStruct* s) {
  const StoredBytes in = ReadStoredBytes(s);
  if (in.length <= 0) return nullptr;
  const auto length = static_cast<size_t>(in.length);
  // Every pair writes at most two bytes and a backslash at the end writes one, so
  // the output fits in the input's length.
  UninitializedBuffer<unsigned char> out(length);
  if (!out) return nullptr;

  const unsigned char* const bytes = in.data;
  unsigned char* o = out.get();
  size_t i = 0;
  while (i < length) {
    // Everything up to the next backslash is copied as it stands.
    const void* found = std::memchr(bytes + i, kBackslash, length - i);
    const size_t next = found != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes) : length;
    std::memcpy(o, bytes + i, next - i);
    o += next - i;
    i = next;
    if (i == length) break;
    if (i + 1 == length) {
      // A backslash that ends the input pairs with nothing: it stays, alone.
      *o++ = kBackslash;
      break;
    }
    const unsigned char escaped = bytes[i + 1];
    if (kEscapes[escaped] != kNoEscape) {
      *o++ = static_cast<unsigned char>(kEscapes[escaped]);
    } else {
      *o++ = kBackslash;
      *o++ = escaped;
    }
    i += 2;
  }
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(o - out.get()), EncodingNone);
}

REALstringStruct* SQLReplaceBooleanZRV(REALstringStruct* s) {
  if (s == nullptr) return nullptr;
  // The view goes before the result is built, so its form and the result are not
  // held together with the builder's block.
  std::optional<rbText> view(std::in_place, s);
  const auto* text = reinterpret_cast<const unsigned char*>(view->GetASCII());
  const int32_t ascii_length = view->LengthASCII();
  if (ascii_length <= 0) return nullptr;
  const auto length = static_cast<size_t>(ascii_length);

  // The output is never longer than the input, so the builder never grows.
  AsciiStringHandle out{};
  if (ascii_length > INT32_MAX - 10 || !InitUTF8(out, ascii_length + 10)) return nullptr;

  bool in_double = false;
  bool in_single = false;
  // 1 at the input's first byte and at every byte right after a separator.
  int64_t word_position = 1;
  // Bytes from `copied` up to the current one are written in one piece when a word
  // is replaced or the input ends.
  size_t copied = 0;
  size_t i = 0;
  while (i < length) {
    const unsigned char c = text[i];
    if (c == '"' && !in_single) in_double = !in_double;
    if (c == '\'' && !in_double) in_single = !in_single;
    size_t step = 1;
    if (kSeparators[c]) {
      word_position = 0;
    } else if (!in_double && !in_single && word_position == 1) {
      const char* replacement = nullptr;
      if (Lower(c) == 'f' && WordAt(text, length, i + 1, "alse")) {
        replacement = "0";
        step = 5;
      } else if (Lower(c) == 't' && WordAt(text, length, i + 1, "rue")) {
        replacement = "1";
        step = 4;
      }
      if (replacement != nullptr) {
        AddBinary(out, text + copied, static_cast<int>(i - copied));
        Add(out, *replacement);
        copied = i + step;
      }
    }
    i += step;
    ++word_position;
  }
  AddBinary(out, text + copied, static_cast<int>(length - copied));
  view.reset();
  return Finish(out);
}
