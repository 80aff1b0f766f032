#include "textformat/strip_tags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "hoststring/text_views.h"
#include "textformat/html5_kernels.h"
#include "textformat/html5_text.h"

namespace {

// The blanks of the C locale's isspace, the only ones the scan knows.
inline bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }
// Whether `c` is the letter `lower` in either case.
inline bool IsLetter(unsigned char c, char lower) { return (c | 0x20) == static_cast<unsigned char>(lower); }

// Where the scan is: in the text, in a tag, in a PHP block, in a declaration
// ("<!"), in a comment.
enum class State { kText, kTag, kPhp, kDeclaration, kComment };

// The bytes each state stops at; every other byte needs nothing but to be kept,
// skipped or (in a tag that may be kept) copied.
constexpr zrv::StopSet kTextStops({'<', '\0'}, false);
constexpr zrv::StopSet kTextNestedStops({'<', '>', '\0'}, false);
constexpr zrv::StopSet kTagStops({'<', '>', '"', '\'', '!', '?', '\0'}, false);
constexpr zrv::StopSet kPhpStops({'(', ')', '>', '"', '\'', 'l', 'L'}, false);
constexpr zrv::StopSet kDeclarationStops({'>', '"', '\'', '-', 'E', 'e'}, false);
constexpr zrv::StopSet kCommentStops({'>'}, false);

// The allowed tags, lower-cased up to their first NUL, and room to bring a tag to
// the form they are compared in.
class AllowedTags {
 public:
  // False when memory is short.
  bool Set(const char* text) {
    length_ = std::strlen(text);
    if (length_ == 0) return true;
    set_.reset(new (std::nothrow) char[length_ + 1]);
    norm_.reset(new (std::nothrow) char[length_ + 3]);
    if (!set_ || !norm_) return false;
    for (size_t k = 0; k <= length_; ++k) set_[k] = static_cast<char>(Lower(static_cast<unsigned char>(text[k])));
    return true;
  }
  bool any() const { return length_ > 0; }

  // Whether the tag of `length` bytes at `tag` ("<" to ">") is allowed: the tag is
  // brought to "<name>" (lower case, blanks before the name dropped, everything
  // from the first blank after it on dropped, a "/" after "<" or before ">"
  // dropped), which must occur in the allowed text.
  bool Allows(const unsigned char* tag) const {
    size_t n = 0;
    bool named = false;
    for (size_t t = 0;; ++t) {
      const unsigned char c = Lower(tag[t]);
      if (c == '>') break;
      if (c == '<') {
        if (!Put(n, c)) return false;
      } else if (!IsBlank(c)) {
        named = true;
        if (c != '/' || (tag[t - 1] != '<' && tag[t + 1] != '>')) {
          if (!Put(n, c)) return false;
        }
      } else if (named) {
        break;
      }
    }
    if (!Put(n, '>')) return false;
    norm_[n] = '\0';
    return std::strstr(set_.get(), norm_.get()) != nullptr;
  }

 private:
  // Appends to the form; false once it is longer than the allowed text, which it
  // then cannot occur in.
  bool Put(size_t& n, unsigned char c) const {
    if (n >= length_) return false;
    norm_[n++] = static_cast<char>(c);
    return true;
  }

  size_t length_ = 0;
  std::unique_ptr<char[]> set_;
  std::unique_ptr<char[]> norm_;
};

}  // namespace

REALstringStruct* StripHTMLTags(REALstringStruct* s, REALstringStruct* allowedTags) {
  if (s == nullptr) return nullptr;
  zrv::Html5Text text(s);
  AllowedTags allowed;
  if (allowedTags != nullptr) {
    rbText allowedView(allowedTags);
    if (!allowed.Set(allowedView.GetUTF8())) return nullptr;
  }
  // The text is followed by a zero byte, which no look past a byte ever takes for
  // anything that matters.
  const unsigned char* in = text.bytes();
  const size_t n = text.length();
  if (n == 0) return nullptr;
  // The result is never longer than the text; a copy may store up to the end of
  // what is left, so the room is the text's length and a little more.
  const size_t room = n + 16 > 0x7FFFFFF0 ? n : n + 16;
  zrv::Html5Result result;
  if (!result.Start(room, room)) return nullptr;
  unsigned char* const out = result.base();

  const zrv::Html5Kernels& kernels = zrv::ChosenHtml5Kernels();
  const bool keeping = allowed.any();
  State state = State::kText;
  size_t p = 0;       // the byte read next
  size_t used = 0;    // bytes of the result
  size_t tag = 0;     // where the tag being read began in the result, while keeping
  size_t tagEnd = 0;  // the end of the tag being read, in the result
  int64_t depth = 0;  // brackets opened inside a tag, each waiting for its ">"
  int64_t parens = 0; // open parentheses of a PHP block
  unsigned char quote = 0;
  unsigned char last = 0;  // the last bracket, parenthesis or quote that counted
  bool xml = false;
  const auto keep = [&](unsigned char c) {
    if (keeping) out[tagEnd++] = c;
  };
  const auto leave = [&](State to) {
    quote = 0;
    state = to;
    tagEnd = tag;
  };

  while (p < n) {
    switch (state) {
      case State::kText: {
        const size_t copied = kernels.copy_to_stop(in + p, n - p, out + used, depth > 0 ? kTextNestedStops : kTextStops);
        used += copied;
        p += copied;
        if (p == n) break;
        const unsigned char c = in[p];
        if (c == '<') {
          if (IsBlank(in[p + 1])) {
            out[used++] = c;
          } else {
            last = '<';
            state = State::kTag;
            tag = tagEnd = used;
            keep('<');
          }
        } else if (c == '>') {
          --depth;
        }
        ++p;
        break;
      }
      case State::kTag: {
        if (keeping) {
          const size_t copied = kernels.copy_to_stop(in + p, n - p, out + tagEnd, kTagStops);
          tagEnd += copied;
          p += copied;
        } else {
          p += kernels.find_stop(in + p, n - p, kTagStops);
        }
        if (p == n) break;
        const unsigned char c = in[p];
        switch (c) {
          case '\0':
            break;
          case '<':
            if (quote != 0) break;
            if (IsBlank(in[p + 1])) {
              keep(c);
            } else {
              ++depth;
            }
            break;
          case '>':
            if (depth > 0) {
              --depth;
              break;
            }
            if (quote != 0) break;
            last = '>';
            if (xml && in[p - 1] == '-') break;
            quote = 0;
            xml = false;
            state = State::kText;
            if (keeping) {
              out[tagEnd++] = '>';
              if (allowed.Allows(out + tag)) used = tagEnd;
              tagEnd = tag;
            }
            break;
          case '"':
          case '\'':
            if (p != 0 && (quote == 0 || c == quote)) quote = quote != 0 ? 0 : c;
            keep(c);
            break;
          case '!':
            if (p >= 1 && in[p - 1] == '<') {
              state = State::kDeclaration;
              last = c;
            } else {
              keep(c);
            }
            break;
          default:  // '?'
            if (p >= 1 && in[p - 1] == '<') {
              parens = 0;
              state = State::kPhp;
            } else {
              keep(c);
            }
            break;
        }
        ++p;
        break;
      }
      case State::kPhp: {
        p += kernels.find_stop(in + p, n - p, kPhpStops);
        if (p == n) break;
        const unsigned char c = in[p];
        switch (c) {
          case '(':
            if (last != '"' && last != '\'') {
              last = '(';
              ++parens;
            }
            break;
          case ')':
            if (last != '"' && last != '\'') {
              last = ')';
              --parens;
            }
            break;
          case '>':
            if (depth > 0) {
              --depth;
              break;
            }
            if (quote != 0) break;
            if (parens == 0 && p >= 1 && last != '"' && in[p - 1] == '?') leave(State::kText);
            break;
          case '"':
          case '\'':
            if (p >= 1 && in[p - 1] != '\\') {
              if (last == c) {
                last = 0;
              } else if (last != '\\') {
                last = c;
              }
              if (quote == 0 || c == quote) quote = quote != 0 ? 0 : c;
            }
            break;
          default:  // 'l', 'L': "<?xml" is a tag after all
            if (p > 4 && IsLetter(in[p - 1], 'm') && IsLetter(in[p - 2], 'x') && in[p - 3] == '?' &&
                in[p - 4] == '<') {
              state = State::kTag;
              xml = true;
            }
            break;
        }
        ++p;
        break;
      }
      case State::kDeclaration: {
        p += kernels.find_stop(in + p, n - p, kDeclarationStops);
        if (p == n) break;
        const unsigned char c = in[p];
        switch (c) {
          case '>':
            if (depth > 0) {
              --depth;
              break;
            }
            if (quote != 0) break;
            leave(State::kText);
            break;
          case '"':
          case '\'':
            if (in[p - 1] != '\\' && (quote == 0 || c == quote)) quote = quote != 0 ? 0 : c;
            break;
          case '-':
            if (p >= 2 && in[p - 1] == '-' && in[p - 2] == '!') state = State::kComment;
            break;
          default:  // 'E', 'e': "<!DOCTYPE" reads as a tag
            if (p > 6 && IsLetter(in[p - 1], 'p') && IsLetter(in[p - 2], 'y') && IsLetter(in[p - 3], 't') &&
                IsLetter(in[p - 4], 'c') && IsLetter(in[p - 5], 'o') && IsLetter(in[p - 6], 'd')) {
              state = State::kTag;
            }
            break;
        }
        ++p;
        break;
      }
      case State::kComment: {
        // A quote open when the comment began keeps it open to the end.
        p += kernels.find_stop(in + p, n - p, kCommentStops);
        if (p == n) break;
        if (quote == 0 && p >= 2 && in[p - 1] == '-' && in[p - 2] == '-') leave(State::kText);
        ++p;
        break;
      }
    }
  }
  text.Release();
  return result.Finish(used);
}
