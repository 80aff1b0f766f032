// How zrv finds and loads its plug-in, run as a subprocess: --plugin, then
// ZRV_PLUGIN, then beside itself; files that are no library refused by their type
// without being opened; a plug-in file replaced under a running batch; and
// --version, which names the plug-in's version or why it is unknown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kZrv = ZRV_PATH;
const std::string kTestPlugin = ZRV_CLI_TEST_PLUGIN;
const std::string kRealPlugin = ZRV_REAL_PLUGIN;

using RunDirectory = zrv::testing::ScratchDirectory;

// A running zrv and the test's ends of its standard streams.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts `program` with `args`; ZRV_PLUGIN is set to `zrv_plugin`, or unset for
// nullopt, so the test's own environment plays no part.
Child Start(const std::string& program, const std::vector<std::string>& args,
            const std::optional<std::string>& zrv_plugin) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<std::string> text = {program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    if (zrv_plugin) {
      setenv("ZRV_PLUGIN", zrv_plugin->c_str(), 1);
    } else {
      unsetenv("ZRV_PLUGIN");
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  child.in = in[1];
  child.out = out[0];
  child.err = err[0];
  return child;
}

// Reads `fd` up to and including the next newline, or to its end; "" when nothing
// comes within a generous guard against a zrv that hangs.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) {
      ADD_FAILURE() << "zrv gave no answer";
      break;
    }
    if (read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  for (std::string line; !(line = ReadLine(fd)).empty();) text += line;
  return text;
}

// The exit status, or 128 + the signal that ended the child.
int Finish(Child& child) {
  if (child.in >= 0) close(child.in);
  close(child.out);
  close(child.err);
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

Outcome RunZrv(const std::vector<std::string>& args, const std::optional<std::string>& zrv_plugin,
            const std::string& program = kZrv) {
  Child child = Start(program, args, zrv_plugin);
  close(std::exchange(child.in, -1));
  Outcome o;
  o.out = ReadAll(child.out);
  o.err = ReadAll(child.err);
  o.status = Finish(child);
  return o;
}

std::string Show(const std::vector<std::string>& args, const std::optional<std::string>& zrv_plugin) {
  std::string text = zrv_plugin ? "ZRV_PLUGIN='" + *zrv_plugin + "' zrv" : "zrv";
  for (const std::string& a : args) text += " '" + a + "'";
  return text;
}

// Keeps opening a FIFO for writing, and closing it again, while it lives: should zrv
// open the FIFO after all, that open then returns and zrv goes on to fail on the
// message, where it would otherwise wait for a writer for ever.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::string fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          while (!done_) {
            const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            usleep(10000);
          }
        }) {}
  ~FifoUnblocker() {
    done_ = true;
    thread_.join();
  }
  FifoUnblocker(const FifoUnblocker&) = delete;
  FifoUnblocker& operator=(const FifoUnblocker&) = delete;

 private:
  std::string fifo_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// --plugin first, then ZRV_PLUGIN, then beside zrv; an empty ZRV_PLUGIN is none.
// The test plug-in alone has CliIntegerZRV, the real one alone EncodingToHexZRV.
TEST(ZrvLoading, PluginNamedByOptionThenEnvironmentThenBesideZrv) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> zrv_plugin;
    std::string out;
    std::string err;
    int status;
  };
  const std::string missing = "/nonexistent/libzrvstrings.so";
  const Case kCases[] = {
      {{"call", "CliIntegerZRV", "3"}, kTestPlugin, "3\n", "", 0},
      {{"--plugin", kRealPlugin, "call", "EncodingToHexZRV", "Hi!"}, kTestPlugin, "486921", "", 0},
      {{"call", "EncodingToHexZRV", "Hi!"}, "", "486921", "", 0},
      {{"call", "EncodingToHexZRV", "Hi!"}, std::nullopt, "486921", "", 0},
      {{"list"}, missing, "",
       "zrv: plug-in library \"" + missing + "\" does not exist (named by ZRV_PLUGIN)\n", 1},
      {{"--plugin", kRealPlugin, "call", "EncodingToHexZRV", "Hi!"}, missing, "486921", "", 0},
  };
  for (const Case& c : kCases) {
    const Outcome o = RunZrv(c.args, c.zrv_plugin);
    EXPECT_EQ(o.out, c.out) << Show(c.args, c.zrv_plugin);
    EXPECT_EQ(o.err, c.err) << Show(c.args, c.zrv_plugin);
    EXPECT_EQ(o.status, c.status) << Show(c.args, c.zrv_plugin);
  }
}

// A plug-in path that is no regular file is refused by its type, before zrv opens
// it: opening a FIFO for reading would wait for a writer for ever.
TEST(ZrvLoading, NoRegularFileIsRefusedWithoutOpeningIt) {
  const RunDirectory run("zrv-loading-test");
  const std::string fifo = run / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const FifoUnblocker unblocker(fifo);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case kCases[] = {
      {fifo, "it is a FIFO"},
      {"/dev/null", "it is a character device"},
      {run / "", "it is a directory"},
  };
  for (const Case& c : kCases) {
    const std::string want = "zrv: cannot load plug-in \"" + c.path + "\": " + c.reason;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list"}, {"call", "X"}, {"batch"}}) {
      std::vector<std::string> args = {"--plugin", c.path};
      args.insert(args.end(), command.begin(), command.end());
      const Outcome o = RunZrv(args, std::nullopt);
      EXPECT_EQ(o.err, want + "\n") << Show(args, std::nullopt);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.status, 1) << Show(args, std::nullopt);
    }
    const Outcome o = RunZrv({"list"}, c.path);
    EXPECT_EQ(o.err, want + " (named by ZRV_PLUGIN)\n");
    EXPECT_EQ(o.status, 1);
  }
}

// A new build copied over the plug-in's file while a batch runs (cp writes the file
// in place, so its old pages go): the batch goes on answering, from its own copy.
TEST(ZrvLoading, BatchOutlivesItsPluginFileBeingOverwritten) {
  const RunDirectory run("zrv-loading-test");
  const std::string plugin = run / "libzrvstrings.so";
  fs::copy_file(kRealPlugin, plugin);
  Child zrv = Start(kZrv, {"--plugin", plugin, "batch"}, std::nullopt);
  const auto ask = [&](std::string_view line) {
    EXPECT_EQ(write(zrv.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    return ReadLine(zrv.out);
  };
  EXPECT_EQ(ask("EncodingToHexZRV\tHi!\n"), "ASCII 343836393231\n");
  // Another, smaller build over the same file, in place.
  fs::copy_file(kTestPlugin, plugin, fs::copy_options::overwrite_existing);
  EXPECT_EQ(ask("DecodingFromHexZRV\t4869\n"), "None 4869\n");
  EXPECT_EQ(ask("LevenshteinDistanceZRV\tabcd\tabdc\n"), "0.25\n");
  EXPECT_EQ(ask("EncodingToHexZRV\tHi!\n"), "ASCII 343836393231\n");
  close(std::exchange(zrv.in, -1));
  EXPECT_EQ(ReadAll(zrv.out), "");
  EXPECT_EQ(ReadAll(zrv.err), "");
  EXPECT_EQ(Finish(zrv), 0);
}

// --version: zrv's own, then the plug-in's with where it was found, or why the
// plug-in's version is unknown; status 0 either way.
TEST(ZrvLoading, VersionNamesThePluginsVersionOrWhyItIsUnknown) {
  const RunDirectory run("zrv-loading-test");
  const std::string alone = run / "zrv";
  fs::copy_file(kZrv, alone);
  const std::string fifo = run / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const FifoUnblocker unblocker(fifo);
  const std::string beside = (fs::canonical(kZrv).parent_path() / "libzrvstrings.so").string();
  const std::string zrv_line = "zrv " ZRV_EXPECTED_VERSION "\n";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> zrv_plugin;
    std::string plugin_line;
    std::string program = kZrv;
  };
  const Case kCases[] = {
      {{"--version"}, std::nullopt,
       "plug-in " ZRV_EXPECTED_VERSION " (" + beside + ", interface version 9)"},
      {{"--plugin", kRealPlugin, "--version"}, kTestPlugin,
       "plug-in " ZRV_EXPECTED_VERSION " (" + kRealPlugin + ", interface version 9)"},
      {{"--version", "--plugin", kRealPlugin}, std::nullopt,
       "plug-in " ZRV_EXPECTED_VERSION " (" + kRealPlugin + ", interface version 9)"},
      {{"--version"}, kTestPlugin,
       "plug-in version unknown (" + kTestPlugin + ", no interface version): it carries none"},
      {{"--version"}, "/nonexistent/lib.so",
       "plug-in version unknown: plug-in library \"/nonexistent/lib.so\" does not exist (named by "
       "ZRV_PLUGIN)"},
      {{"--plugin", fifo, "--version"}, std::nullopt,
       "plug-in version unknown: cannot load plug-in \"" + fifo + "\": it is a FIFO"},
      {{"--version"}, std::nullopt,
       "plug-in version unknown: cannot find the plug-in; looked for " + (run / "libzrvstrings.so").string() +
           ", " + (run / "../lib/libzrvstrings.so").string() + " and " + run.string() + "/../",
       alone},
  };
  for (const Case& c : kCases) {
    const Outcome o = RunZrv(c.args, c.zrv_plugin, c.program);
    EXPECT_TRUE(o.out.starts_with(zrv_line + c.plugin_line)) << Show(c.args, c.zrv_plugin) << "\n" << o.out;
    EXPECT_TRUE(o.out.ends_with("\nLicense: MIT\n")) << o.out;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 3) << o.out;
    EXPECT_EQ(o.err, "") << Show(c.args, c.zrv_plugin);
    EXPECT_EQ(o.status, 0) << Show(c.args, c.zrv_plugin);
  }
}

}  // namespace
