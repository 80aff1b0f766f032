// zrv run as a subprocess, as scripts run it: given arguments and standard input,
// the test checks standard output, standard error and the exit status. The test
// plug-in (--plugin) reaches every value type, defaults, raises and overloads; the
// real plug-in, found beside zrv, answers for the functions it registers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "arguments.h"
#include "elf_image.h"
#include "built_program.h"
#include "host.h"
#include "plugin_fixture.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using zrv::testing::LoadableEnd;
using zrv::testing::PluginPath;
using zrv::testing::ScratchDirectory;

const std::string kTestPlugin = ZRV_CLI_TEST_PLUGIN;
// The machine's shell, for the tests that run zrv from shell text. Every other
// program started here is zrv or a copy of it, a program of this build.
const std::string kShell = "/bin/sh";
// What starts zrv in that shell text: "$0" (zrv's path) after the emulator's words.
const std::string kZrvInShell = zrv::testing::EmulatorInShell() + "\"$0\"";

// Where zrv's standard output goes.
enum class Stdout {
  kPipe,        // read by the test
  kClosedPipe,  // a pipe whose reader has gone
  kFull,        // /dev/full: every write fails
  kTerminal,    // a pseudo-terminal, read by the test (output post-processing off)
  kClosed,      // no standard output at all: descriptor 1 is closed
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended zrv
};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A started program and the test's ends of its standard streams (-1 where the test
// holds none).
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

Child Spawn(const std::string& program, const std::vector<std::string>& args, Stdout where) {
  // A zrv that stops reading early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2] = {-1, -1}, err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(err), 0);
  int child_out = -1;
  switch (where) {
    case Stdout::kPipe:
    case Stdout::kClosedPipe:
      EXPECT_EQ(pipe(out), 0);
      child_out = out[1];
      break;
    case Stdout::kFull:
      child_out = open("/dev/full", O_WRONLY);
      break;
    case Stdout::kTerminal: {
      out[0] = posix_openpt(O_RDWR | O_NOCTTY);
      EXPECT_GE(out[0], 0);
      EXPECT_EQ(grantpt(out[0]), 0);
      EXPECT_EQ(unlockpt(out[0]), 0);
      child_out = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
      termios mode{};
      EXPECT_EQ(tcgetattr(child_out, &mode), 0);
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no LF to CR LF: the bytes as written
      EXPECT_EQ(tcsetattr(child_out, TCSANOW, &mode), 0);
      out[1] = child_out;
      break;
    }
    case Stdout::kClosed:
      child_out = open("/dev/null", O_WRONLY);  // a placeholder, closed in the child
      break;
  }
  EXPECT_GE(child_out, 0);
  if (where == Stdout::kClosedPipe) CloseFd(out[0]);

  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  if (program != kShell) argv_text = zrv::testing::BuiltProgram(argv_text);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(in[0], 0);
    dup2(child_out, 1);
    dup2(err[1], 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (where == Stdout::kClosed) close(1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(child.pid, 0);
  close(in[0]);
  close(err[1]);
  if (child_out != out[1]) close(child_out);
  CloseFd(out[1]);
  child.in = in[1];
  child.out = out[0];
  child.err = err[0];
  return child;
}

// The exit status, or 128 + the signal that ended the child.
int Wait(const Child& child) {
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `program` with `args`, feeding it `input`, and collects what it writes.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   std::string_view input = {}, Stdout where = Stdout::kPipe) {
  Child child = Spawn(program, args, where);
  Outcome outcome;
  size_t written = 0;
  if (input.empty()) CloseFd(child.in);
  if (child.in >= 0) fcntl(child.in, F_SETFL, O_NONBLOCK);
  while (child.in >= 0 || child.out >= 0 || child.err >= 0) {
    std::vector<pollfd> fds;
    if (child.in >= 0) fds.push_back({child.in, POLLOUT, 0});
    if (child.out >= 0) fds.push_back({child.out, POLLIN, 0});
    if (child.err >= 0) fds.push_back({child.err, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 30000) <= 0) {
      ADD_FAILURE() << "zrv did not finish";
      kill(child.pid, SIGKILL);
      break;
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == child.in) {
        const ssize_t n = write(child.in, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == input.size()) CloseFd(child.in);
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      // A pseudo-terminal's reader gets EIO once the child's side is closed.
      if (n <= 0) {
        CloseFd(p.fd == child.out ? child.out : child.err);
        continue;
      }
      (p.fd == child.out ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(n));
    }
  }
  CloseFd(child.in);
  CloseFd(child.out);
  CloseFd(child.err);
  outcome.status = Wait(child);
  return outcome;
}

Outcome Zrv(const std::vector<std::string>& args, std::string_view input = {},
            Stdout where = Stdout::kPipe) {
  return RunProgram(ZRV_PATH, args, input, where);
}

// zrv with the test plug-in.
Outcome TestZrv(std::vector<std::string> args, std::string_view input = {},
                Stdout where = Stdout::kPipe) {
  args.insert(args.begin(), {"--plugin", kTestPlugin});
  return Zrv(args, input, where);
}

// A batch line for a failure message: quoted, cut, control bytes escaped.
std::string QuoteForTest(std::string_view text) { return zrv::cli::QuoteForMessage(text); }

std::string Show(const std::vector<std::string>& args) {
  std::string out = "zrv";
  for (const std::string& a : args) out += " '" + a + "'";
  return out;
}

struct Case {
  std::vector<std::string> args;  // after --plugin TEST_PLUGIN
  std::string out;
  int status = 0;
  std::string err = {};  // exactly
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Outcome o = TestZrv(c.args);
    EXPECT_EQ(o.out, c.out) << Show(c.args);
    EXPECT_EQ(o.err, c.err) << Show(c.args);
    EXPECT_EQ(o.status, c.status) << Show(c.args);
  }
}

// What zrv writes for a call it cannot make as written: the one line, and where to
// read about the function.
std::string CallUsage(const std::string& message, const std::string& function) {
  return "zrv: " + message + "\nTry 'zrv help " + function + "'.\n";
}

TEST(ZrvCall, StringFormsArriveAsWritten) {
  Check({
      {{"call", "CliEchoZRV", "abc"}, "abc"},  // a pipe gets the bytes exactly, no newline
      {{"call", "CliEchoZRV", "raw:\xFF"}, "\xFF"},
      {{"call", "CliEchoZRV", "hex:00FF0A"}, std::string("\x00\xFF\n", 3)},
      {{"call", "CliEchoZRV", "nil"}, ""},
      {{"call", "CliEchoZRV", ""}, ""},
      {{"call", "--hex", "CliEchoZRV", "\xC3\xA9"}, "C3A9\n"},
      {{"call", "--hex", "CliEchoZRV", "nil"}, "nil\n"},
      {{"call", "--hex", "CliEchoZRV", ""}, "\n"},
      {{"call", "--describe", "CliEchoZRV", "abc"}, "UTF8 616263\n"},
      {{"call", "--describe", "CliEchoZRV", "nil"}, "nil\n"},
      {{"call", "--describe", "CliEchoZRV", ""}, "UTF8 \n"},
      {{"call", "--describe", "CliEchoZRV", "text:nil"}, "UTF8 6E696C\n"},
      {{"call", "--describe", "CliEchoZRV", "text:-"}, "UTF8 2D\n"},
      {{"call", "--describe", "CliEchoZRV", "raw:\xC3\xA9"}, "None C3A9\n"},
      {{"call", "--describe", "CliEchoZRV", "hex:c3a9"}, "None C3A9\n"},
      {{"call", "--describe", "CliEchoZRV", "utf16:\xC3\xA9"}, "UTF16 E900\n"},
      {{"call", "--describe", "CliEchoZRV", "utf32:\xC3\xA9"}, "UTF32 E9000000\n"},
      {{"call", "--describe", "CliEchoZRV", "ascii:abc"}, "ASCII 616263\n"},
      {{"call", "--describe", "CliEchoZRV", "macroman:\xC3\xA9"}, "MacRoman 8E\n"},
      {{"call", "--describe", "CliEchoZRV", "latin1:\xC3\xA9"}, "WindowsLatin1 E9\n"},
      {{"call", "--describe", "CliEchoZRV", "utf8+hex:C3A9"}, "UTF8 C3A9\n"},
      {{"call", "--describe", "CliEchoZRV", "utf16+hex:E900"}, "UTF16 E900\n"},
      {{"call", "--describe", "CliEchoZRV", "latin1+hex:80"}, "WindowsLatin1 80\n"},
      {{"call", "--describe", "CliEchoZRV", "http://x"}, "UTF8 687474703A2F2F78\n"},
      {{"call", "--describe", "CliEchoZRV", "--hex"}, "UTF8 2D2D686578\n"},  // after NAME, an ARG
      {{"call", "--describe", "CliRetagZRV", "ab", "0x1234"}, "0x00001234 6162\n"},
      {{"call", "--describe", "CliRetagZRV", "ab", "0xFFFF"}, "None 6162\n"},
  });
}

TEST(ZrvCall, StandardInputAndFiles) {
  const std::string bytes("a\0b\r\n\xFF", 6);
  Outcome o = TestZrv({"call", "--describe", "CliEchoZRV", "-"}, bytes);
  EXPECT_EQ(o.out, "None 6100620D0AFF\n");
  EXPECT_EQ(o.status, 0);
  // Every - of one call gets the same bytes: here the class name and the message.
  o = TestZrv({"call", "CliRaiseZRV", "-", "-"}, "OutOfMemoryException");
  EXPECT_EQ(o.out, "7\n");
  EXPECT_EQ(o.err, "zrv: OutOfMemoryException: OutOfMemoryException\n");
  EXPECT_EQ(o.status, 3);
  o = TestZrv({"call", "--describe", "CliEchoZRV", "-"});
  EXPECT_EQ(o.out, "None \n");

  const ScratchDirectory dir("zrv-tool-test-files");
  const fs::path file = dir / "bytes.bin";
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "wb"), std::fclose);
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  }
  o = TestZrv({"call", "--describe", "CliEchoZRV", "file:" + file.string()});
  EXPECT_EQ(o.out, "None 6100620D0AFF\n");
  EXPECT_EQ(o.status, 0);
  o = TestZrv({"call", "CliEchoZRV", "file:" + (dir / "missing").string()});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, CallUsage("CliEchoZRV: argument 1 (s as string): cannot read " +
                                 zrv::cli::QuoteForMessage((dir / "missing").string()) +
                                 ": No such file or directory",
                             "CliEchoZRV"));
  EXPECT_EQ(o.status, 2);
}

TEST(ZrvCall, NumbersAndBooleans) {
  Check({
      {{"call", "CliIntegerZRV", "-2147483648"}, "-2147483648\n"},
      {{"call", "CliIntegerZRV", "0x7FFFFFFF"}, "2147483647\n"},
      {{"call", "CliIntegerZRV", "-0x80000000"}, "-2147483648\n"},
      {{"call", "--hex", "CliIntegerZRV", "0x10"}, "16\n"},
      {{"call", "--describe", "CliIntegerZRV", "+5"}, "5\n"},
      {{"call", "CliDoubleZRV", "0.1"}, "0.1\n"},
      {{"call", "CliDoubleZRV", "1e300"}, "1e+300\n"},
      {{"call", "CliDoubleZRV", "-0"}, "-0\n"},
      {{"call", "CliDoubleZRV", "inf"}, "inf\n"},
      {{"call", "CliDoubleZRV", "-inf"}, "-inf\n"},
      {{"call", "CliDoubleZRV", "1e999"}, "inf\n"},
      {{"call", "CliDoubleZRV", "nan"}, "nan\n"},
      {{"call", "CliDoubleZRV", "0x1p-2"}, "0.25\n"},
      {{"call", "CliDoubleZRV", "5e-324"}, "5e-324\n"},
      {{"call", "--describe", "CliDoubleZRV", "46"}, "46\n"},
      {{"call", "CliBooleanZRV", "true"}, "true\n"},
      {{"call", "CliBooleanZRV", "1"}, "true\n"},
      {{"call", "CliBooleanZRV", "0"}, "false\n"},
      {{"call", "--describe", "CliBooleanZRV", "false"}, "false\n"},
  });
}

TEST(ZrvCall, OverloadsDefaultsAndSubroutines) {
  Check({
      {{"call", "CliPickZRV", "a"}, "1\n"},
      {{"call", "CliPickZRV", "a", "2"}, "2\n"},
      {{"call", "CliPickZRV", "a", "2", "3.5", "true"}, "4\n"},
      {{"call", "clipickzrv", "a"}, "1\n"},
      {{"call", "CliDefaultsZRV", "1"}, "1 46 false"},
      {{"call", "CliDefaultsZRV", "1", "2"}, "1 2 false"},
      {{"call", "CliDefaultsZRV", "1", "2", "true"}, "1 2 true"},
      {{"call", "CliCountZRV"}, "1\n"},
      {{"call", "CliTouchZRV", "x"}, ""},
      {{"call", "--describe", "CliTouchZRV", "x"}, ""},
  });
}

TEST(ZrvCall, RaisedExceptionsStillPrintTheValue) {
  Check({
      {{"call", "CliRaiseZRV", "OutOfMemoryException", "Failed to allocate."},
       "7\n",
       3,
       "zrv: OutOfMemoryException: Failed to allocate.\n"},
      {{"call", "CliRaiseZRV", "OutOfMemoryException", "nil"},
       "7\n",
       3,
       "zrv: OutOfMemoryException: \n"},
      {{"call", "--describe", "CliRaiseZRV", "OutOfMemoryException", ""},
       "7\n",
       3,
       "zrv: OutOfMemoryException: \n"},
  });
}

TEST(ZrvCall, UsageErrorsPointToTheHelp) {
  Check({
      {{"call", "CliPickZRV", "a", "2", "3"}, "", 2,
       CallUsage("CliPickZRV takes 1, 2 or 4 arguments, not 3", "CliPickZRV")},
      {{"call", "clipickzrv"}, "", 2, CallUsage("CliPickZRV takes 1, 2 or 4 arguments, not 0", "CliPickZRV")},
      {{"call", "CliPickZRV", "a", "x"}, "", 2,
       CallUsage("CliPickZRV: argument 2 (b as integer): \"x\" is not an integer", "CliPickZRV")},
      {{"call", "CliPickZRV", "a", "1", "2", "yes"}, "", 2,
       CallUsage("CliPickZRV: argument 4 (d as boolean): \"yes\" is not a boolean (true, false, 1 or 0)",
                 "CliPickZRV")},
      {{"call", "CliIntegerZRV", "2147483648"}, "", 2,
       CallUsage("CliIntegerZRV: argument 1 (n as integer): \"2147483648\" does not fit in a 32-bit integer",
                 "CliIntegerZRV")},
      {{"call", "CliIntegerZRV", "0xFFFFFFFF"}, "", 2,
       CallUsage("CliIntegerZRV: argument 1 (n as integer): \"0xFFFFFFFF\" does not fit in a 32-bit integer",
                 "CliIntegerZRV")},
      {{"call", "CliDoubleZRV", "1.5x"}, "", 2,
       CallUsage("CliDoubleZRV: argument 1 (d as double): \"1.5x\" is not a number", "CliDoubleZRV")},
      {{"call", "CliEchoZRV", "hex:ABC"}, "", 2,
       CallUsage("CliEchoZRV: argument 1 (s as string): \"ABC\" is not hex (an even number of hex digits)",
                 "CliEchoZRV")},
      {{"call", "CliEchoZRV", "utf16+hex:zz"}, "", 2,
       CallUsage("CliEchoZRV: argument 1 (s as string): \"zz\" is not hex (an even number of hex digits)",
                 "CliEchoZRV")},
      {{"call", "CliCountZRV", "1"}, "", 2, CallUsage("CliCountZRV takes no arguments, not 1", "CliCountZRV")},
      {{"call", "NoSuchZRV"}, "", 2,
       "zrv: no function named \"NoSuchZRV\" (zrv list shows them all)\nTry 'zrv --help'.\n"},
  });
}

TEST(ZrvBatch, OneLinePerCallInOneLoadedPlugin) {
  const std::string input =
      "CliEchoZRV\tabc\n"
      "\n"
      "CliIntegerZRV\t42\r\n"
      "CliCountZRV\n"
      "CliRaiseZRV\tOutOfMemoryException\tboom\n"
      "CliPickZRV\ta\t2\t3\n"
      "CliEchoZRV\t-\n"
      "NoSuchZRV\n"
      "CliTouchZRV\tx\n"
      "\r\n"
      "CliEchoZRV\t\n"
      "CliEchoZRV\tnil\n"
      "CliPickZRV\ta\tx\n"
      "CliEchoZRV\tutf16:\xC3\xA9\n"
      "CliRaiseZRV\tOutOfMemoryException\tnil\n"
      "CliCountZRV\n"
      "CliEchoZRV\ta\tb\n"
      "CliDefaultsZRV\t5";  // no LF at the end
  const std::string pick =
      "CliPickZRV(a as string) as integer; CliPickZRV(a as string, b as integer) as integer; "
      "CliPickZRV(a as string, b as integer, c as double, d as boolean) as integer";
  // Output line N answers input line N: blank lines and subroutines get an empty
  // line, a raise stays on its call's line.
  const std::string want =
      "UTF8 616263\n"
      "\n"
      "42\n"
      "1\n"
      "raise OutOfMemoryException: boom\t7\n"
      "error: line 6: CliPickZRV takes 1, 2 or 4 arguments, not 3: " +
      pick +
      "\n"
      "error: line 7: CliEchoZRV: argument 1 (s as string): - (standard input) is not available "
      "here: CliEchoZRV(s as string) as string\n"
      "error: line 8: no function named \"NoSuchZRV\" (zrv list shows them all)\n"
      "\n"
      "\n"
      "UTF8 \n"
      "nil\n"
      "error: line 13: CliPickZRV: argument 2 (b as integer): \"x\" is not an integer: " +
      pick +
      "\n"
      "UTF16 E900\n"
      "raise OutOfMemoryException: \t7\n"
      "2\n"
      "error: line 17: CliEchoZRV takes 1 argument, not 2: CliEchoZRV(s as string) as string\n"
      "UTF8 352034362066616C7365\n";
  const Outcome o = TestZrv({"batch"}, input);
  EXPECT_EQ(o.out, want);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);

  const Outcome empty = TestZrv({"batch"});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.status, 0);
}

// batch --json: one object per input line, as JSON readers take it.
TEST(ZrvBatch, JsonLines) {
  const std::string input =
      "CliEchoZRV\t\xC3\xA9\"\\\n"  // text that JSON escapes
      "\n"
      "CliEchoZRV\thex:FF00\n"     // not UTF-8: no text
      "CliEchoZRV\tnil\n"
      "CliIntegerZRV\t-7\n"
      "CliDoubleZRV\t0.1\n"
      "CliDoubleZRV\t-inf\n"
      "CliBooleanZRV\t1\n"
      "CliRaiseZRV\tOutOfMemoryException\tline\ttab\n"  // four fields: no such overload
      "CliRaiseZRV\tOutOfMemoryException\ta\"b\n"
      "CliRaiseZRV\tOutOfMemoryException\tnil\n"
      "CliTouchZRV\tx\n"
      "NoSuchZRV\t\x01\n";
  const std::string want =
      "{\"line\":1,\"result\":{\"encoding\":\"UTF8\",\"hex\":\"C3A9225C\",\"text\":\"\xC3\xA9\\\"\\\\\"}}\n"
      "{\"line\":2}\n"
      "{\"line\":3,\"result\":{\"encoding\":\"None\",\"hex\":\"FF00\"}}\n"
      "{\"line\":4,\"result\":null}\n"
      "{\"line\":5,\"result\":-7}\n"
      "{\"line\":6,\"result\":0.1}\n"
      "{\"line\":7,\"result\":\"-inf\"}\n"
      "{\"line\":8,\"result\":true}\n"
      "{\"line\":9,\"error\":\"CliRaiseZRV takes 2 arguments, not 3: CliRaiseZRV(className as string, "
      "message as string) as integer\"}\n"
      "{\"line\":10,\"result\":7,\"raise\":{\"class\":\"OutOfMemoryException\",\"message\":\"a\\\"b\"}}\n"
      "{\"line\":11,\"result\":7,\"raise\":{\"class\":\"OutOfMemoryException\",\"message\":null}}\n"
      "{\"line\":12}\n"
      "{\"line\":13,\"error\":\"no function named \\\"NoSuchZRV\\\" (zrv list shows them all)\"}\n";
  const Outcome o = TestZrv({"batch", "--json"}, input);
  EXPECT_EQ(o.out, want);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// Bytes a JSON reader would refuse (control bytes, broken UTF-8 in a message) are
// escaped or replaced: Python's json module reads every line.
TEST(ZrvBatch, JsonLinesParse) {
  if (std::system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  std::string input;
  for (int b = 1; b < 256; ++b) {
    if (b == '\n' || b == '\t') continue;
    const char byte = static_cast<char>(b);
    input.append("No").append(1, byte).append("\nCliEchoZRV\tx").append(1, byte).append("\n");
  }
  const Outcome o = TestZrv({"batch", "--json"}, input);
  ASSERT_EQ(o.status, 0);
  const ScratchDirectory dir("zrv-tool-test-json");
  const std::string file = (dir.path() / "lines.json").string();
  std::ofstream(file, std::ios::binary) << o.out;
  const std::string check =
      "python3 -c 'import json,sys; n=sum(1 for l in open(sys.argv[1], \"rb\") if json.loads(l)); "
      "sys.exit(0 if n == 506 else 1)' '" + file + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(ZrvBatch, ManyCallsThroughThePipes) {
  // More output than a pipe holds, so zrv must keep writing while the test reads.
  std::string input;
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    input += "CliIntegerZRV\t" + std::to_string(i) + "\n";
    want += std::to_string(i) + "\n";
  }
  const Outcome o = TestZrv({"batch"}, input);
  EXPECT_EQ(o.out, want);
  EXPECT_EQ(o.status, 0);
}

// A program that writes one call and waits for its answer before the next, as a
// coprocess does: zrv must answer each line without waiting for more input.
TEST(ZrvBatch, AnswersEachLineAsItArrives) {
  Child child = Spawn(ZRV_PATH, {"--plugin", kTestPlugin, "batch"}, Stdout::kPipe);
  for (int i = 1; i <= 3; ++i) {
    const std::string call = "CliCountZRV\n";
    ASSERT_EQ(write(child.in, call.data(), call.size()), static_cast<ssize_t>(call.size()));
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
      pollfd p{child.out, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 10000), 1) << "no answer to call " << i;
      char buffer[256];
      const ssize_t n = read(child.out, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      answer.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(answer, std::to_string(i) + "\n");
  }
  CloseFd(child.in);
  CloseFd(child.out);
  CloseFd(child.err);
  EXPECT_EQ(Wait(child), 0);
}

TEST(ZrvList, EveryRegistrationInTableOrder) {
  for (const std::string& path : {std::string(PluginPath()), kTestPlugin}) {
    const std::unique_ptr<zrv::host::Plugin> plugin = zrv::host::Plugin::Load(path);
    std::string want;
    for (const zrv::host::Method& m : plugin->methods()) {
      want += std::to_string(m.row) + "\t" + m.declaration_text + "\n";
    }
    const Outcome o = Zrv({"--plugin", path, "list"});
    EXPECT_EQ(o.out, want) << path;
    EXPECT_EQ(o.status, 0) << path;
  }
  const Outcome o = TestZrv({"list"});
  EXPECT_EQ(o.out.rfind("1\tCliEchoZRV(s as string) as string\n2\tCliRetagZRV(", 0), 0u) << o.out;
  // Without --plugin, the plug-in beside zrv: the real one. The row is the place in
  // the order of registration, so only the declarations are fixed here.
  const Outcome real = Zrv({"list"});
  EXPECT_NE(real.out.find("\tUnicodeStringZRV(s as string) as string\n"), std::string::npos)
      << real.out;
  EXPECT_NE(real.out.find("\tNativeStringZRV(s as string) as string\n"), std::string::npos)
      << real.out;
  EXPECT_EQ(real.status, 0);
}

// The real plug-in's functions, as the contract's examples show them.
TEST(ZrvRealPlugin, HostConversions) {
  struct RealCase {
    std::vector<std::string> args;
    std::string out;
  };
  const RealCase kCases[] = {
      {{"call", "--describe", "UnicodeStringZRV", "\xC3\xA9"}, "UTF16 E900\n"},
      {{"call", "--describe", "NativeStringZRV", "utf16:\xC3\xA9"}, "UTF8 C3A9\n"},
      {{"call", "NativeStringZRV", "utf16:\xC3\xA9"}, "\xC3\xA9"},
      {{"call", "--hex", "unicodestringzrv", "\xC3\xA9"}, "E900\n"},
      {{"call", "--describe", "NativeStringZRV", "nil"}, "nil\n"},
  };
  for (const RealCase& c : kCases) {
    const Outcome o = Zrv(c.args);
    EXPECT_EQ(o.out, c.out) << Show(c.args);
    EXPECT_EQ(o.err, "") << Show(c.args);
    EXPECT_EQ(o.status, 0) << Show(c.args);
  }
  const Outcome batch =
      Zrv({"batch"}, "UnicodeStringZRV\t\xC3\xA9\nNativeStringZRV\tutf16:\xC3\xA9\n");
  EXPECT_EQ(batch.out, "UTF16 E900\nUTF8 C3A9\n");
  const Outcome wrong = Zrv({"call", "UnicodeStringZRV", "a", "b"});
  EXPECT_EQ(wrong.err, CallUsage("UnicodeStringZRV takes 1 argument, not 2", "UnicodeStringZRV"));
  EXPECT_EQ(wrong.status, 2);
}

// The number texts through the tool, as the README shows them; doubles arrive as
// strtod reads them, signs and words included.
TEST(ZrvRealPlugin, NumberTexts) {
  struct RealCase {
    std::vector<std::string> args;
    std::string out;
  };
  const RealCase kCases[] = {
      {{"call", "StrZRV", "0.7"}, "0.69"},
      {{"call", "StrZRV", "-0"}, "-0.0"},
      {{"call", "StrZRV", "12345678912345644"}, "12345678912345644"},
      {{"call", "--describe", "StrZRV", "inf"}, "ASCII 696E66\n"},
      {{"call", "ScientificStrZRV", "1234.5678", "2"}, "1.23e+03"},
      {{"call", "ScientificStrZRV", "-1.5", "-1"}, "-2e+00"},
  };
  for (const RealCase& c : kCases) {
    const Outcome o = Zrv(c.args);
    EXPECT_EQ(o.out, c.out) << Show(c.args);
    EXPECT_EQ(o.status, 0) << Show(c.args);
  }
}

// The transfer codecs through the tool, as the README shows them.
TEST(ZrvRealPlugin, TransferCodecs) {
  struct RealCase {
    std::vector<std::string> args;
    std::string out;
  };
  const RealCase kCases[] = {
      {{"call", "EncodingToHexZRV", "hex:00FF"}, "00FF"},
      {{"call", "--describe", "DecodingFromHexZRV", "00ff"}, "None 00FF\n"},
      {{"call", "EncodingToURLZRV", "a b+c"}, "a%20b+c"},
      {{"call", "EncodingToURLZRV", "a b+c", "1"}, "a+b%2Bc"},
      {{"call", "DecodingFromURLZRV", "a+b", "1"}, "a b"},
      {{"call", "EncodingToQuotedPrintableZRV", "abcdefgh", "6"}, "abcd=\r\nefgh=\r\n"},
      {{"call", "DecodingFromQuotedPrintableZRV", "caf=C3=A9"}, "caf\xC3\xA9"},
      {{"call", "HexstringZRV", "ABC", "2", "2", "", "|", " ", "nil"}, "41 42|43 00|"},
  };
  for (const RealCase& c : kCases) {
    const Outcome o = Zrv(c.args);
    EXPECT_EQ(o.out, c.out) << Show(c.args);
    EXPECT_EQ(o.status, 0) << Show(c.args);
  }
  Outcome o = Zrv({"call", "EncodingToURLZRV", "a", "0", "x"});
  EXPECT_EQ(o.err, CallUsage("EncodingToURLZRV takes 1 or 2 arguments, not 3", "EncodingToURLZRV"));
  EXPECT_EQ(o.status, 2);
  o = Zrv({"batch"}, "EncodingToHexZRV\thex:00FF\nDecodingFromHexZRV\t00ff\n");
  EXPECT_EQ(o.out, "ASCII 30304646\nNone 00FF\n");
  // The line length set by one call holds for the next calls of the same batch
  // (a LineLen below 2 keeps it) until the one-argument form restores 72.
  o = Zrv({"batch"},
          "EncodingToQuotedPrintableZRV\tabcdefgh\t6\n"
          "EncodingToQuotedPrintableZRV\tabcdefgh\t0\n"
          "EncodingToQuotedPrintableZRV\tabcdefgh\n");
  EXPECT_EQ(o.out,
            "ASCII 616263643D0D0A656667683D0D0A\n"
            "ASCII 616263643D0D0A656667683D0D0A\n"
            "ASCII 61626364656667683D0D0A\n");
}

// The similarity measures through the tool, as the README shows them: a double
// prints as the shortest text that reads back as the same double, and a line end.
TEST(ZrvRealPlugin, SimilarityMeasures) {
  struct RealCase {
    std::vector<std::string> args;
    std::string out;
  };
  const RealCase kCases[] = {
      {{"call", "JaroWinklerDistanceZRV", "MARTHA", "MARHTA"}, "0.03888888888888886\n"},
      {{"call", "LevenshteinDistanceZRV", "abcd", "abdc"}, "0.25\n"},
      {{"call", "LevenshteinDistanceZRV", "ca", "abc"}, "1.5\n"},
  };
  for (const RealCase& c : kCases) {
    const Outcome o = Zrv(c.args);
    EXPECT_EQ(o.out, c.out) << Show(c.args);
    EXPECT_EQ(o.status, 0) << Show(c.args);
  }
  // A distance table past 2^31 - 1 bytes: the exception, and the value 1 beside it.
  const std::string long_text(23170, 'a');
  const Outcome o = Zrv({"call", "LevenshteinDistanceZRV", long_text, long_text});
  EXPECT_EQ(o.out, "1\n");
  EXPECT_EQ(o.err, "zrv: OutOfMemoryException: Failed to allocate memory for temporary buffer.\n");
  EXPECT_EQ(o.status, 3);
}

TEST(ZrvCommandLine, HelpVersionAndUsage) {
  for (const std::string help : {"--help", "-h"}) {
    Outcome o = Zrv({help});
    EXPECT_EQ(o.out.rfind("usage: zrv", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
    o = Zrv({"--plugin", "/nonexistent/libx.so", help});  // needs no plug-in
    EXPECT_EQ(o.status, 0);
  }

  Outcome o = Zrv({"--version"});
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "zrv " ZRV_EXPECTED_VERSION);
  EXPECT_EQ(o.status, 0);

  // A usage error is one line and a pointer to the help, never the help itself.
  struct UsageCase {
    std::vector<std::string> args;
    std::string message;
  };
  const UsageCase kCases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"--bogus", "list"}, "unknown option \"--bogus\""},
      {{"--plugin"}, "--plugin needs a value"},
      {{"--plugin", "", "list"}, "--plugin needs a value"},
      {{"--plugin=", "list"}, "--plugin needs a value"},
      {{"-o"}, "-o needs a value"},
      {{"--output=", "list"}, "--output needs a value"},
      {{"list", "extra"}, "list takes no arguments"},
      {{"list", "--json"}, "unknown option \"--json\" for list"},
      {{"batch", "extra"}, "batch takes no arguments"},
      {{"batch", "--", "--json"}, "batch takes no arguments"},
      {{"call"}, "call needs a function NAME"},
      {{"call", "--hex"}, "call needs a function NAME"},
      {{"call", "--hex", "--describe", "CliEchoZRV", "a"}, "--hex and --describe exclude each other"},
      {{"call", "--raw", "CliEchoZRV", "a"}, "unknown option \"--raw\" for call"},
      {{"--", "--help"}, "unknown command \"--help\""},
  };
  for (const UsageCase& c : kCases) {
    o = Zrv(c.args);
    EXPECT_EQ(o.out, "") << Show(c.args);
    EXPECT_EQ(o.err, "zrv: " + c.message + "\nTry 'zrv --help'.\n") << Show(c.args);
    EXPECT_EQ(o.status, 2) << Show(c.args);
  }
  o = Zrv({"--plugin=" + kTestPlugin, "call", "CliIntegerZRV", "9"});
  EXPECT_EQ(o.out, "9\n");
}

// "--" ends the options, so an argument or a function name may start with "-".
TEST(ZrvCommandLine, DoubleDashEndsTheOptions) {
  Check({
      {{"call", "--", "CliEchoZRV", "--hex"}, "--hex"},
      {{"call", "--describe", "--", "CliEchoZRV", "-o"}, "UTF8 2D6F\n"},
      {{"call", "CliIntegerZRV", "-5"}, "-5\n"},  // after NAME every word is an argument
      {{"call", "--", "--hex"}, "", 2,
       "zrv: no function named \"--hex\" (zrv list shows them all)\nTry 'zrv --help'.\n"},
  });
}

// -o FILE: the output goes to FILE, put in place only when the call gave an answer,
// so a failed call leaves FILE as it was, and an input read from FILE is whole.
TEST(ZrvCommandLine, OutputToAFile) {
  const ScratchDirectory dir("zrv-tool-test-output");
  const std::string file = dir.path() / "out.txt";
  const auto contents = [&]() {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // A file is no terminal, whatever standard output is: no newline after the bytes,
  // for a whole call and for one made piece by piece.
  Outcome o = TestZrv({"-o", file, "call", "CliEchoZRV", "abc"}, {}, Stdout::kTerminal);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(contents(), "abc");
  std::ofstream(file) << "abc";
  o = Zrv({"-o", file, "call", "EncodingToHexZRV", "file:" + file}, {}, Stdout::kTerminal);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(contents(), "616263");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"call", "--hex", "-o", file, "CliEchoZRV", "file:" + file},
        {"--output", file, "call", "--hex", "CliEchoZRV", "file:" + file},
        {"--output=" + file, "call", "--hex", "CliEchoZRV", "file:" + file}}) {
    std::ofstream(file) << "abc";
    o = TestZrv(args);
    EXPECT_EQ(o.status, 0) << Show(args) << o.err;
    EXPECT_EQ(contents(), "616263\n") << Show(args);
  }
  // Failures leave the file as it was: a usage error, a call with no answer.
  std::ofstream(file) << "kept";
  o = TestZrv({"-o", file, "call", "CliEchoZRV", "a", "b"});
  EXPECT_EQ(o.status, 2);
  o = TestZrv({"-o", file, "call", "CliNoMemoryZRV", "true"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(contents(), "kept");
  // A batch and a raise keep their output.
  o = TestZrv({"-o", file, "batch"}, "CliIntegerZRV\t4\nCliRaiseZRV\tOutOfMemoryException\tm\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(contents(), "4\nraise OutOfMemoryException: m\t7\n");
  o = TestZrv({"-o", file, "call", "CliRaiseZRV", "OutOfMemoryException", "m"});
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(contents(), "7\n");
  // Nothing but the file is left in its folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // A device is written in place; a folder that does not exist is an error.
  o = TestZrv({"-o", "/dev/null", "call", "CliEchoZRV", "abc"});
  EXPECT_EQ(o.status, 0);
  o = TestZrv({"-o", (dir.path() / "no" / "such").string(), "call", "CliEchoZRV", "abc"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("zrv: cannot write \"", 0), 0u) << o.err;
}

// A plug-in that is missing, no library, or a library cut short or spoiled: each
// refused before the loader maps it, with a message and status 1, never a signal.
TEST(ZrvPlugin, MissingOrCorruptIsAnEnvironmentFailure) {
  const ScratchDirectory dir("zrv-tool-test-plugins");
  std::string good;
  {
    std::ifstream in(PluginPath(), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(good.size(), 65536u);
  std::string garbage(8192, '\0');
  uint32_t x = 2463534242u;  // xorshift32, fixed seed
  for (char& c : garbage) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  std::string flipped = good;
  flipped[4] = flipped[4] == 2 ? 1 : 2;  // the other ELF class
  struct PluginCase {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: no such file
    std::string reason;
  };
  const PluginCase kCases[] = {
      {"missing.so", std::nullopt, ""},
      {"empty.so", "", "it is not an ELF file"},
      {"garbage.so", garbage, "it is not an ELF file"},
      {"first-page.so", good.substr(0, 4096), "past the end of the file at 4096"},
      {"one-byte-short.so", good.substr(0, LoadableEnd(good) - 1),
       "past the end of the file at " + std::to_string(LoadableEnd(good) - 1)},
      {"other-class.so", flipped,
       sizeof(void*) == 8 ? "it is a 32-bit ELF file; this host loads 64-bit ones"
                          : "it is a 64-bit ELF file; this host loads 32-bit ones"},
  };
  for (const PluginCase& c : kCases) {
    const fs::path file = dir / c.name;
    if (c.bytes) std::ofstream(file, std::ios::binary | std::ios::trunc) << *c.bytes;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list"}, {"call", "X"}, {"batch"}}) {
      std::vector<std::string> args = {"--plugin", file.string()};
      args.insert(args.end(), command.begin(), command.end());
      const Outcome o = Zrv(args, "X\n");
      const std::string want =
          c.bytes ? "zrv: cannot load plug-in \"" + file.string() + "\": "
                  : "zrv: plug-in library \"" + file.string() + "\" does not exist\n";
      EXPECT_EQ(o.err.rfind(want, 0), 0u) << c.name << ": " << o.err;
      EXPECT_TRUE(o.err.ends_with(c.reason + "\n")) << c.name << ": " << o.err;
      EXPECT_EQ(o.out, "") << c.name;
      EXPECT_EQ(o.status, 1) << c.name;
    }
  }
  Outcome o = Zrv({"--plugin", dir.string(), "list"});
  EXPECT_EQ(o.err, "zrv: cannot load plug-in \"" + dir.string() + "\": it is a directory\n");
  EXPECT_EQ(o.status, 1);
  // A file that is no library at all.
  o = Zrv({"--plugin", __FILE__, "call", "X"});
  EXPECT_EQ(o.err, std::string("zrv: cannot load plug-in \"") + __FILE__ + "\": it is not an ELF file\n");
  EXPECT_EQ(o.status, 1);
}

// zrv copied into trees of its own: beside it, ../lib, or nothing.
TEST(ZrvPlugin, FoundBesideItselfOrInAnInstalledTree) {
  const ScratchDirectory root("zrv-tool-test-trees");
  const fs::path installed = root / "installed";
  const fs::path alone = root / "alone";
  fs::create_directories(installed / "bin");
  fs::create_directories(installed / "lib");
  fs::create_directories(alone / "bin");
  fs::copy_file(ZRV_PATH, installed / "bin" / "zrv");
  fs::copy_file(kTestPlugin, installed / "lib" / "libzrvstrings.so");
  fs::copy_file(ZRV_PATH, alone / "bin" / "zrv");

  Outcome o = RunProgram((installed / "bin" / "zrv").string(), {"call", "CliIntegerZRV", "3"});
  EXPECT_EQ(o.out, "3\n");
  EXPECT_EQ(o.status, 0);

  o = RunProgram((alone / "bin" / "zrv").string(), {"call", "CliIntegerZRV", "3"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("zrv: cannot find the plug-in; looked for " + (alone / "bin").string() +
                            "/libzrvstrings.so",
                        0),
            0u)
      << o.err;
  EXPECT_NE(o.err.find("use --plugin PATH"), std::string::npos);
  EXPECT_EQ(o.status, 1);
  // --plugin needs no plug-in beside zrv.
  o = RunProgram((alone / "bin" / "zrv").string(),
                 {"--plugin", kTestPlugin, "call", "CliIntegerZRV", "4"});
  EXPECT_EQ(o.out, "4\n");
}

TEST(ZrvOutput, NewlineAfterAStringOnlyOnATerminal) {
  Outcome o = TestZrv({"call", "CliEchoZRV", "abc"}, {}, Stdout::kTerminal);
  EXPECT_EQ(o.out, "abc\n");
  o = TestZrv({"call", "CliEchoZRV", "nil"}, {}, Stdout::kTerminal);
  EXPECT_EQ(o.out, "");
  o = TestZrv({"call", "--hex", "CliEchoZRV", "abc"}, {}, Stdout::kTerminal);
  EXPECT_EQ(o.out, "616263\n");
  o = TestZrv({"call", "CliIntegerZRV", "5"}, {}, Stdout::kTerminal);
  EXPECT_EQ(o.out, "5\n");
}

// A closed pipe ends zrv quietly with a status: the reader has gone and wants no
// more. Any other write error (a full disk) is said, in every command.
TEST(ZrvOutput, WriteErrors) {
  const std::string big(1 << 20, 'x');  // far more than a pipe holds
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "CliIntegerZRV\t1\n";
  struct WriteCase {
    std::vector<std::string> args;
    std::string input;
    Stdout where;
    std::string err;
  };
  const std::string full = "zrv: write error: No space left on device\n";
  const WriteCase kCases[] = {
      {{"call", "CliEchoZRV", "-"}, big, Stdout::kClosedPipe, ""},
      {{"call", "--hex", "CliEchoZRV", "-"}, big, Stdout::kClosedPipe, ""},
      {{"batch"}, many, Stdout::kClosedPipe, ""},
      {{"call", "CliIntegerZRV", "5"}, "", Stdout::kFull, full},
      {{"call", "CliEchoZRV", "a"}, "", Stdout::kFull, full},
      {{"call", "CliEchoZRV", "-"}, big, Stdout::kFull, full},
      {{"list"}, "", Stdout::kFull, full},
      {{"batch"}, "CliIntegerZRV\t1\n", Stdout::kFull, full},
      {{"batch", "--json"}, "CliIntegerZRV\t1\n", Stdout::kFull, full},
      {{"--help"}, "", Stdout::kFull, full},
      {{"--version"}, "", Stdout::kFull, full},
      {{"-o", "/dev/full", "call", "CliIntegerZRV", "5"}, "", Stdout::kPipe,
       "zrv: write error: \"/dev/full\": No space left on device\n"},
  };
  for (const WriteCase& c : kCases) {
    const Outcome o = TestZrv(c.args, c.input, c.where);
    EXPECT_EQ(o.err, c.err) << Show(c.args);
    EXPECT_EQ(o.status, 1) << Show(c.args);  // an exit, not a signal
  }
}

// --- Robustness: what a careless or hostile caller may hand zrv ---

// Malformed arguments on the command line: each a message naming what is wrong and
// the usage status 2, never a crash; forms that are documented as plain text stay so.
TEST(ZrvRobustness, MalformedArgumentsOnTheCommandLine) {
  const ScratchDirectory scratch("zrv-tool-test-arguments");
  const std::string dir = scratch.string();
  const auto echo_error = [&](const std::string& what) {
    return CallUsage("CliEchoZRV: argument 1 (s as string): " + what, "CliEchoZRV");
  };
  const auto integer_error = [&](const std::string& text, const std::string& what) {
    return CallUsage("CliIntegerZRV: argument 1 (n as integer): \"" + text + "\" " + what, "CliIntegerZRV");
  };
  std::string garbage;
  for (int b = 1; b < 256; ++b) garbage.push_back(static_cast<char>(b));  // argv holds no NUL
  Check({
      {{"call", "CliEchoZRV", "hex:4G"}, "", 2, echo_error("\"4G\" is not hex (an even number of hex digits)")},
      {{"call", "CliEchoZRV", "hex:414"}, "", 2, echo_error("\"414\" is not hex (an even number of hex digits)")},
      {{"call", "CliEchoZRV", "utf16+hex:4"}, "", 2, echo_error("\"4\" is not hex (an even number of hex digits)")},
      {{"call", "CliIntegerZRV", "2147483648"}, "", 2, integer_error("2147483648", "does not fit in a 32-bit integer")},
      {{"call", "CliIntegerZRV", "-2147483649"}, "", 2, integer_error("-2147483649", "does not fit in a 32-bit integer")},
      {{"call", "CliIntegerZRV", "0x100000000"}, "", 2, integer_error("0x100000000", "does not fit in a 32-bit integer")},
      {{"call", "CliIntegerZRV", "99999999999999999999999"}, "", 2,
       integer_error("99999999999999999999999", "does not fit in a 32-bit integer")},
      {{"call", "CliIntegerZRV", "12a"}, "", 2, integer_error("12a", "is not an integer")},
      {{"call", "CliIntegerZRV", ""}, "", 2, integer_error("", "is not an integer")},
      {{"call", "CliDoubleZRV", ""}, "", 2,
       CallUsage("CliDoubleZRV: argument 1 (d as double): \"\" is not a number", "CliDoubleZRV")},
      {{"call", "CliBooleanZRV", "yes"}, "", 2,
       CallUsage("CliBooleanZRV: argument 1 (b as boolean): \"yes\" is not a boolean (true, false, 1 or 0)",
                 "CliBooleanZRV")},
      // An encoding zrv does not know is no form: the whole word is text; before
      // +hex:, +file: or +- it is a slip, refused with the names zrv knows.
      {{"call", "--describe", "CliEchoZRV", "utf7:abc"}, "UTF8 757466373A616263\n"},
      {{"call", "--describe", "CliEchoZRV", "ebcdic+hex:41"}, "", 2,
       echo_error("no encoding named \"ebcdic\" in \"ebcdic+hex:41\"; the encodings are utf8, utf16, utf32, "
                  "ascii, macroman, latin1 (text:TEXT passes any text literally)")},
      {{"call", "CliEchoZRV", "bogus+hex:41"}, "", 2,
       echo_error("no encoding named \"bogus\" in \"bogus+hex:41\"; the encodings are utf8, utf16, utf32, "
                  "ascii, macroman, latin1 (text:TEXT passes any text literally)")},
      {{"call", "CliEchoZRV", "utf9+-"}, "", 2,
       echo_error("no encoding named \"utf9\" in \"utf9+-\"; the encodings are utf8, utf16, utf32, ascii, "
                 "macroman, latin1 (text:TEXT passes any text literally)")},
      {{"call", "CliEchoZRV", "latin2+file:" + dir + "/x"}, "", 2,
       echo_error("no encoding named \"latin2\" in \"latin2+file:" + dir + "/x\"; the encodings are utf8, "
                 "utf16, utf32, ascii, macroman, latin1 (text:TEXT passes any text literally)")},
      {{"call", "CliEchoZRV", "utf8+file:" + dir + "/zrv-no-such-file"}, "", 2,
       echo_error("cannot read \"" + dir + "/zrv-no-such-file\": No such file or directory")},
      {{"call", "CliEchoZRV", "file:" + dir + "/zrv-no-such-file"}, "", 2,
       echo_error("cannot read " + zrv::cli::QuoteForMessage(dir + "/zrv-no-such-file") +
                  ": No such file or directory")},
      {{"call", "CliEchoZRV", "file:" + dir}, "", 2,
       echo_error("cannot read " + zrv::cli::QuoteForMessage(dir) + ": Is a directory")},
      // Binary garbage as text is passed on byte for byte; as a name it is no name.
      {{"call", "--hex", "CliEchoZRV", garbage}, zrv::host::EncodeHex(garbage) + "\n"},
      {{"call", garbage}, "", 2,
       "zrv: no function named " + zrv::cli::QuoteForMessage(garbage) +
           " (zrv list shows them all)\nTry 'zrv --help'.\n"},
  });
}

// Lines a batch may be fed: each call's line gets its answer or an error line, the
// batch goes on, and none of it stops zrv.
TEST(ZrvRobustness, MalformedBatchLines) {
  const std::string echo = "CliEchoZRV(s as string) as string";
  const std::string long_text(8 << 20, 'a');  // far longer than the reader's buffer
  struct LineCase {
    std::string line;  // without its LF
    std::string answer;
  };
  const LineCase kCases[] = {
      {"CliEchoZRV\traw:a\0b"s, "None 610062"},
      {"CliEchoZRV\ta\0b"s, "UTF8 610062"},
      {"Cli\0EchoZRV\tx"s, "error: no function named \"Cli\\x00EchoZRV\"; did you mean CliEchoZRV?"},
      {"CliIntegerZRV\t4\0"s,
       "error: CliIntegerZRV: argument 1 (n as integer): \"4\\x00\" is not an integer: CliIntegerZRV(n as integer) as integer"},
      {"CliIntegerZRV\t5\r", "5"},                 // CR LF: the CR is dropped
      {"CliEchoZRV\tab\r\r", "UTF8 61620D"},        // only the one before the LF
      {"CliEchoZRV\thex:0D0A", "None 0D0A"},
      {"CliEchoZRV\t" + long_text, "UTF8 " + std::string(16 << 20, '\0')},  // compared by length
      {"\xFF\xFE\x01garbage\x7F", "error: no function named \"\xFF\xFE\\x01garbage\\x7F\" (zrv list shows them all)"},
      {"CliEchoZRV\t-", "error: CliEchoZRV: argument 1 (s as string): - (standard input) is not available here: " + echo},
      {"CliEchoZRV\tfile:/dev/stdin",
       "error: CliEchoZRV: argument 1 (s as string): \"/dev/stdin\" is standard input, which holds the calls here, so "
       "it cannot be read: " + echo},
      {"CliEchoZRV\tfile:/proc/self/fd/0",
       "error: CliEchoZRV: argument 1 (s as string): \"/proc/self/fd/0\" is standard input, which holds the calls "
       "here, so it cannot be read: " + echo},
      {"CliEchoZRV\tfile:/etc/passwd\0.txt"s,
       "error: CliEchoZRV: argument 1 (s as string): \"/etc/passwd\\x00.txt\" is no file name: it holds a NUL byte: " + echo},
      {"CliCountZRV", "1"},  // still the same loaded plug-in after all of the above
  };
  std::string input;
  for (const LineCase& c : kCases) input += c.line + "\n";
  const Outcome o = TestZrv({"batch"}, input);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  std::string_view out = o.out;
  size_t number = 0;
  for (const LineCase& c : kCases) {
    ++number;
    const size_t lf = out.find('\n');
    ASSERT_NE(lf, std::string_view::npos) << "no answer for " << QuoteForTest(c.line);
    const std::string_view answer = out.substr(0, lf);
    // An error line names the input line it answers.
    const std::string want = c.answer.starts_with("error: ")
                                 ? "error: line " + std::to_string(number) + ": " + c.answer.substr(7)
                                 : c.answer;
    if (c.line.size() > 4096) {
      EXPECT_EQ(answer.size(), want.size());
      EXPECT_EQ(answer.substr(0, 9), "UTF8 6161");
    } else {
      EXPECT_EQ(answer, want) << QuoteForTest(c.line);
    }
    out.remove_prefix(lf + 1);
  }
  EXPECT_EQ(out, "");

  // Binary garbage, tabs and line ends included: one answer per line, whatever its
  // bytes.
  std::string garbage(1 << 16, '\0');
  uint32_t x = 88172645u;  // xorshift32, fixed seed
  for (char& c : garbage) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x % 7 == 0 ? '\n' : x % 7 == 1 ? '\t' : x >> 24);
  }
  size_t garbage_lines = 0;
  for (size_t start = 0; start < garbage.size();) {
    size_t end = garbage.find('\n', start);
    if (end == std::string::npos) end = garbage.size();
    ++garbage_lines;
    start = end + 1;
  }
  const Outcome noise = TestZrv({"batch"}, garbage);
  EXPECT_EQ(noise.err, "");
  EXPECT_EQ(noise.status, 0);
  EXPECT_EQ(static_cast<size_t>(std::count(noise.out.begin(), noise.out.end(), '\n')), garbage_lines);

  // A batch read from a file cannot read that file as an argument either.
  const ScratchDirectory scratch("zrv-tool-test-calls");
  const fs::path calls = scratch / "calls.txt";
  std::ofstream(calls) << "CliEchoZRV\tfile:" << calls.string() << "\nCliIntegerZRV\t7\n";
  const Outcome from_file =
      RunProgram(kShell, {"-c", "exec " + kZrvInShell + " --plugin \"$1\" batch < \"$2\"", ZRV_PATH,
                          kTestPlugin, calls.string()});
  EXPECT_EQ(from_file.out, "error: line 1: CliEchoZRV: argument 1 (s as string): " +
                               zrv::cli::QuoteForMessage(calls.string()) +
                               " is standard input, which holds the calls here, so it cannot be read: " +
                               echo + "\n7\n");
  EXPECT_EQ(from_file.status, 0);
}

// Standard input that cannot be read (a directory, or no descriptor 0 at all). As
// the `-` argument it is an argument that cannot be read: the usage status 2, as
// for a file. As the calls of a batch it is the environment failing: status 1.
TEST(ZrvRobustness, UnreadableStandardInput) {
  for (const std::string redirect : {"< /", "<&-"}) {
    const auto run = [&](const std::string& command) {
      return RunProgram(kShell, {"-c", "exec " + kZrvInShell + " --plugin \"$1\" " + command + " " + redirect,
                                    ZRV_PATH, kTestPlugin});
    };
    const Outcome as_argument = run("call CliEchoZRV -");
    EXPECT_EQ(as_argument.out, "") << redirect;
    EXPECT_NE(as_argument.err.find("cannot read standard input"), std::string::npos) << as_argument.err;
    EXPECT_EQ(as_argument.status, 2) << redirect;
    const Outcome as_calls = run("batch");
    EXPECT_EQ(as_calls.out, "") << redirect;
    EXPECT_NE(as_calls.err.find("cannot read standard input"), std::string::npos) << as_calls.err;
    EXPECT_EQ(as_calls.status, 1) << redirect;
  }
}

// Output that cannot go anywhere: no standard output at all (said), or a reader that
// takes a little and goes (quiet). zrv ends with status 1, not by SIGPIPE.
TEST(ZrvRobustness, OutputThatCannotBeWritten) {
  Outcome o = TestZrv({"call", "CliIntegerZRV", "5"}, {}, Stdout::kClosed);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zrv: write error: Bad file descriptor\n");
  o = TestZrv({"batch"}, "CliIntegerZRV\t5\n", Stdout::kClosed);
  EXPECT_EQ(o.status, 1);

  // The reader takes the first bytes and closes its end while zrv still writes.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--plugin", kTestPlugin, "call", "--hex", "CliEchoZRV", "-"},
        {"call", "EncodingToHexZRV", "-"}}) {
    Child child = Spawn(ZRV_PATH, args, Stdout::kPipe);
    // zrv may write while it still reads (a streamed call), so the input is fed
    // beside the reading; it may stop reading once its output is gone.
    std::thread feeder([&child] {
      const std::string chunk(1 << 20, 'x');
      for (int i = 0; i < 4; ++i) {
        if (write(child.in, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      }
      CloseFd(child.in);
    });
    char buffer[16];
    EXPECT_EQ(read(child.out, buffer, sizeof buffer), 16);
    CloseFd(child.out);
    std::string err;
    for (ssize_t n; (n = read(child.err, buffer, sizeof buffer)) > 0;) {
      err.append(buffer, static_cast<size_t>(n));
    }
    feeder.join();
    CloseFd(child.err);
    EXPECT_EQ(Wait(child), 1) << Show(args);
    EXPECT_EQ(err, "") << Show(args);
  }
}

// The host's live references, watched by zrv: a call that keeps a reference is
// reported and the run fails; one that releases what it was only lent, or releases a
// string twice, ends the run at once with a message instead of an abort; a start
// that keeps a string is caught at exit.
TEST(ZrvRobustness, ReferenceFaultsOfThePlugin) {
  const std::string leak = "zrv: CliLeakZRV leaked 1 host reference (taken and never released)\n";
  const std::string over =
      "zrv: CliOverReleaseZRV released 1 host reference more than it took; the host's strings can "
      "no longer be trusted, so zrv stops\n";
  const std::string twice = "zrv: host: REALUnlockString of a string that is no longer alive\n";
  struct FaultCase {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  };
  const FaultCase kCases[] = {
      {{"call", "CliLeakZRV", "x"}, "", "1\n", leak},
      {{"call", "CliLeakZRV", "-"}, "shared", "1\n", leak},
      {{"call", "CliOverReleaseZRV", "x"}, "", "", over},
      {{"call", "CliDoubleReleaseZRV", "x"}, "", "", twice},
      // A batch goes on after a leak and fails at its end; an over-release ends it.
      {{"batch"}, "CliLeakZRV\tx\nCliIntegerZRV\t3\nCliLeakZRV\ty\n", "1\n3\n1\n",
       "zrv: line 1: " + leak.substr(5) + "zrv: line 3: " + leak.substr(5)},
      {{"batch"}, "CliIntegerZRV\t3\nCliOverReleaseZRV\tx\nCliIntegerZRV\t4\n", "3\n",
       "zrv: line 2: " + over.substr(5)},
      {{"batch"}, "CliIntegerZRV\t3\nCliDoubleReleaseZRV\tx\nCliIntegerZRV\t4\n", "3\n", twice},
  };
  for (const FaultCase& c : kCases) {
    const Outcome o = TestZrv(c.args, c.input);
    EXPECT_EQ(o.out, c.out) << Show(c.args);
    EXPECT_EQ(o.err, c.err) << Show(c.args);
    EXPECT_EQ(o.status, 1) << Show(c.args);
  }
  // The same calls without the fault leave nothing behind.
  const Outcome clean = TestZrv({"batch"}, "CliEchoZRV\tx\nCliRaiseZRV\tOutOfMemoryException\tm\nCliTouchZRV\t\n");
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.status, 0);

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, {"call", "CliIntegerZRV", "5"}, {"batch"}}) {
    std::vector<std::string> args = {"--plugin", ZRV_CLI_LEAKY_PLUGIN};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome o = Zrv(args);
    EXPECT_EQ(o.err, "zrv: 1 host reference still alive at exit that no call accounts for (leaked by the plug-in)\n")
        << Show(args);
    EXPECT_EQ(o.status, 1) << Show(args);
  }
}

// Whatever a call returns while memory ran out is no answer, a nil or a value that
// looks sound alike: a message and status 1, nothing printed; in a batch an error
// line. A nil given as an answer stays a plain nil.
TEST(ZrvRobustness, NoAnswerWhileMemoryRanOut) {
  const auto no_answer = [](const std::string& name) {
    return name + ": memory ran out during the call, so its result is no answer";
  };
  Check({
      {{"call", "CliNoMemoryZRV", "true"}, "", 1, "zrv: " + no_answer("CliNoMemoryZRV") + "\n"},
      {{"call", "--describe", "CliNoMemoryZRV", "true"}, "", 1, "zrv: " + no_answer("CliNoMemoryZRV") + "\n"},
      {{"call", "CliShortOfMemoryZRV", "5"}, "", 1, "zrv: " + no_answer("CliShortOfMemoryZRV") + "\n"},
      {{"call", "--describe", "CliNoMemoryZRV", "false"}, "nil\n", 0},
  });
  Outcome o = TestZrv({"batch"}, "CliNoMemoryZRV\ttrue\nCliNoMemoryZRV\tfalse\nCliShortOfMemoryZRV\t5\n");
  EXPECT_EQ(o.out, "error: line 1: " + no_answer("CliNoMemoryZRV") + "\nnil\nerror: line 3: " +
                       no_answer("CliShortOfMemoryZRV") + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  o = TestZrv({"batch", "--json"}, "CliShortOfMemoryZRV\t5\n");
  EXPECT_EQ(o.out, "{\"line\":1,\"error\":\"" + no_answer("CliShortOfMemoryZRV") + "\"}\n");
}

// Shell text that runs zrv with `args`, each quoted.
std::string ZrvCommand(const std::vector<std::string>& args) {
  std::string command = zrv::testing::EmulatorInShell() + "'" ZRV_PATH "'";
  for (const std::string& a : args) command += " '" + a + "'";
  return command;
}

// Large inputs through standard input and files, read completely: the output length
// shows every byte arrived. The bytes come from the shell, so the test holds none.
TEST(ZrvRobustness, LargeInputsArriveWhole) {
  const ScratchDirectory dir("zrv-tool-test-large");
  const fs::path file = dir / "large.bin";
  struct LargeCase {
    size_t bytes;
    bool from_file;
    std::string function;
    size_t out_bytes;
  };
  const LargeCase kCases[] = {
      {size_t{64} << 20, false, "EncodingToHexZRV", size_t{128} << 20},
      {size_t{64} << 20, true, "NativeStringZRV", size_t{64} << 20},
      {size_t{512} << 20, false, "DecodingFromHexZRV", size_t{256} << 20},
      {size_t{512} << 20, true, "DecodingFromHexZRV", size_t{256} << 20},
  };
  for (const LargeCase& c : kCases) {
    const std::string size = std::to_string(c.bytes);
    std::string script;
    if (c.from_file) {
      // A sparse file: all zero bytes, none of them written.
      fs::remove(file);
      std::ofstream(file).close();
      fs::resize_file(file, c.bytes);
      script = ZrvCommand({"call", c.function, "file:" + file.string()});
    } else {
      script = "head -c " + size + " /dev/zero | " + ZrvCommand({"call", c.function, "-"});
    }
    // zrv's status goes to standard error, its output's length to standard output.
    const Outcome o = RunProgram(kShell, {"-c", "{ " + script + "; echo \"status $?\" >&2; } | wc -c"});
    EXPECT_EQ(o.err, "status 0\n") << c.function << " " << size;
    EXPECT_EQ(o.out, std::to_string(c.out_bytes) + "\n") << c.function << " " << size;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// zrv under an address-space limit that holds its code and a 512 MiB string but not
// much more: whatever runs out (an argument, the host's memory in a call, the
// plug-in's own, the text of a result) gets a message and a status, never a crash.
// In a batch only that line fails.
TEST(ZrvMemoryLimit, RunningOutGivesAMessageAndAStatus) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under a low address-space limit";
  if (zrv::testing::UnderEmulator()) GTEST_SKIP() << "the limit would hold the emulator's own memory too";
  const ScratchDirectory dir("zrv-tool-test-memory");
  const std::string half = (dir / "512MiB").string();
  const std::string whole = (dir / "1GiB").string();
  for (const auto& [path, size] : {std::pair{half, size_t{512} << 20}, std::pair{whole, size_t{1} << 30}}) {
    std::ofstream(path).close();
    fs::resize_file(path, size);  // sparse: zero bytes that cost nothing to write
  }
  const std::string limit_kib = std::to_string(768 << 10);
  const std::string test_plugin = "--plugin=" + kTestPlugin;
  const std::string no_answer = ": memory ran out during the call, so its result is no answer\n";
  struct LimitCase {
    std::string command;  // shell words after zrv (and --plugin for the test plug-in's calls)
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const LimitCase kCases[] = {
      {"call CliHostStringZRV 536870912", "", "", "zrv: CliHostStringZRV" + no_answer, 1},
      {"batch", "CliHostStringZRV\t536870912\nCliIntegerZRV\t3\n",
       "error: line 1: CliHostStringZRV" + no_answer + "3\n", "", 0},
      {"batch", "CliEchoZRV\tfile:" + half + "\nCliIntegerZRV\t3\n",
       "error: line 1: CliEchoZRV: the result (536870912 bytes) is too large to print: out of memory\n3\n", "",
       0},
      {"call --hex CliEchoZRV file:" + half, "", "", "zrv: out of memory\n", 1},
      {"call CliEchoZRV file:" + whole, "", "", "zrv: out of memory\n", 1},
      {"batch", "CliEchoZRV\tfile:" + whole + "\nCliIntegerZRV\t3\n", "error: line 1: out of memory\n3\n", "", 0},
      {"call CliEchoZRV -", std::string(1 << 20, 'x'), std::string(1 << 20, 'x'), "", 0},
      // The real plug-in: its own buffers, and the host's conversion.
      // In a batch, which reads the file whole: `call` dumps a file in pieces.
      {"batch", "HexstringZRV\tfile:" + half + "\t2\t16\tnil\tnil\tnil\tnil\nEncodingToHexZRV\tab\n",
       "error: line 1: HexstringZRV" + no_answer + "ASCII 36313632\n", "", 0},
      {"call NativeStringZRV file:" + half, "", "", "zrv: NativeStringZRV" + no_answer, 1},
      {"batch", "EncodingToHexZRV\tfile:" + half + "\nEncodingToHexZRV\tab\n",
       "error: line 1: EncodingToHexZRV" + no_answer + "ASCII 36313632\n", "", 0},
      // Answers that would look sound: the text that could not be read counts as
      // empty, and the function answers for that.
      {"call JaroWinklerDistanceZRV file:" + half + " abc", "", "", "zrv: JaroWinklerDistanceZRV" + no_answer, 1},
      {"call LevenshteinDistanceZRV file:" + half + " abc", "", "", "zrv: LevenshteinDistanceZRV" + no_answer, 1},
      {"call StrCompCharactersZRV file:" + half + " abc", "", "", "zrv: StrCompCharactersZRV" + no_answer, 1},
      {"call RemoveHTMLTagsWithZRV x\\<ab\\>c file:" + half, "", "", "zrv: RemoveHTMLTagsWithZRV" + no_answer, 1},
      {"batch", "JaroWinklerDistanceZRV\tfile:" + half + "\tabc\nStrCompCharactersZRV\tb\ta\n",
       "error: line 1: JaroWinklerDistanceZRV" + no_answer + "1\n", "", 0},
  };
  for (const LimitCase& c : kCases) {
    const bool real = (c.command + c.input).find("Cli") == std::string::npos;
    const std::string script = "ulimit -v " + limit_kib + " && exec " + kZrvInShell + " " +
                               (real ? std::string() : test_plugin + " ") + c.command;
    const Outcome o = RunProgram(kShell, {"-c", script, ZRV_PATH}, c.input);
    EXPECT_EQ(o.out, c.out) << c.command;
    EXPECT_EQ(o.err, c.err) << c.command;
    EXPECT_EQ(o.status, c.status) << c.command;
  }
  // A batch line longer than any line is kept, under a limit it would not fit in
  // twice: that line fails, read to its end, and the batch goes on.
  const Outcome long_line = RunProgram(
      kShell,
      {"-c", "{ head -c 400000000 /dev/zero; printf '\\nCliIntegerZRV\\t3\\n'; } | (ulimit -v " + limit_kib +
                 " && exec " + kZrvInShell + " \"$1\" batch)",
       ZRV_PATH, test_plugin});
  EXPECT_EQ(long_line.out,
            "error: line 1: the line is longer than 256 MiB or does not fit in memory; pass large data as "
            "file:PATH\n3\n");
  EXPECT_EQ(long_line.status, 0);
  // Standard input longer than memory allows.
  const Outcome o = RunProgram(
      kShell, {"-c", "head -c 1073741824 /dev/zero 2>/dev/null | (ulimit -v " + limit_kib + " && exec " +
                         kZrvInShell + " call NativeStringZRV -)",
                  ZRV_PATH});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zrv: out of memory\n");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
