// The installed tree, as a program of a user's own meets it. Each test installs this
// build into a directory of its own (cmake --install --prefix), then builds the
// README's example program against it, exactly as the README shows it, with the
// compiler, flags and toolchain of this build, and runs it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

// An environment variable to set for a program, or to unset (nullopt).
using Setting = std::pair<std::string, std::optional<std::string>>;

// A directory of this run's own, removed at the end of the test, where the
// installed tree and the example's builds go.
class RunDirectory {
 public:
  const fs::path& path() const { return dir_.path(); }
  fs::path prefix() const { return dir_ / "prefix"; }

  // Runs `args` (the program by path or on the PATH) with `settings`, its output
  // captured in files of this directory.
  Outcome Run(const std::vector<std::string>& args, const std::vector<Setting>& settings = {}) {
    zrv::testing::ChildOptions options;
    options.environment = settings;
    const zrv::testing::ChildOutcome child = zrv::testing::RunChild(args, dir_.path(), options);
    if (child.status == 127) ADD_FAILURE() << "cannot run " << args[0];
    return Outcome{child.status, child.out, child.err};
  }

  // Installs this build under prefix(); false (with a failure) when it cannot.
  bool Install() {
    const Outcome o = Run({ZRV_CMAKE, "--install", ZRV_BUILD_DIR, "--prefix", prefix().string()});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    return o.status == 0;
  }

 private:
  const zrv::testing::ScratchDirectory dir_{"zrv-install-test"};
};

std::string Show(const Outcome& o) { return "status " + std::to_string(o.status) + "\n" + o.out + o.err; }

// The README's example: the program, its CMakeLists.txt and what it prints, the
// first blocks of each kind in its section on the host library.
struct Example {
  std::string main_cpp;
  std::string cmake_lists;
  std::string output;
};

std::string Block(std::string_view section, std::string_view language) {
  const std::string fence = "\n```" + std::string(language) + "\n";
  const size_t start = section.find(fence);
  if (start == std::string_view::npos) return "";
  const size_t body = start + fence.size();
  const size_t end = section.find("\n```\n", body - 1);
  if (end == std::string_view::npos) return "";
  return std::string(section.substr(body, end + 1 - body));
}

Example ReadmeExample() {
  const std::string readme = ReadFile(ZRV_README);
  const std::string heading = "\n## A library to link\n";
  const size_t start = readme.find(heading);
  EXPECT_NE(start, std::string::npos) << "no section on the host library in " << ZRV_README;
  if (start == std::string::npos) return {};
  const size_t end = readme.find("\n## ", start + heading.size());
  const std::string_view section =
      std::string_view(readme).substr(start, end == std::string::npos ? std::string::npos : end - start);
  Example example{Block(section, "cpp"), Block(section, "cmake"), Block(section, "text")};
  EXPECT_NE(example.main_cpp, "");
  EXPECT_NE(example.cmake_lists, "");
  EXPECT_NE(example.output, "");
  return example;
}

// The settings every program built here runs with: the installed plug-in named by
// ZRV_PLUGIN, as the README runs the example.
std::vector<Setting> PluginSettings(const RunDirectory& run) {
  return {{"ZRV_PLUGIN", (run.prefix() / ZRV_PLUGIN_DIR / "libzrvstrings.so").string()}};
}

TEST(InstalledTree, HoldsTheToolThePlugInAndTheLibrary) {
  RunDirectory run;
  ASSERT_TRUE(run.Install());
  const fs::path prefix = run.prefix();
  const fs::path lib = prefix / ZRV_LIBDIR;
  for (const fs::path& file : {prefix / "bin/zrv", prefix / ZRV_PLUGIN_DIR / "libzrvstrings.so", lib / "libzrvhost.a",
                               prefix / "include/zrvstrings/host.h",
                               prefix / "include/zrvstrings/hex_text.h",
                               prefix / "include/zrvstrings/rb_plugin_interface.h",
                               lib / "cmake/zrvstrings/zrvstringsConfig.cmake",
                               lib / "cmake/zrvstrings/zrvstringsConfigVersion.cmake",
                               lib / "pkgconfig/zrvstrings.pc"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  // The runtime's own headers stay in the source tree.
  for (const char* internal : {"runtime_internal.h", "large_bytes.h"}) {
    EXPECT_FALSE(fs::exists(prefix / "include/zrvstrings" / internal)) << internal;
  }
  // The installed zrv finds the installed plug-in by itself.
  const std::vector<Setting> unnamed = {{"ZRV_PLUGIN", std::nullopt}};
  Outcome o = run.Run({(prefix / "bin/zrv").string(), "call", "EncodingToHexZRV", "Hi!"}, unnamed);
  EXPECT_EQ(o.out, "486921") << Show(o);
  EXPECT_EQ(o.status, 0) << Show(o);
  o = run.Run({(prefix / "bin/zrv").string(), "--version"}, unnamed);
  EXPECT_TRUE(o.out.starts_with("zrv " ZRV_EXPECTED_VERSION "\nplug-in " ZRV_EXPECTED_VERSION " ("))
      << Show(o);
  EXPECT_EQ(o.status, 0) << Show(o);
}

TEST(InstalledTree, ReadmeExampleBuildsWithItsCMakePackage) {
  const Example example = ReadmeExample();
  RunDirectory run;
  ASSERT_TRUE(run.Install());
  const fs::path source = run.path() / "hello";
  const fs::path build = run.path() / "hello-build";
  WriteFile(source / "main.cpp", example.main_cpp);
  WriteFile(source / "CMakeLists.txt", example.cmake_lists);

  std::vector<std::string> configure = {ZRV_CMAKE, "-S", source.string(), "-B", build.string(),
                                        "-G", ZRV_GENERATOR,
                                        "-DCMAKE_PREFIX_PATH=" + run.prefix().string(),
                                        "-DCMAKE_CXX_COMPILER=" ZRV_CXX_COMPILER,
                                        "-DCMAKE_BUILD_TYPE=" ZRV_BUILD_TYPE};
  if (std::string_view(ZRV_MAKE_PROGRAM) != "") {
    configure.push_back("-DCMAKE_MAKE_PROGRAM=" ZRV_MAKE_PROGRAM);
  }
  if (std::string_view(ZRV_TOOLCHAIN_FILE) != "") {
    configure.push_back("-DCMAKE_TOOLCHAIN_FILE=" ZRV_TOOLCHAIN_FILE);
  } else if (std::string_view(ZRV_CXX_FLAGS) != "") {
    configure.push_back("-DCMAKE_CXX_FLAGS=" ZRV_CXX_FLAGS);
  }
  Outcome o = run.Run(configure);
  ASSERT_EQ(o.status, 0) << Show(o);
  o = run.Run({ZRV_CMAKE, "--build", build.string()});
  ASSERT_EQ(o.status, 0) << Show(o);

  o = run.Run({(build / "hello").string()}, PluginSettings(run));
  EXPECT_EQ(o.out, example.output) << Show(o);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  // Without the plug-in it names, the program says why.
  o = run.Run({(build / "hello").string()}, {{"ZRV_PLUGIN", "/nonexistent/libzrvstrings.so"}});
  EXPECT_EQ(o.err, "hello: plug-in library \"/nonexistent/libzrvstrings.so\" does not exist\n");
  EXPECT_EQ(o.status, 1);
}

TEST(InstalledTree, ReadmeExampleBuildsWithPkgConfig) {
  if (std::string_view(ZRV_PKG_CONFIG) == "") GTEST_SKIP() << "no pkg-config on this machine";
  const Example example = ReadmeExample();
  RunDirectory run;
  ASSERT_TRUE(run.Install());
  const fs::path source = run.path() / "hello" / "main.cpp";
  WriteFile(source, example.main_cpp);
  std::vector<Setting> search = {
      {"PKG_CONFIG_PATH", (run.prefix() / ZRV_LIBDIR / "pkgconfig").string()}};
  if (std::string_view(ZRV_PKG_CONFIG_LIBDIR) != "") {
    search.push_back({"PKG_CONFIG_LIBDIR", ZRV_PKG_CONFIG_LIBDIR});
  }
  Outcome o = run.Run({ZRV_PKG_CONFIG, "--static", "--cflags", "--libs", "zrvstrings"}, search);
  ASSERT_EQ(o.status, 0) << Show(o);
  const std::vector<std::string> package_flags = Words(o.out);

  o = run.Run({ZRV_PKG_CONFIG, "--variable=plugin", "zrvstrings"}, search);
  EXPECT_EQ(fs::weakly_canonical(Words(o.out).at(0)),
            fs::weakly_canonical(run.prefix() / ZRV_PLUGIN_DIR / "libzrvstrings.so"))
      << Show(o);

  const fs::path program = run.path() / "hello-pc";
  std::vector<std::string> compile = {ZRV_CXX_COMPILER};
  for (const std::string& flag : Words(ZRV_CXX_FLAGS)) compile.push_back(flag);
  compile.insert(compile.end(), {"-std=c++17", source.string()});
  compile.insert(compile.end(), package_flags.begin(), package_flags.end());
  compile.insert(compile.end(), {"-o", program.string()});
  o = run.Run(compile);
  ASSERT_EQ(o.status, 0) << Show(o);

  o = run.Run({program.string()}, PluginSettings(run));
  EXPECT_EQ(o.out, example.output) << Show(o);
  EXPECT_EQ(o.status, 0);
}

}  // namespace
