// Loading plug-ins and calling their functions, against the host's own test
// plug-ins (test_plugin.cpp, faulty_plugin.cpp) rather than the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "elf_image.h"
#include "entry.h"
#include "host.h"
#include "plugin_fixture.h"
#include "scratch_directory.h"

namespace zrv::testing {
namespace {

using host::CallResult;
using host::HostError;
using host::Plugin;
using host::Runtime;
using host::StringRef;
using host::Value;

// Checks how the host loads a plug-in library, keeps the rows it registers, and calls them with
// marshalled values. The HostPluginTest cases share the one library returned here, which is loaded
// on first use and stays loaded until the process ends, so its module state carries over from test
// to test. The HostLoaderTest cases call Plugin::Load themselves, and ask for a private copy where
// a load must run afresh. Refusals arrive as HostError and are compared as text through ErrorOf;
// misuse of references stops the process and is checked by death tests.
const Plugin& TestPlugin() {
  static std::unique_ptr<Plugin> plugin = Plugin::Load(ZRV_HOST_TEST_PLUGIN);
  return *plugin;
}

// The message of the HostError that `action` throws, or "" when it throws none.
template <typename Action>
std::string ErrorOf(Action action) {
  // Catches HostError alone, so an exception of another type passes through and fails the test
  // instead of being compared as a message.
  try {
    action();
  } catch (const HostError& error) {
    return error.what();
  }
  return "";
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

class HostPluginTest : public PluginTest {
 protected:
  // Hands the shared library to the PluginTest base.
  const Plugin& plugin() const override { return TestPlugin(); }
};

TEST_F(HostPluginTest, KeepsEveryRowInRegistrationOrder) {
  const std::vector<host::Method>& methods = plugin().methods();
  ASSERT_EQ(methods.size(), 15u);
  for (size_t i = 0; i < methods.size(); ++i) {
    const host::Method& m = methods[i];
    // Rows are numbered from 1 in the order they were registered, so index 0 is row 1; error
    // messages use the same numbers.
    EXPECT_EQ(m.row, static_cast<int>(i) + 1);
    ASSERT_NE(m.definition, nullptr);
    EXPECT_EQ(m.definition->declaration, m.declaration_text);
    EXPECT_EQ(m.definition->setterFunction, nullptr);
    EXPECT_EQ(m.definition->mFlags, 4u);
    EXPECT_NE(m.call_interface, nullptr);
  }
  EXPECT_EQ(methods[0].declaration.name, "AddZRT");
  EXPECT_EQ(plugin().interface_version(), 9);
  // Overloads ignores case and returns all declarations of the name; an unknown name gives an
  // empty list, not an error.
  EXPECT_EQ(plugin().Overloads("pickzrt").size(), 3u);
  EXPECT_TRUE(plugin().Overloads("NoSuchZRT").empty());
}

TEST_F(HostPluginTest, MarshalsEveryValueType) {
  EXPECT_EQ(CallInteger("AddZRT", {int32_t{2}, int32_t{3}}), 5);
  // 2147483647 + 1 comes back as -2147483648, so all 32 bits of both arguments and of the result
  // have to survive the call.
  EXPECT_EQ(CallInteger("AddZRT", {INT32_MAX, int32_t{1}}), INT32_MIN);
  EXPECT_EQ(CallInteger("addzrt", {int32_t{-2}, int32_t{-3}}), -5);  // names ignore case
  EXPECT_EQ(CallDouble("HalfZRT", {3.0}), 1.5);
  // Halving changes just the exponent of such a double, so exact comparison is sound here.
  EXPECT_EQ(CallDouble("HalfZRT", {-1e300}), -5e299);
  EXPECT_FALSE(CallBoolean("NotZRT", {true}));
  EXPECT_TRUE(CallBoolean("NotZRT", {false}));
  // Integers and doubles interleaved, so each lands in its own register or slot.
  EXPECT_EQ(CallString("MixZRT", {Text("abc"), int32_t{-1}, 0.25, true, int32_t{7}, 1e-300})
                .bytes,
            "s=abc i=-1 d=0.25 b=1 j=7 e=1e-300");
  // Edge values: a nil string, the smallest integer, and a negative zero, whose sign must survive
  // to print as "-0".
  EXPECT_EQ(CallString("MixZRT", {Nil(), int32_t{0}, -0.0, false, INT32_MIN, 2.5}).bytes,
            "s=nil i=0 d=-0 b=0 j=-2147483648 e=2.5");
}

TEST_F(HostPluginTest, StringResultIsAdoptedWithItsReference) {
  Value arg = Text("abc");
  // Read after the argument exists, so the difference below is the result string alone.
  const int64_t strings = Runtime::LiveStrings();
  CallResult result = Call("MixZRT", {arg, int32_t{1}, 1.0, true, int32_t{2}, 2.0});
  const auto& s = std::get<StringRef>(result.value);
  ASSERT_FALSE(s.is_nil());
  // The call returns a reference that the result takes over as it is. A count of 2 would mean the
  // host added one of its own and the string would never be freed.
  EXPECT_EQ(s.get()->refCount, 1);
  EXPECT_EQ(s.encoding(), uint32_t{EncodingUTF8});
  EXPECT_EQ(Runtime::LiveStrings(), strings + 1);
  // The argument was only lent.
  EXPECT_EQ(std::get<StringRef>(arg).get()->refCount, 1);
}

TEST_F(HostPluginTest, ChoosesOverloadByArgumentCount) {
  EXPECT_EQ(CallInteger("PickZRT", {Text("a")}), 1);
  EXPECT_EQ(CallInteger("PickZRT", {Text("a"), int32_t{0}}), 2);  // exact before defaults
  // Three arguments fit only the longest declaration, whose remaining parameter is filled from its
  // default. The last digit shows that parameter: 1 when it is omitted, 0 when the next line
  // passes false.
  EXPECT_EQ(CallInteger("PickZRT", {Text("a"), int32_t{0}, int32_t{3}}), 431);
  EXPECT_EQ(CallInteger("PickZRT", {Text("a"), int32_t{0}, int32_t{3}, false}), 430);
  // Resolve needs just the name and the number of arguments; values and their types are not
  // consulted.
  EXPECT_EQ(plugin().Resolve("PickZRT", 3).row, 7);

  // More arguments than any overload takes. The message has to list the candidates with their full
  // declarations, defaults included, so the caller can see what would fit.
  const std::string none = ErrorOf([&] { plugin().Resolve("PickZRT", 5); });
  EXPECT_TRUE(Contains(none, "no declaration of \"PickZRT\" takes 5 arguments")) << none;
  EXPECT_TRUE(Contains(none, "\"PickZRT(a as string) as integer\"")) << none;
  EXPECT_TRUE(Contains(none, "\"PickZRT(a as string, b as integer) as integer\"")) << none;
  EXPECT_TRUE(Contains(none, "c as integer = 7")) << none;
  const std::string zero = ErrorOf([&] { plugin().Resolve("PickZRT", 0); });
  EXPECT_TRUE(Contains(zero, "takes 0 arguments")) << zero;
  // An unknown name gets a message of its own, distinct from a known name with the wrong number of
  // arguments.
  const std::string unknown = ErrorOf([&] { plugin().Call("NoSuchZRT", {}); });
  EXPECT_TRUE(Contains(unknown, "no function named \"NoSuchZRT\"")) << unknown;
}

TEST_F(HostPluginTest, FillsInDefaultsOfEveryType) {
  struct Case {
    std::vector<Value> args;
    std::string_view want;
  };
  // Each case builds fresh arguments: a Value holds a reference of its own.
  const Case kCases[] = {
      {{Text("ab")}, "ab-ab-ab 0.5"},
      {{Text("ab"), int32_t{2}}, "ab-ab 0.5"},
      {{Text("ab"), int32_t{2}, Text("+")}, "ab+ab 0.5"},
      {{Text("ab"), int32_t{2}, Text("+"), true}, "AB+AB 0.5"},
      {{Text("ab"), int32_t{2}, Nil(), false, 4.0}, "abnilab 4"},
  };
  // Successive rows leave fewer parameters to the defaults. With "ab" alone the defaults give
  // three copies, "-" between them, no capitals and 0.5, hence "ab-ab-ab 0.5". The last row passes
  // nil as the separator and gets "abnilab": an explicit nil reaches the function and is not
  // replaced by the default.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(CallString("RepeatZRT", c.args).bytes, c.want);
  }
}

TEST_F(HostPluginTest, RejectsValuesOfTheWrongType) {
  // The message counts arguments from 1 and takes the parameter's name, b, from the declaration.
  const std::string message =
      ErrorOf([&] { plugin().Call("AddZRT", {int32_t{1}, Text("2")}); });
  EXPECT_EQ(message, "argument 2 (b) of AddZRT is a string, but the declaration wants an integer");
  // The host converts nothing: an integer is refused for a double parameter, and on the next line
  // for a boolean one.
  EXPECT_NE(ErrorOf([&] { plugin().Call("HalfZRT", {int32_t{1}}); }), "");
  EXPECT_NE(ErrorOf([&] { plugin().Call("NotZRT", {int32_t{1}}); }), "");
  // Calling through a resolved method skips the choice of overload, so Call has to check the
  // number of arguments itself: one is too few without a default, three are too many.
  const host::Method& add = plugin().Resolve("AddZRT", 2);
  EXPECT_NE(ErrorOf([&] { plugin().Call(add, {int32_t{1}}); }), "");  // no default for b
  EXPECT_NE(ErrorOf([&] { plugin().Call(add, {int32_t{1}, int32_t{2}, int32_t{3}}); }), "");
}

TEST_F(HostPluginTest, ReportsTheExceptionACallRaised) {
  CallResult raised = Call("RaiseZRT", {Text("OutOfMemoryException"), Text("No memory.")});
  ASSERT_TRUE(raised.exception.has_value());
  EXPECT_EQ(raised.exception->class_name, "OutOfMemoryException");
  EXPECT_EQ(raised.exception->message, "No memory.");
  EXPECT_TRUE(std::get<StringRef>(raised.value).is_nil());  // a subroutine has no value

  // The host has no such class, and what arrives is a NilObjectException. Its missing message is
  // reported as nullopt, not as an empty string.
  raised = Call("RaiseZRT", {Text("NoSuchException"), Nil()});
  ASSERT_TRUE(raised.exception.has_value());
  EXPECT_EQ(raised.exception->class_name, "NilObjectException");
  EXPECT_EQ(raised.exception->message, std::nullopt);

  raised = Call("RaiseTwiceZRT", {});
  // Raising does not cut the call short: the return value 7 arrives together with the exception,
  // and of two raises the later one is reported.
  EXPECT_EQ(std::get<int32_t>(raised.value), 7);
  ASSERT_TRUE(raised.exception.has_value());
  EXPECT_EQ(raised.exception->class_name, "OutOfMemoryException");
  EXPECT_EQ(raised.exception->message, "second");

  // An exception belongs to the call that raised it and must not show up in the result of the next
  // one.
  EXPECT_FALSE(Call("AddZRT", {int32_t{1}, int32_t{1}}).exception.has_value());
  // The calls above took their exceptions out of the pending slot, so nothing is left for a later
  // test.
  EXPECT_FALSE(Runtime::TakePendingException().has_value());
}

TEST_F(HostPluginTest, AccountingSeesALeakedReference) {
  StringRef s = host::MakeString("x", EncodingUTF8);
  const int64_t before = Runtime::LiveReferences();
  plugin().Call("LeakZRT", {s});
  // The call has returned and the reference it kept still counts: one more in total, and 2 on this
  // string.
  EXPECT_EQ(Runtime::LiveReferences(), before + 1);
  EXPECT_EQ(s.get()->refCount, 2);
  // Gives the leaked reference back; otherwise the string would outlive s and the live count would
  // stay one too high.
  EntryOf<REALUnlockStringProc>("REALUnlockString")(s.get());
}

TEST_F(HostPluginTest, IgnoresRegistrationsAfterLoad) {
  const size_t rows = plugin().methods().size();
  // The call itself succeeds, but a row offered outside a load must leave the table as it was:
  // same size, and no overload under the new name.
  EXPECT_TRUE(CallBoolean("RegisterLateZRT", {}));
  EXPECT_EQ(plugin().methods().size(), rows);
  EXPECT_TRUE(plugin().Overloads("LateZRT").empty());
}

using HostPluginDeathTest = HostPluginTest;

TEST_F(HostPluginDeathTest, StopsOnMisuseOfReferences) {
  auto over_release = [&] {
    std::vector<Value> args;
    args.push_back(host::MakeString("x", EncodingUTF8));  // the only reference
    plugin().Call("OverReleaseZRT", args);
  };
  EXPECT_DEATH(over_release(), "zrv: host: REALUnlockString of a string that is no longer alive");
  EXPECT_DEATH(plugin().Call("StaleResultZRT", {}),
               "zrv: host: the result of StaleResultZRT of a string that is no longer alive");
}

TEST(HostLoaderTest, TracesTheLoadInOrder) {
  Runtime::StartTrace();
  // A private copy goes through its whole load inside the trace, even when the shared library is
  // already loaded in this process.
  std::unique_ptr<Plugin> plugin = Plugin::Load(ZRV_HOST_TEST_PLUGIN, {.private_copy = true});
  const std::vector<std::string> trace = Runtime::StopTrace();
  // Stops the test here if the trace is shorter, since the iterator begin() + 6 below would then
  // pass the end.
  ASSERT_GE(trace.size(), 6u);
  const std::vector<std::string> head(trace.begin(), trace.begin() + 6);
  const std::vector<std::string> want = {
      "resolve RegisterPluginVersion", "call RegisterPluginVersion 9",
      "resolve REALGetRBVersion",      "call REALGetRBVersion",
      "resolve PluginRegisterMethod",
      "call PluginRegisterMethod AddZRT(a as integer, b as integer) as integer",
  };
  EXPECT_EQ(head, want);
  // Registering the last row is the final thing the load does; no lookup or call follows it.
  EXPECT_EQ(trace.back(), "call PluginRegisterMethod RegisterLateZRT() as boolean");
}

// Points the temporary directory at a fresh directory of its own for its lifetime,
// so a test sees only the files that its own loads create.
class ScopedTemporaryDirectory {
 public:
  ScopedTemporaryDirectory() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", dir_.string().c_str(), 1);
  }
  ~ScopedTemporaryDirectory() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
  ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

  bool empty() const { return std::filesystem::is_empty(dir_.path()); }

 private:
  const ScratchDirectory dir_{"zrv-host-test"};
  std::optional<std::string> old_;
};

// A private copy starts with module state of its own: each copy keeps the host
// version it read at its load, and no copy is left on disk.
TEST(HostLoaderTest, PrivateCopiesHaveTheirOwnState) {
  // Has to come before SetVersion: if this were the first use of the shared library, it would
  // otherwise load under 2011.0 and fail the 2012.5 check below.
  const Plugin& shared = TestPlugin();  // loaded under the default version
  ScopedTemporaryDirectory directory;
  host::ScopedRuntimeSwitches switches;
  Runtime::SetVersion(2011.0);
  std::unique_ptr<Plugin> old_host = Plugin::Load(ZRV_HOST_TEST_PLUGIN, {.private_copy = true});
  Runtime::SetVersion(std::nullopt);
  std::unique_ptr<Plugin> no_version = Plugin::Load(ZRV_HOST_TEST_PLUGIN, {.private_copy = true});
  // A version that none of the three loads saw. A plug-in that asked the host at call time would
  // answer 2013.0; the expected values are those read at load, with -1.0 for the copy loaded while
  // there was no version.
  Runtime::SetVersion(2013.0);
  EXPECT_EQ(std::get<double>(old_host->Call("HostVersionZRT", {}).value), 2011.0);
  EXPECT_EQ(std::get<double>(no_version->Call("HostVersionZRT", {}).value), -1.0);
  EXPECT_EQ(std::get<double>(shared.Call("HostVersionZRT", {}).value), 2012.5);
  // Checked while both copies are still loaded, so their files have to be gone by the end of the
  // load, not at unload.
  EXPECT_TRUE(directory.empty());
}

TEST(HostLoaderTest, RefusesWhatItCannotLoad) {
  const std::string missing = ErrorOf([] { Plugin::Load("/nonexistent/libzrv.so"); });
  EXPECT_EQ(missing, "plug-in library \"/nonexistent/libzrv.so\" does not exist");

  const ScratchDirectory dir("zrv-host-test-not-a-library");
  const std::filesystem::path garbage = dir / "not-a-library.so";
  std::ofstream(garbage) << "not a library\n";
  const std::string unloadable = ErrorOf([&] { Plugin::Load(garbage.string()); });
  EXPECT_TRUE(unloadable.starts_with("cannot load plug-in \"" + garbage.string() + "\": "))
      << unloadable;
  EXPECT_TRUE(Contains(unloadable, "ELF") || Contains(unloadable, "too short")) << unloadable;

  const std::string no_entry = ErrorOf([] { Plugin::Load(ZRV_HOST_NO_ENTRY_PLUGIN); });
  EXPECT_TRUE(Contains(no_entry, "has no entry REALPluginMain")) << no_entry;

  const int64_t before = Runtime::LiveReferences();
  const std::string refused = ErrorOf([] { Plugin::Load(ZRV_HOST_REFUSED_PLUGIN); });
  EXPECT_TRUE(Contains(refused, "registered rows the host refused")) << refused;
  EXPECT_TRUE(Contains(refused, "row 2 \"BrokenZRT(s as strin) as integer\": malformed declaration: "
                                "expected a type"))
      << refused;
  EXPECT_TRUE(Contains(refused, "row 3 \"NoFunctionZRT() as integer\": no function")) << refused;
  EXPECT_FALSE(Contains(refused, "row 1")) << refused;
  EXPECT_EQ(Runtime::LiveReferences(), before);
}

// Library files the dynamic loader would crash on or misread, each refused with a
// reason before it is mapped: copies of a good plug-in cut short or with a header
// field spoiled, and files that are no library at all.
TEST(HostLoaderTest, ChecksTheLibraryFileBeforeLoadingIt) {
  namespace fs = std::filesystem;
  std::string good;
  {
    std::ifstream in(ZRV_HOST_TEST_PLUGIN, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(good.size(), 8192u);
  const auto spoiled = [&](size_t offset, std::string_view bytes) {
    std::string copy = good;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  };
  struct FileCase {
    std::string name;
    std::string bytes;
    std::string reason;  // what the message ends with, after "cannot load plug-in \"PATH\": "
  };
  const FileCase kCases[] = {
      {"empty", "", "it is not an ELF file"},
      {"text", "not a library\n", "it is not an ELF file"},
      {"magic only", good.substr(0, 16), "it is too short for an ELF header"},
      {"header only", good.substr(0, 64), "it is cut short: its program headers pass the end of the file"},
      {"first page", good.substr(0, 4096), "past the end of the file at 4096"},
      {"all but one byte", good.substr(0, good.size() - 1), ""},  // may load: the tail is sections
      {"one byte short", good.substr(0, LoadableEnd(good) - 1),
       "past the end of the file at " + std::to_string(LoadableEnd(good) - 1)},
      {"other class", spoiled(EI_CLASS, sizeof(void*) == 8 ? "\x01" : "\x02"),
       sizeof(void*) == 8 ? "it is a 32-bit ELF file; this host loads 64-bit ones"
                          : "it is a 64-bit ELF file; this host loads 32-bit ones"},
      {"no class", spoiled(EI_CLASS, "\x07"), "it is an ELF file of no known class"},
      {"other byte order", spoiled(EI_DATA, "\x02"), "it is an ELF file of the other byte order"},
      {"executable", spoiled(16, std::string("\x02\x00", 2)), "it is an ELF file but no shared library"},
      {"other machine", spoiled(18, std::string("\x28\x00", 2)),
       "it is a library for another machine (ELF machine 40)"},
  };
  const ScratchDirectory dir("zrv-host-test-library-files");
  for (const FileCase& c : kCases) {
    const fs::path file = dir / "lib.so";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const std::string error = ErrorOf([&] { Plugin::Load(file.string(), {.private_copy = true}); });
    if (c.reason.empty()) continue;  // any outcome but a crash
    EXPECT_TRUE(error.starts_with("cannot load plug-in \"" + file.string() + "\": ")) << c.name << ": " << error;
    EXPECT_TRUE(error.ends_with(c.reason)) << c.name << ": " << error;
  }
  EXPECT_EQ(ErrorOf([&] { Plugin::Load(dir.string()); }),
            "cannot load plug-in \"" + dir.string() + "\": it is a directory");
}

// The version a library carries in its note is read from the loaded image, whether
// it was loaded from its own file or from a private copy; a library without the
// note has none.
TEST(HostLoaderTest, ReadsTheVersionTheLibraryCarries) {
  struct VersionCase {
    std::string path;
    bool private_copy;
    std::optional<std::string> version;
  };
  const VersionCase kCases[] = {
      {PluginPath(), false, ZRV_EXPECTED_VERSION},
      {PluginPath(), true, ZRV_EXPECTED_VERSION},
      {ZRV_HOST_TEST_PLUGIN, true, std::nullopt},
  };
  const int64_t before = Runtime::LiveReferences();
  for (const VersionCase& c : kCases) {
    const std::unique_ptr<Plugin> plugin = Plugin::Load(c.path, {.private_copy = c.private_copy});
    EXPECT_EQ(plugin->version(), c.version) << c.path;
    EXPECT_EQ(plugin->path(), c.path);
    EXPECT_EQ(plugin->interface_version(), 9) << c.path;
  }
  EXPECT_EQ(Runtime::LiveReferences(), before);
}

// Files that are no regular file are refused by their type, read before anything
// opens them: opening a FIFO for reading waits for a writer, for ever if none comes.
TEST(HostLoaderTest, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
  const ScratchDirectory directory("zrv-host-test");
  const std::string fifo = directory / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = directory / "link.so";
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  const std::string socket_path = directory / "socket.so";
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // Should the loader open the FIFO after all, a writer that comes and goes lets
  // that open return, and the test fails on the message instead of hanging.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      usleep(10000);
    }
  });
  struct KindCase {
    std::string path;
    std::string reason;
  };
  const KindCase kCases[] = {
      {fifo, "it is a FIFO"},
      {fifo_link, "it is a FIFO"},
      {directory.path().string(), "it is a directory"},
      {"/dev/null", "it is a character device"},
      {socket_path, "it is a socket"},
  };
  const int64_t before = Runtime::LiveReferences();
  for (const KindCase& c : kCases) {
    for (const bool private_copy : {false, true}) {
      EXPECT_EQ(ErrorOf([&] { Plugin::Load(c.path, {.private_copy = private_copy}); }),
                "cannot load plug-in \"" + c.path + "\": " + c.reason)
          << (private_copy ? "private copy" : "own file");
    }
  }
  EXPECT_EQ(Runtime::LiveReferences(), before);
  done = true;
  writer.join();
  close(listening);
}

// The descriptors open in this process.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A private copy is a file of the plug-in's own: the file it came from can be
// rewritten in place (as cp does), cut short or removed while the plug-in runs,
// which kills a process that maps the file itself. The copy leaves no file, in the
// temporary directory or elsewhere, and no descriptor open.
TEST(HostLoaderTest, PrivateCopyOutlivesItsFileAndLeavesNothingBehind) {
  const ScratchDirectory directory("zrv-host-test");
  const ScopedTemporaryDirectory temporary;
  const std::string file = directory / "libplugin.so";
  std::filesystem::copy_file(ZRV_HOST_TEST_PLUGIN, file);
  const size_t descriptors = OpenDescriptors();
  const std::unique_ptr<Plugin> first = Plugin::Load(file, {.private_copy = true});
  const std::unique_ptr<Plugin> second = Plugin::Load(file, {.private_copy = true});
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(temporary.empty());

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "rewritten";
  const int64_t before = Runtime::LiveReferences();
  for (const Plugin* plugin : {first.get(), second.get()}) {
    EXPECT_EQ(std::get<int32_t>(plugin->Call("AddZRT", {int32_t{2}, int32_t{3}}).value), 5);
    CallResult mixed = plugin->Call("MixZRT", {Text("abc"), int32_t{-1}, 0.25, true, int32_t{7}, 1.0});
    EXPECT_EQ(std::get<StringRef>(mixed.value).bytes(), "s=abc i=-1 d=0.25 b=1 j=7 e=1");
  }
  EXPECT_EQ(Runtime::LiveReferences(), before);
  std::filesystem::remove(file);
  EXPECT_EQ(std::get<int32_t>(first->Call("AddZRT", {int32_t{1}, int32_t{1}}).value), 2);
}

// With no descriptor left for a copy, the load fails with a message that says so,
// naming the temporary directory ($TMPDIR) it fell back on; in a child process,
// whose descriptor limit can be lowered.
TEST(HostLoaderDeathTest, PrivateCopyThatCannotBeMadeFailsWithAReason) {
  const ScratchDirectory temporary("zrv-host-test-temporary");
  const auto load_with_one_descriptor_left = [&] {
    setenv("TMPDIR", temporary.path().c_str(), 1);
    // The lowest free descriptor is the one the library file gets; none is left for
    // the copy.
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(lowest);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit usual = limit;
    limit.rlim_cur = static_cast<rlim_t>(lowest) + 1;
    setrlimit(RLIMIT_NOFILE, &limit);
    try {
      Plugin::Load(ZRV_HOST_TEST_PLUGIN, {.private_copy = true});
    } catch (const HostError& error) {
      // The sanitizers' checks of the call below read files of their own.
      setrlimit(RLIMIT_NOFILE, &usual);
      std::fprintf(stderr, "%s\n", error.what());
      std::fflush(stderr);
      _exit(0);
    }
    _exit(1);
  };
  EXPECT_EXIT(load_with_one_descriptor_left(), ::testing::ExitedWithCode(0),
              "cannot make a private copy of plug-in \".*\": memfd_create: Too many open files; "
              "no temporary file in " + temporary.path().string() + ": Too many open files");
}

// Sets an environment variable (nullopt: unsets it) for the scope's lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Set(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void Set(const std::optional<std::string>& value) const {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ZRV_PLUGIN names the default plug-in; unset or empty, the default is where the
// build installs it.
TEST(HostLoaderTest, DefaultPluginIsNamedByTheEnvironmentOrInstalled) {
  const ScopedEnvironment environment("ZRV_PLUGIN", ZRV_HOST_TEST_PLUGIN);
  EXPECT_EQ(Plugin::DefaultPath(), ZRV_HOST_TEST_PLUGIN);
  const int64_t before = Runtime::LiveReferences();
  const std::unique_ptr<Plugin> plugin = Plugin::LoadDefault({.private_copy = true});
  EXPECT_EQ(plugin->path(), ZRV_HOST_TEST_PLUGIN);
  ASSERT_FALSE(plugin->methods().empty());
  EXPECT_EQ(plugin->methods()[0].declaration.name, "AddZRT");
  EXPECT_EQ(std::get<int32_t>(plugin->Call("AddZRT", {int32_t{2}, int32_t{3}}).value), 5);
  EXPECT_EQ(Runtime::LiveReferences(), before);

  environment.Set("/nonexistent/libzrvstrings.so");
  EXPECT_EQ(ErrorOf([] { Plugin::LoadDefault(); }),
            "plug-in library \"/nonexistent/libzrvstrings.so\" does not exist");
  for (const std::optional<std::string>& unnamed : {std::optional<std::string>(""),
                                                    std::optional<std::string>()}) {
    environment.Set(unnamed);
    EXPECT_EQ(Plugin::DefaultPath(), ZRV_EXPECTED_INSTALLED_PLUGIN);
  }
}

}  // namespace
}  // namespace zrv::testing
