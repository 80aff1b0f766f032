// A directory for the files one test writes. It is made fresh under the test
// temporary directory (::testing::TempDir(), which honours TEST_TMPDIR and TMPDIR)
// with mkdtemp, so its name is unique to this use in this run, and it is removed
// with everything in it when the object goes out of scope. Tests keep every file
// they write inside one, never at a fixed name, so two copies of the suite on one
// machine never see each other's files.
#ifndef ZRV_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
#define ZRV_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zrv::testing {

class ScratchDirectory {
 public:
  // `prefix` starts the directory's name, to tell whose it is when one is left
  // behind by a test that was killed. Throws when no directory can be made: the
  // test cannot go on without it.
  explicit ScratchDirectory(std::string_view prefix = "zrv-test") {
    std::string pattern = ::testing::TempDir();
    if (!pattern.empty() && pattern.back() != '/') pattern.push_back('/');
    pattern.append(prefix).append("-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a directory " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;  // what cannot be removed stays; the test's outcome stands
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  // The path of `name` inside the directory (nothing is made).
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
