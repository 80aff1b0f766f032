// zrv: calls the functions of the zrv-strings plug-in from the command line, through
// the stand-in host, as a host program would call them. The usage text below is the
// contract that scripts rely on; keep it and the behaviour stable.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arguments.h"
#include "calls.h"
#include "streaming.h"
#include "host.h"

namespace {

using namespace zrv;
using cli::StringStyle;

constexpr std::string_view kUsage =
    R"(usage: zrv [--plugin PATH] list
       zrv [--plugin PATH] call [--hex | --describe] [--progress] NAME [ARG...]
       zrv [--plugin PATH] batch
       zrv --help | --version

Calls the functions of the zrv-strings plug-in as the host calls them.

Commands:
  list    print each registered function: its row, a tab and its declaration
  call    call the function NAME with the ARGs; the overload is the one taking
          that many arguments (or fewer, with defaults for the rest)
  batch   read calls from standard input, one a line: NAME and its ARGs
          separated by tabs (a CR before the LF is dropped, an empty line is
          skipped); print one line per call as call --describe does, preceded
          by "raise CLASS: MESSAGE" when the call raised, or "error: MESSAGE"
          for a line that cannot be called; all calls go to one loaded plug-in

A string ARG is written as:
  TEXT          the text, as UTF-8
  nil           the nil string
  text:TEXT     the text as UTF-8, for a text that looks like another form
  raw:TEXT      the text's bytes, raw (encoding None)
  hex:HEX       the bytes HEX spells, raw
  file:PATH     the file's bytes, raw (in batch, not standard input's file)
  -             standard input's bytes, raw (not in batch)
  ENC:TEXT      the text converted by the host to ENC: utf16, utf32, ascii,
                macroman or latin1 (Windows Latin 1)
  ENC+hex:HEX   the bytes HEX spells tagged ENC (as above, or utf8), unconverted
An integer ARG is decimal or 0x-hex within the signed 32-bit range; a double
anything strtod reads (inf, nan and -0 included); a boolean true, false, 1 or 0.

Output: a string result's bytes exactly (a newline follows only on a terminal;
nothing for nil), an integer in decimal, a double in its shortest exact form,
a boolean as true or false.
  --hex          print a string result as upper-case hex, nil as "nil"
  --describe     print a string result as its encoding name and its hex
                 ("UTF8 C3A9"), nil as "nil"
  --progress     show a long call's progress on standard error (a terminal)
  --plugin PATH  load the plug-in from PATH; by default libzrvstrings.so is
                 looked for beside zrv, then in ../lib
  --help         print this text
  --version      print the version

Exit status:
  0  the call (all of batch's input) was made
  1  the plug-in could not be found or loaded, batch's input could not be
     read, or output could not be written; memory ran out in a call that
     gave nil, 0 or false, or for an argument or for printing a result
     (batch prints an error line for that call and goes on); the plug-in
     leaked or over-released host references (said on standard error;
     batch goes on after a leak, an over-release ends any run at once);
     1 outweighs 3
  2  usage error: an unknown command, option or function, no overload for
     that many arguments, a value that does not read or does not fit, bad
     hex, a file that cannot be read
  3  the function raised a host exception; CLASS: MESSAGE is written to
     standard error after the value is printed
)";

enum ExitStatus : int {
  kSuccess = 0,
  kEnvironmentFailure = 1,
  kUsageError = 2,
  kRaised = 3,
};

// Standard output could not be written: a closed pipe or a full disk. The run ends
// quietly with kEnvironmentFailure; the reader has gone or cannot take more, and a
// message about it would only add noise to a pipeline.
struct OutputFailed {};

// The plug-in cannot be found or loaded, or input cannot be read.
struct EnvironmentFailure {
  std::string message;
};

void Write(std::string_view text) {
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) throw OutputFailed{};
}

void Flush() {
  if (std::fflush(stdout) != 0) throw OutputFailed{};
}

// Prints a result as FormatValue gives it. A string printed as its bytes goes out
// straight from the host string rather than through a copy, which for a large
// result would be one more result's worth of memory.
void WriteValue(const host::Value& value, StringStyle style, bool terminal) {
  if (const auto* s = std::get_if<host::StringRef>(&value); s != nullptr && style == StringStyle::kBytes) {
    Write(s->bytes());
    if (!s->is_nil() && terminal) Write("\n");
    return;
  }
  Write(cli::FormatValue(value, style, terminal));
}

// Standard error is the last resort for messages; a failure to write it is ignored.
void WriteError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The host's count of live references, watched across every call: a call leaves it
// where it was plus the reference its result holds, and at exit nothing zrv held is
// alive any more. A plug-in that leaks is told so here, as nothing else in a run
// would notice. A leak is reported and the run goes on (its results are sound); a
// call that released more than it took has freed strings that others still hold, so
// the run ends at once, before zrv releases one of them a second time.
class ReferenceAudit {
 public:
  // The count before the plug-in is loaded: what the run must come back to.
  void Start() { expected_at_exit_ = host::Runtime::LiveReferences(); }

  // The count just before a call, its arguments made.
  int64_t BeforeCall() const { return host::Runtime::LiveReferences(); }

  // Checks the count after the call `name` (with `where` in front of the message,
  // "line 3: " in a batch) whose `result` is in hand. True when the count is right.
  bool AfterCall(int64_t before, const std::string& name, const host::Value& result,
                 std::string_view where) {
    const auto* s = std::get_if<host::StringRef>(&result);
    const int64_t held = s != nullptr && !s->is_nil() ? 1 : 0;
    const int64_t change = host::Runtime::LiveReferences() - before - held;
    if (change == 0) return true;
    if (change > 0) {
      expected_at_exit_ += change;
      WriteError("zrv: " + std::string(where) + name + " leaked " + References(change) +
                 " (taken and never released)\n");
      return false;
    }
    WriteError("zrv: " + std::string(where) + name + " released " + References(-change) +
               " more than it took; the host's strings can no longer be trusted, so zrv stops\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kEnvironmentFailure);
  }

  // Checks the count once zrv has let go of everything. True when it is right.
  bool AtExit() {
    const int64_t left = host::Runtime::LiveReferences() - expected_at_exit_;
    if (left == 0) return true;
    WriteError("zrv: " + References(left < 0 ? -left : left) +
               (left > 0 ? " still alive at exit that no call accounts for (leaked by the plug-in)\n"
                         : " fewer alive at exit than zrv holds (released twice by the plug-in)\n"));
    return false;
  }

 private:
  static std::string References(int64_t n) {
    return std::to_string(n) + (n == 1 ? " host reference" : " host references");
  }

  int64_t expected_at_exit_ = 0;
};

ReferenceAudit audit;

// Whether `value` is what a function gives when it cannot make its result: nil, 0 or
// false. Doubles have no such value.
bool IsFailureResult(const host::Value& value) {
  if (const auto* s = std::get_if<host::StringRef>(&value)) return s->is_nil();
  if (const auto* n = std::get_if<int32_t>(&value)) return *n == 0;
  if (const auto* b = std::get_if<bool>(&value)) return !*b;
  return false;
}

// The function gave a failure result while memory ran out during the call (in the
// host, or for the plug-in's own buffers): that result reports the shortage, not
// the function's answer.
bool FailedForMemory(const host::Method& method, const host::CallResult& result) {
  return result.out_of_memory && method.declaration.result.has_value() &&
         IsFailureResult(result.value);
}

std::string OutOfMemoryText(const host::Method& method) {
  return method.declaration.name + ": memory ran out during the call, so its result is no answer";
}

int UsageError(std::string_view message) {
  WriteError("zrv: ");
  WriteError(message);
  WriteError("\n");
  WriteError(kUsage);
  return kUsageError;
}

// A message made to fit on one line of batch output.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A nil message prints as "CLASS: ", the same as an empty one: the line keeps the one
// shape that scripts split at the first ": ", and the plug-in raises an empty
// message as a nil one, so the two mean the same.
std::string ExceptionText(const host::RaisedException& e) {
  return e.class_name + ": " + e.message.value_or("");
}

std::string ExecutableDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      throw EnvironmentFailure{std::string("cannot find zrv's own folder (/proc/self/exe): ") +
                               std::strerror(errno) + "; use --plugin PATH"};
    }
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);  // the path may have been cut; read it again
  }
}

std::unique_ptr<host::Plugin> LoadPlugin(const std::optional<std::string>& given) {
  std::string path;
  if (given) {
    // A bare file name would send the loader searching the library path; the PATH
    // given is a file, here as anywhere else on the command line.
    path = given->find('/') == std::string::npos ? "./" + *given : *given;
  } else {
    const std::vector<std::string> candidates = cli::PluginCandidates(ExecutableDirectory());
    for (const std::string& c : candidates) {
      if (access(c.c_str(), F_OK) == 0) {
        path = c;
        break;
      }
    }
    if (path.empty()) {
      std::string message = "cannot find the plug-in; looked for";
      for (size_t i = 0; i < candidates.size(); ++i) {
        message += (i == 0 ? " " : i + 1 == candidates.size() ? " and " : ", ") + candidates[i];
      }
      throw EnvironmentFailure{message + "; use --plugin PATH"};
    }
  }
  try {
    return host::Plugin::Load(path);
  } catch (const host::HostError& e) {
    // The loader's message names the file and what is wrong with it.
    throw EnvironmentFailure{e.what()};
  }
}

int RunList(const host::Plugin& plugin) {
  for (const host::Method& m : plugin.methods()) {
    Write(std::to_string(m.row) + "\t" + m.declaration_text + "\n");
  }
  Flush();
  return kSuccess;
}

// Makes the prepared call. A HostError here is the host refusing a call that read
// correctly (a default it cannot read, say): a fault of the plug-in, not of the
// command line.
host::CallResult MakeCall(const host::Plugin& plugin, const cli::PreparedCall& call) {
  try {
    return plugin.Call(*call.method, call.args);
  } catch (const host::HostError& e) {
    throw EnvironmentFailure{call.method->declaration.name +
                             ": the host refused the call: " + e.what()};
  }
}

int RunCall(const host::Plugin& plugin, StringStyle style, bool progress, std::string_view name,
            const std::vector<std::string_view>& args) {
  cli::ArgumentInput input(/*standard_input_available=*/true);
  // A file or standard input may go to the function piece by piece (streaming.h).
  const cli::StreamHooks hooks{[&](const cli::PreparedCall& piece, bool* counted) {
                                 const int64_t before = audit.BeforeCall();
                                 host::CallResult r = MakeCall(plugin, piece);
                                 *counted = audit.AfterCall(before, piece.method->declaration.name, r.value, "");
                                 return r;
                               },
                               Write};
  std::optional<cli::StreamedCall> streamed =
      cli::StreamCall(plugin, name, args, input, {style, isatty(STDOUT_FILENO) == 1, progress}, hooks);
  std::optional<cli::PreparedCall> call;
  if (!streamed) {
    try {
      call = cli::PrepareCall(plugin, name, args, input);
    } catch (const cli::CallError& e) {
      WriteError(e.MultiLine());
      return kUsageError;
    }
  }
  const int64_t before = audit.BeforeCall();
  const host::CallResult result = streamed ? std::move(streamed->result) : MakeCall(plugin, *call);
  const host::Method& method = streamed ? *streamed->method : *call->method;
  const bool counted = streamed ? streamed->counted
                                : audit.AfterCall(before, method.declaration.name, result.value, "");
  if (method.declaration.result.has_value() && !streamed) {
    WriteValue(result.value, style, isatty(STDOUT_FILENO) == 1);
  }
  Flush();
  if (result.exception) WriteError(ExceptionText(*result.exception) + "\n");
  // A fault of the plug-in or a shortage of memory outweighs a raise: the value
  // printed is then not to be relied on.
  if (FailedForMemory(method, result)) {
    WriteError("zrv: " + OutOfMemoryText(method) + "\n");
    return kEnvironmentFailure;
  }
  if (!counted) return kEnvironmentFailure;
  return result.exception ? kRaised : kSuccess;
}

// Reads lines from a file descriptor, LF-terminated, the last one possibly not;
// bytes of any value, NUL included, are kept. It reads what is there rather than
// waiting for a full buffer, so a program that feeds zrv one call at a time gets
// each answer before it writes the next call.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its LF, or nullopt at the end of the input. Throws
  // EnvironmentFailure for a read error.
  std::optional<std::string> Next() {
    std::string line;
    bool taken = false;  // bytes of this line were taken from the buffer
    for (;;) {
      if (pos_ == end_) {
        if (eof_ || !Fill()) {
          if (!taken) return std::nullopt;
          return line;
        }
        continue;
      }
      const char* start = buffer_.data() + pos_;
      const size_t available = end_ - pos_;
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
      if (lf == nullptr) {
        line.append(start, available);
        taken = true;
        pos_ = end_;
        continue;
      }
      const auto length = static_cast<size_t>(lf - start);
      line.append(start, length);
      pos_ += length + 1;
      return line;
    }
  }

 private:
  // Refills the buffer; false at the end of the input.
  bool Fill() {
    for (;;) {
      const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        pos_ = 0;
        end_ = static_cast<size_t>(n);
        return true;
      }
      if (n == 0) {
        eof_ = true;
        return false;
      }
      if (errno != EINTR) {
        throw EnvironmentFailure{std::string("cannot read standard input: ") +
                                 std::strerror(errno)};
      }
    }
  }

  int fd_;
  std::vector<char> buffer_ = std::vector<char>(65536);
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The line a batch prints for a call's value, or an error line when the value
// cannot be formatted (its hex would not fit in memory): that line fails, the
// batch goes on, as for an argument too large for memory.
std::string BatchValueLine(const host::Method& method, const host::Value& value) {
  // A subroutine has no value; its line is empty, so the output stays one line per call.
  if (!method.declaration.result.has_value()) return "\n";
  try {
    return cli::FormatValue(value, StringStyle::kDescribe, false);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  const auto* s = std::get_if<host::StringRef>(&value);
  const size_t length = s != nullptr ? s->bytes().size() : 0;
  return "error: " + method.declaration.name + ": the result (" + std::to_string(length) +
         " bytes) is too large to print: out of memory\n";
}

int RunBatch(const host::Plugin& plugin) {
  // Standard input is the batch itself, so `-` is refused in its calls.
  cli::ArgumentInput input(/*standard_input_available=*/false);
  LineReader reader(STDIN_FILENO);
  size_t line_number = 0;
  bool failed = false;  // a call leaked references
  while (std::optional<std::string> line = reader.Next()) {
    ++line_number;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // An empty line is no call and prints nothing: a batch file may end with a blank
    // line or group its calls with blank lines, and the output still holds exactly
    // one line per call (two after a raise).
    if (line->empty()) continue;
    const std::vector<std::string_view> fields = SplitTabs(*line);
    const std::vector<std::string_view> args(fields.begin() + 1, fields.end());
    std::optional<cli::PreparedCall> call;
    try {
      call = cli::PrepareCall(plugin, fields.front(), args, input);
    } catch (const cli::CallError& e) {
      Write("error: " + OneLine(e.OneLine()) + "\n");
      Flush();
      continue;
    } catch (const std::bad_alloc&) {
      // One line's argument too large for memory (file:/dev/zero): that line fails.
      Write("error: out of memory\n");
      Flush();
      continue;
    }
    std::optional<host::CallResult> result;
    const int64_t before = audit.BeforeCall();
    try {
      result = MakeCall(plugin, *call);
    } catch (const EnvironmentFailure& e) {
      Write("error: " + OneLine(e.message) + "\n");
      Flush();
      continue;
    }
    const host::Method& method = *call->method;
    if (!audit.AfterCall(before, method.declaration.name, result->value,
                         "line " + std::to_string(line_number) + ": ")) {
      failed = true;
    }
    call.reset();  // the arguments, some of which may be large, go before the value is formatted
    if (result->exception) Write("raise " + OneLine(ExceptionText(*result->exception)) + "\n");
    if (FailedForMemory(method, *result)) {
      // Like an argument too large for memory: that line fails, the batch goes on.
      Write("error: " + OutOfMemoryText(method) + "\n");
    } else {
      Write(BatchValueLine(method, result->value));
    }
    // Each answer is flushed as it is made, for a program that reads it before it
    // writes its next call.
    Flush();
  }
  return failed ? kEnvironmentFailure : kSuccess;
}

int Run(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  size_t i = 0;
  std::optional<std::string> plugin_path;
  for (; i < words.size() && words[i].starts_with("-"); ++i) {
    const std::string_view w = words[i];
    if (w == "--help") {
      Write(kUsage);
      Flush();
      return kSuccess;
    }
    if (w == "--version") {
      Write("zrv " ZRV_VERSION "\n");
      Flush();
      return kSuccess;
    }
    if (w == "--plugin" || w.starts_with("--plugin=")) {
      if (w == "--plugin") {
        if (i + 1 == words.size()) return UsageError("--plugin needs a PATH");
        plugin_path = std::string(words[++i]);
      } else {
        plugin_path = std::string(w.substr(std::string_view("--plugin=").size()));
      }
      if (plugin_path->empty()) return UsageError("--plugin needs a PATH");
    } else {
      return UsageError("unknown option " + cli::QuoteForMessage(w));
    }
  }
  if (i == words.size()) return UsageError("no command given");
  const std::string_view command = words[i++];

  if (command == "list" || command == "batch") {
    if (i != words.size()) {
      return UsageError(std::string(command) + " takes no arguments");
    }
    audit.Start();
    const std::unique_ptr<host::Plugin> plugin = LoadPlugin(plugin_path);
    const int status = command == "list" ? RunList(*plugin) : RunBatch(*plugin);
    return audit.AtExit() ? status : kEnvironmentFailure;
  }
  if (command == "call") {
    std::optional<StringStyle> style;
    bool progress = false;
    for (; i < words.size() && words[i].starts_with("--"); ++i) {
      StringStyle s;
      if (words[i] == "--progress") {
        progress = true;
        continue;
      }
      if (words[i] == "--hex") {
        s = StringStyle::kHex;
      } else if (words[i] == "--describe") {
        s = StringStyle::kDescribe;
      } else {
        return UsageError("unknown option " + cli::QuoteForMessage(words[i]) + " for call");
      }
      if (style && *style != s) return UsageError("--hex and --describe exclude each other");
      style = s;
    }
    if (i == words.size()) return UsageError("call needs a function NAME");
    const std::string_view name = words[i++];
    const std::vector<std::string_view> args(words.begin() + static_cast<ptrdiff_t>(i),
                                             words.end());
    audit.Start();
    const std::unique_ptr<host::Plugin> plugin = LoadPlugin(plugin_path);
    const int status = RunCall(*plugin, style.value_or(StringStyle::kBytes), progress, name, args);
    return audit.AtExit() ? status : kEnvironmentFailure;
  }
  return UsageError("unknown command " + cli::QuoteForMessage(command));
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must show up as a failed write that ends the run quietly with a
  // status, not as a signal that kills it.
  signal(SIGPIPE, SIG_IGN);
  // A plug-in that releases a dead string makes the host stop the run: with the
  // host's message and the status of a failed run, not an abort.
  host::Runtime::ExitOnStop(kEnvironmentFailure);
  try {
    return Run(argc, argv);
  } catch (const OutputFailed&) {
    return kEnvironmentFailure;
  } catch (const EnvironmentFailure& e) {
    WriteError("zrv: " + e.message + "\n");
    return kEnvironmentFailure;
  } catch (const std::bad_alloc&) {
    WriteError("zrv: out of memory\n");
    return kEnvironmentFailure;
  } catch (const std::exception& e) {
    // A HostError the steps above did not expect still ends with a message.
    WriteError(std::string("zrv: ") + e.what() + "\n");
    return kEnvironmentFailure;
  }
}
