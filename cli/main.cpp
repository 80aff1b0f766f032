// zrv: calls the functions of the zrv-strings plug-in from the command line, through
// the stand-in host, as a host program would call them. The usage text (in
// doc/zrv.md) is the contract that scripts rely on; keep it and the behaviour stable.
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
#include "batch_lines.h"
#include "calls.h"
#include "help.h"
#include "host.h"
#include "output.h"
#include "streaming.h"

namespace {

using namespace zrv;
using cli::StringStyle;

enum ExitStatus : int {
  kSuccess = 0,
  kEnvironmentFailure = 1,
  kUsageError = 2,
  kRaised = 3,
};

// The plug-in cannot be found or loaded, or input cannot be read.
struct EnvironmentFailure {
  std::string message;
};

// A command line that does not read: the run ends with kUsageError.
struct UsageFailure {
  std::string message;
  std::string try_text = "zrv --help";  // what the user might run to learn more
};

cli::Output output;

void Write(std::string_view text) { output.Write(text); }
void Flush() { output.Flush(); }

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

// The message for a call during which memory ran out, in the host or for the
// plug-in's own buffers (CallResult::out_of_memory). Whatever the function returned
// then may be what it made of an input it could not read (a view that cannot be had
// reads as empty), not its answer, even when it looks like one: the call fails.
std::string OutOfMemoryText(const host::Method& method) {
  return method.declaration.name + ": memory ran out during the call, so its result is no answer";
}

int UsageError(const UsageFailure& failure) {
  WriteError("zrv: " + failure.message + "\nTry '" + failure.try_text + "'.\n");
  return kUsageError;
}

// A call that cannot be made as written, as a usage error: one line, and where to
// read about the function.
UsageFailure CallUsage(const cli::CallError& e) {
  UsageFailure failure{e.what()};
  if (!e.function().empty()) failure.try_text = "zrv help " + e.function();
  return failure;
}

// "CLASS: MESSAGE". A nil message prints as an empty one: the plug-in raises an empty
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
  const char* named = std::getenv("ZRV_PLUGIN");
  const bool from_environment = !given && named != nullptr && *named != '\0';
  if (given || from_environment) {
    // A bare file name would send the loader searching the library path; the PATH
    // given is a file, here as anywhere else on the command line.
    const std::string file = given ? *given : named;
    path = file.find('/') == std::string::npos ? "./" + file : file;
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
      throw EnvironmentFailure{message + "; use --plugin PATH or set ZRV_PLUGIN"};
    }
  }
  try {
    // A copy of the plug-in's own: its file may be replaced while zrv runs (a new
    // build copied over it), which kills a process that maps the file itself.
    return host::Plugin::Load(path, {.private_copy = true});
  } catch (const host::HostError& e) {
    // The loader's message names the file and what is wrong with it.
    throw EnvironmentFailure{std::string(e.what()) + (from_environment ? " (named by ZRV_PLUGIN)" : "")};
  }
}

// zrv's version and the plug-in's, as the library carries it, or why that is unknown;
// then the licence both are under.
int RunVersion(const std::optional<std::string>& plugin_path) {
  std::string plugin_line;
  try {
    const std::unique_ptr<host::Plugin> plugin = LoadPlugin(plugin_path);
    const std::optional<int32_t> interface = plugin->interface_version();
    const std::string where =
        plugin->path() + ", " +
        (interface ? "interface version " + std::to_string(*interface) : "no interface version");
    plugin_line = plugin->version() ? "plug-in " + *plugin->version() + " (" + where + ")"
                                    : "plug-in version unknown (" + where + "): it carries none";
  } catch (const EnvironmentFailure& e) {
    plugin_line = "plug-in version unknown: " + e.message;
  }
  output.Open();
  Write("zrv " ZRV_VERSION "\n" + plugin_line + "\nLicense: MIT\n");
  output.Commit();
  return kSuccess;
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
                               [](std::string_view text) {
                                 output.Open();
                                 Write(text);
                               }};
  std::optional<cli::StreamedCall> streamed =
      cli::StreamCall(plugin, name, args, input, {style, output.terminal(), progress}, hooks);
  std::optional<cli::PreparedCall> call;
  try {
    if (!streamed) call = cli::PrepareCall(plugin, name, args, input);
  } catch (const cli::CallError& e) {
    return UsageError(CallUsage(e));
  }
  const int64_t before = audit.BeforeCall();
  const host::CallResult result = streamed ? std::move(streamed->result) : MakeCall(plugin, *call);
  const host::Method& method = streamed ? *streamed->method : *call->method;
  const bool counted =
      streamed ? streamed->counted : audit.AfterCall(before, method.declaration.name, result.value, "");
  // A value made while memory ran out is no answer, and is not printed as one.
  if (result.out_of_memory) {
    WriteError("zrv: " + OutOfMemoryText(method) + "\n");
    return kEnvironmentFailure;
  }
  output.Open();
  if (method.declaration.result.has_value() && !streamed) WriteValue(result.value, style, output.terminal());
  Flush();
  if (result.exception) WriteError("zrv: " + ExceptionText(*result.exception) + "\n");
  // A fault of the plug-in outweighs a raise: the value printed is then not to be
  // relied on.
  if (!counted) return kEnvironmentFailure;
  return result.exception ? kRaised : kSuccess;
}

// Reads lines from a file descriptor, LF-terminated, the last one possibly not;
// bytes of any value, NUL included, are kept. It reads what is there rather than
// waiting for a full buffer, so a program that feeds zrv one call at a time gets
// each answer before it writes the next call.
class LineReader {
 public:
  // The longest line kept. A line is a call with its arguments written out; data
  // larger than this goes in a file (file:PATH). Without a bound a stream with no
  // line end (/dev/zero) would take all memory.
  static constexpr size_t kMaxLineBytes = size_t{256} << 20;

  struct Line {
    std::string text;  // without its LF
    // The line was longer than kMaxLineBytes, or memory ran out holding it: its
    // bytes were read to its end and dropped, and `text` is empty.
    bool dropped = false;
  };

  explicit LineReader(int fd) : fd_(fd) {}

  // The next line, or nullopt at the end of the input. Throws EnvironmentFailure for
  // a read error.
  std::optional<Line> Next() {
    Line line;
    bool taken = false;  // bytes of this line were read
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
      const size_t length = lf == nullptr ? available : static_cast<size_t>(lf - start);
      taken = true;
      pos_ += lf == nullptr ? length : length + 1;
      if (!line.dropped) Keep(line, std::string_view(start, length));
      if (lf != nullptr) return line;
    }
  }

 private:
  static void Keep(Line& line, std::string_view bytes) {
    if (line.text.size() + bytes.size() > kMaxLineBytes) {
      Drop(line);
      return;
    }
    try {
      line.text.append(bytes);
    } catch (const std::bad_alloc&) {
      Drop(line);
    } catch (const std::length_error&) {
      Drop(line);
    }
  }

  static void Drop(Line& line) {
    line.dropped = true;
    std::string().swap(line.text);  // its memory goes now, not at the line's end
  }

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

// The answer to one line of a batch that holds a call.
std::string AnswerLine(const host::Plugin& plugin, cli::BatchFormat format, size_t number,
                       std::string_view line, cli::ArgumentInput& input, bool& leaked) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  const std::vector<std::string_view> args(fields.begin() + 1, fields.end());
  std::optional<cli::PreparedCall> call;
  try {
    call = cli::PrepareCall(plugin, fields.front(), args, input);
  } catch (const cli::CallError& e) {
    return cli::BatchErrorLine(format, number, e.OneLine());
  } catch (const std::bad_alloc&) {
    // One line's argument too large for memory (file:/dev/zero): that line fails.
    return cli::BatchErrorLine(format, number, "out of memory");
  }
  std::optional<host::CallResult> result;
  const int64_t before = audit.BeforeCall();
  try {
    result = MakeCall(plugin, *call);
  } catch (const EnvironmentFailure& e) {
    return cli::BatchErrorLine(format, number, e.message);
  }
  const host::Method& method = *call->method;
  if (!audit.AfterCall(before, method.declaration.name, result->value,
                       "line " + std::to_string(number) + ": ")) {
    leaked = true;
  }
  call.reset();  // the arguments, some of which may be large, go before the value is formatted
  // Like an argument too large for memory: that line fails, the batch goes on.
  if (result->out_of_memory) return cli::BatchErrorLine(format, number, OutOfMemoryText(method));
  std::optional<host::Value> value;
  if (method.declaration.result.has_value()) value = std::move(result->value);
  try {
    return cli::BatchValueLine(format, number, value, result->exception);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  const auto* s = value ? std::get_if<host::StringRef>(&*value) : nullptr;
  const size_t length = s != nullptr ? s->bytes().size() : 0;
  return cli::BatchErrorLine(format, number,
                             method.declaration.name + ": the result (" + std::to_string(length) +
                                 " bytes) is too large to print: out of memory");
}

int RunBatch(const host::Plugin& plugin, cli::BatchFormat format) {
  // Standard input is the batch itself, so `-` is refused in its calls.
  cli::ArgumentInput input(/*standard_input_available=*/false);
  LineReader reader(STDIN_FILENO);
  size_t number = 0;
  bool leaked = false;
  while (std::optional<LineReader::Line> line = reader.Next()) {
    ++number;
    std::string& text = line->text;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (line->dropped) {
      Write(cli::BatchErrorLine(
          format, number,
          "the line is longer than " + std::to_string(LineReader::kMaxLineBytes >> 20) +
              " MiB or does not fit in memory; pass large data as file:PATH"));
    } else if (text.empty()) {
      Write(cli::BatchBlankLine(format, number));
    } else {
      Write(AnswerLine(plugin, format, number, text, input, leaked));
    }
    // Each answer is flushed as it is made, for a program that reads it before it
    // writes its next call.
    Flush();
  }
  return leaked ? kEnvironmentFailure : kSuccess;
}

// Reads the value of an option that takes one: "--plugin PATH", "--plugin=PATH",
// "-o FILE", "-oFILE". `words[i]` is the option; advances `i` past what it used.
// Nullopt when `words[i]` is not the option `long_name` (or `short_name`).
std::optional<std::string> OptionValue(const std::vector<std::string_view>& words, size_t& i,
                                       std::string_view long_name, std::string_view short_name = {}) {
  const std::string_view w = words[i];
  std::optional<std::string> value;
  if (w == long_name || (!short_name.empty() && w == short_name)) {
    if (i + 1 == words.size()) throw UsageFailure{std::string(w) + " needs a value"};
    value = std::string(words[++i]);
  } else if (w.starts_with(long_name) && w.size() > long_name.size() && w[long_name.size()] == '=') {
    value = std::string(w.substr(long_name.size() + 1));
  } else if (!short_name.empty() && w.starts_with(short_name) && w.size() > short_name.size()) {
    value = std::string(w.substr(short_name.size()));
  } else {
    return std::nullopt;
  }
  if (value->empty()) throw UsageFailure{std::string(long_name) + " needs a value"};
  return value;
}

// Whether `w` is an option word: it starts with "-" and is more than "-", which is
// standard input.
bool IsOption(std::string_view w) { return w.size() > 1 && w.front() == '-'; }

int Run(int argc, char** argv) {
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  size_t i = 0;
  std::optional<std::string> plugin_path;
  bool version = false;
  // The options before the command, then the command's own; "--" ends either.
  const auto output_option = [&]() {
    if (std::optional<std::string> path = OptionValue(words, i, "--output", "-o")) {
      output.SetPath(std::move(*path));
      return true;
    }
    return false;
  };
  for (; i < words.size() && IsOption(words[i]); ++i) {
    const std::string_view w = words[i];
    if (w == "--") {
      ++i;
      break;
    }
    if (w == "-h" || w == "--help") {
      output.Open();
      Write(cli::Reference::Embedded().usage());
      output.Commit();
      return kSuccess;
    }
    if (w == "--version") {
      version = true;  // after the other options, which may name the plug-in
      continue;
    }
    if (std::optional<std::string> path = OptionValue(words, i, "--plugin")) {
      plugin_path = std::move(path);
    } else if (!output_option()) {
      throw UsageFailure{"unknown option " + cli::QuoteForMessage(w)};
    }
  }
  if (version) return RunVersion(plugin_path);
  if (i == words.size()) throw UsageFailure{"no command given"};
  const std::string_view command = words[i++];

  if (command == "list" || command == "batch") {
    cli::BatchFormat format = cli::BatchFormat::kPlain;
    for (; i < words.size() && IsOption(words[i]); ++i) {
      if (words[i] == "--") {
        ++i;
        break;
      }
      if (command == "batch" && words[i] == "--json") {
        format = cli::BatchFormat::kJson;
      } else if (!output_option()) {
        throw UsageFailure{"unknown option " + cli::QuoteForMessage(words[i]) + " for " +
                           std::string(command)};
      }
    }
    if (i != words.size()) throw UsageFailure{std::string(command) + " takes no arguments"};
    audit.Start();
    const std::unique_ptr<host::Plugin> plugin = LoadPlugin(plugin_path);
    output.Open();
    const int status = command == "list" ? RunList(*plugin) : RunBatch(*plugin, format);
    // Every line of a batch stands on its own, error lines included: its output is
    // kept whatever the status.
    output.Commit();
    return audit.AtExit() ? status : kEnvironmentFailure;
  }
  if (command == "help") {
    if (words.size() - i > 1) throw UsageFailure{"help takes one NAME at most"};
    const cli::Reference& reference = cli::Reference::Embedded();
    const cli::FunctionEntry* entry = i < words.size() ? reference.Find(words[i]) : nullptr;
    if (i < words.size() && entry == nullptr) {
      throw UsageFailure{cli::UnknownFunctionMessage(words[i], reference.Names())};
    }
    output.Open();
    Write(entry != nullptr ? cli::FunctionText(*entry) : cli::FunctionList(reference));
    output.Commit();
    return kSuccess;
  }
  if (command == "call") {
    std::optional<StringStyle> style;
    bool progress = false;
    for (; i < words.size() && IsOption(words[i]); ++i) {
      if (words[i] == "--") {
        ++i;
        break;
      }
      StringStyle s;
      if (words[i] == "--progress") {
        progress = true;
        continue;
      }
      if (words[i] == "--hex") {
        s = StringStyle::kHex;
      } else if (words[i] == "--describe") {
        s = StringStyle::kDescribe;
      } else if (output_option()) {
        continue;
      } else {
        throw UsageFailure{"unknown option " + cli::QuoteForMessage(words[i]) + " for call"};
      }
      if (style && *style != s) throw UsageFailure{"--hex and --describe exclude each other"};
      style = s;
    }
    if (i == words.size()) throw UsageFailure{"call needs a function NAME"};
    const std::string_view name = words[i++];
    const std::vector<std::string_view> args(words.begin() + static_cast<ptrdiff_t>(i),
                                             words.end());
    audit.Start();
    const std::unique_ptr<host::Plugin> plugin = LoadPlugin(plugin_path);
    const int status = RunCall(*plugin, style.value_or(StringStyle::kBytes), progress, name, args);
    // A call that gave no trustworthy answer leaves an -o file as it was.
    if (status == kSuccess || status == kRaised) output.Commit();
    return audit.AtExit() ? status : kEnvironmentFailure;
  }
  throw UsageFailure{"unknown command " + cli::QuoteForMessage(command)};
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
  } catch (const UsageFailure& e) {
    return UsageError(e);
  } catch (const cli::OutputFailed& e) {
    // The reader of a pipe that has gone wants no more, and no message either.
    if (e.error != EPIPE) {
      WriteError("zrv: write error: " + (e.where.empty() ? "" : cli::QuoteForMessage(e.where) + ": ") +
                 std::strerror(e.error) + "\n");
    }
    return kEnvironmentFailure;
  } catch (const cli::OutputUnavailable& e) {
    WriteError("zrv: " + e.message + "\n");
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
