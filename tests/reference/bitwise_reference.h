// Plain models of the bitwise string operations, written for clarity rather than
// speed: one byte at a time, the key position kept by hand and wrapped by
// comparison, as the rule is stated. The tests compare the plug-in's fast paths
// against them. An empty result stands for the plug-in's nil.
#ifndef ZRV_TESTS_REFERENCE_BITWISE_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_BITWISE_REFERENCE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zrv::reference {

enum class BitwiseOp { kAnd, kOr, kXor, kXor2 };

// data[i] OP key[i mod m], and for kXor2 also XOR the low 8 bits of i. A key of no
// bytes is the zero byte that ends a string's content: the position never leaves
// 0 and every key byte is 0.
inline std::string Bitwise(BitwiseOp op, std::string_view data, std::string_view key) {
  std::string out;
  size_t k = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const auto d = static_cast<unsigned char>(data[i]);
    const unsigned char kb = key.empty() ? 0 : static_cast<unsigned char>(key[k]);
    unsigned char r = 0;
    switch (op) {
      case BitwiseOp::kAnd:
        r = static_cast<unsigned char>(d & kb);
        break;
      case BitwiseOp::kOr:
        r = static_cast<unsigned char>(d | kb);
        break;
      case BitwiseOp::kXor:
        r = static_cast<unsigned char>(d ^ kb);
        break;
      case BitwiseOp::kXor2:
        r = static_cast<unsigned char>(d ^ kb ^ (i % 256));
        break;
    }
    out += static_cast<char>(r);
    ++k;
    if (k >= key.size()) k = 0;
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_BITWISE_REFERENCE_H_
