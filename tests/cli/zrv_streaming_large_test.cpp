// Hex encoding of 2.5 GB from standard input through zrv: more than a host string
// can hold, streamed in constant memory. A generator writes the input into zrv's
// standard input while the test reads zrv's output and checks it as it comes,
// against the hex of the blocks it was made of; neither side is ever held whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "address_sanitizer.h"
#include "built_program.h"

namespace {

#if defined(ZRV_TEST_ASAN)
// AddressSanitizer's shadow memory and slower code: a smaller input, no memory bound.
constexpr uint64_t kInputBytes = uint64_t{64} << 20;
#else
constexpr uint64_t kInputBytes = 2'500'000'000;
#endif
constexpr uint64_t kMaxResidentBytes = uint64_t{64} << 20;

// The input is made of blocks of one random text, each with its own number in its
// first eight bytes, so a piece dropped, repeated or moved shows. The block length
// is no power of two, so blocks and zrv's pieces fall out of step.
constexpr size_t kBlockBytes = (size_t{1} << 20) + 4099;

constexpr char kDigits[] = "0123456789ABCDEF";

class Blocks {
 public:
  Blocks() : block_(kBlockBytes, '\0'), hex_(2 * kBlockBytes, '\0') {
    std::mt19937_64 random(20261231);
    for (size_t i = 0; i < kBlockBytes; ++i) block_[i] = static_cast<char>(random() >> 56);
    for (size_t i = 0; i < kBlockBytes; ++i) {
      const auto b = static_cast<unsigned char>(block_[i]);
      hex_[2 * i] = kDigits[b >> 4];
      hex_[2 * i + 1] = kDigits[b & 15];
    }
  }

  // Block `k` as input, and as zrv's output should give it.
  const std::string& Input(uint64_t k) {
    Number(k, block_.data(), nullptr);
    return block_;
  }
  const std::string& Hex(uint64_t k) {
    Number(k, nullptr, hex_.data());
    return hex_;
  }

 private:
  static void Number(uint64_t k, char* bytes, char* hex) {
    for (int i = 0; i < 8; ++i) {
      const auto b = static_cast<unsigned char>(k >> (8 * i));
      if (bytes != nullptr) bytes[i] = static_cast<char>(b);
      if (hex != nullptr) {
        hex[2 * i] = kDigits[b >> 4];
        hex[2 * i + 1] = kDigits[b & 15];
      }
    }
  }

  std::string block_;
  std::string hex_;
};

TEST(ZrvStreamingLarge, HexOfGigabytesFromStandardInputInConstantMemory) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // Larger pipes: fewer switches between the three parties on two processors.
  fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  const zrv::testing::BuiltCommand zrv({ZRV_PATH, "call", "EncodingToHexZRV", "-"});
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    unsetenv("ZRV_STREAM_PIECE_BYTES");
    execv(zrv.path(), zrv.argv());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(in[0]);
  close(out[1]);

  std::thread generator([fd = in[1]] {
    Blocks blocks;
    for (uint64_t done = 0, k = 0; done < kInputBytes; ++k) {
      const std::string& block = blocks.Input(k);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), kInputBytes - done));
      for (size_t written = 0; written < n;) {
        const ssize_t w = write(fd, block.data() + written, n - written);
        if (w <= 0) {
          close(fd);
          return;  // zrv has gone; the reader reports it
        }
        written += static_cast<size_t>(w);
      }
      done += n;
    }
    close(fd);
  });

  Blocks blocks;
  std::vector<char> buffer(1 << 20);
  uint64_t received = 0;
  uint64_t first_difference = UINT64_MAX;
  const std::string* expected = &blocks.Hex(0);
  uint64_t expected_block = 0;
  for (;;) {
    const ssize_t n = read(out[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    uint64_t at = received;
    for (size_t pos = 0; pos < static_cast<size_t>(n) && first_difference == UINT64_MAX;) {
      const uint64_t block = at / (2 * kBlockBytes);
      if (block != expected_block) {
        expected = &blocks.Hex(block);
        expected_block = block;
      }
      const size_t offset = static_cast<size_t>(at % (2 * kBlockBytes));
      const size_t span = std::min(static_cast<size_t>(n) - pos, expected->size() - offset);
      if (std::memcmp(buffer.data() + pos, expected->data() + offset, span) != 0) first_difference = at;
      pos += span;
      at += span;
    }
    received += static_cast<uint64_t>(n);
  }
  close(out[0]);
  generator.join();
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(first_difference, UINT64_MAX) << "output differs from byte " << first_difference;
  EXPECT_EQ(received, 2 * kInputBytes);
#if !defined(ZRV_TEST_ASAN)
  EXPECT_LT(static_cast<uint64_t>(usage.ru_maxrss) * 1024, kMaxResidentBytes)
      << "zrv's peak resident memory, KiB: " << usage.ru_maxrss;
#endif
}

}  // namespace
