// zrv given files larger than any host string (2^31 - 1 bytes), as sparse files:
// they cost no disk and no memory, because zrv must refuse them from their size
// alone, before it reads a byte. A 32-bit build must see their true size too: without
// 64-bit file offsets it cannot even open them (EOVERFLOW), and a size cut to 32
// bits would read a few bytes of a 4 GiB file and carry on as if that were all.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

static_assert(sizeof(off_t) == 8, "the build must use 64-bit file offsets");

constexpr int kUsageError = 2;
constexpr const char* kTooLong = "is longer than a host string can be (2147483647 bytes)";

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended zrv
};

class ZrvLargeFileTest : public ::testing::Test {
 protected:
  // A file of `size` zero bytes that occupies no blocks.
  fs::path SparseFile(const std::string& name, int64_t size) const {
    const fs::path path = dir_ / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << path;
    close(fd);
    return path;
  }

  fs::path TextFile(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs zrv with `args` and standard input read from `input`; the output goes to
  // files, so nothing here depends on how much zrv writes.
  Outcome Zrv(const std::vector<std::string>& args, const fs::path& input = "/dev/null") const {
    std::vector<std::string> argv = {ZRV_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    zrv::testing::ChildOptions options;
    options.stdin_path = input.string();
    const zrv::testing::ChildOutcome child =
        zrv::testing::RunChild(zrv::testing::BuiltProgram(argv), dir_.path(), options);
    return Outcome{child.out, child.err, child.status};
  }

  const zrv::testing::ScratchDirectory dir_{"zrv-large-file-test"};
};

// One byte past the largest host string, and 4 GiB + 5 bytes, whose size cut to 32
// bits would be 5: both are refused with the usage status and the size limit named,
// read as a file and as standard input.
TEST_F(ZrvLargeFileTest, FilesBeyondTheLargestStringAreRefusedBySize) {
  struct Case {
    const char* name;
    int64_t size;
  };
  for (const Case c : {Case{"two_gib", int64_t{1} << 31}, Case{"four_gib_and_five", (int64_t{1} << 32) + 5}}) {
    const fs::path file = SparseFile(c.name, c.size);
    for (const bool through_stdin : {false, true}) {
      const std::string arg = through_stdin ? "-" : "file:" + file.string();
      const Outcome o = through_stdin ? Zrv({"call", "CountOccurancesZRV", arg, "hex:00"}, file)
                                      : Zrv({"call", "CountOccurancesZRV", arg, "hex:00"});
      const std::string shown = std::string(c.name) + (through_stdin ? " through -" : " through file:");
      EXPECT_EQ(o.status, kUsageError) << shown << "\n" << o.err;
      EXPECT_EQ(o.out, "") << shown;
      EXPECT_NE(o.err.find(kTooLong), std::string::npos) << shown << "\n" << o.err;
      EXPECT_NE(o.err.find("\nTry 'zrv help CountOccurancesZRV'.\n"), std::string::npos)
          << shown << "\n" << o.err;
    }
  }
}

// In a batch such a file fails its own line alone; the next line still runs.
TEST_F(ZrvLargeFileTest, ABatchLineWithAFileBeyondTheLargestStringFailsAlone) {
  const fs::path file = SparseFile("two_gib", int64_t{1} << 31);
  const fs::path batch = TextFile("batch.txt",
                                  "CountOccurancesZRV\tfile:" + file.string() + "\thex:00\n"
                                  "CountOccurancesZRV\tabab\tab\n");
  const Outcome o = Zrv({"batch"}, batch);
  EXPECT_EQ(o.status, 0) << o.err;
  const size_t newline = o.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << o.out;
  const std::string first = o.out.substr(0, newline);
  EXPECT_EQ(first.rfind("error: ", 0), 0u) << first;
  EXPECT_NE(first.find(kTooLong), std::string::npos) << first;
  EXPECT_EQ(o.out.substr(newline + 1), "2\n");
}

}  // namespace
