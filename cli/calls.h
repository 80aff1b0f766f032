// Turning a function name and argument texts into a call of the loaded plug-in, and
// finding the plug-in that zrv loads.
//
// The overload is the one the host would call for that many arguments
// (`Plugin::Resolve`); each argument text is then read as its parameter's type, in
// the forms of arguments.h, and the host fills in the defaults. Whatever stops a
// call before it is made is a CallError: a headline naming the function and what is
// wrong ("EncodingToURLZRV takes 1 or 2 arguments, not 3"), with the declarations
// registered under that name for a batch's error line, where no help is at hand.
#ifndef ZRV_CLI_CALLS_H_
#define ZRV_CLI_CALLS_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "host.h"

namespace zrv::cli {

// A call that cannot be made as written: a usage error.
class CallError : public std::runtime_error {
 public:
  // `function` is the registered name the call was meant for, or empty when the
  // name itself is unknown.
  CallError(const std::string& headline, std::vector<std::string> declarations,
            std::string function = {})
      : std::runtime_error(headline),
        declarations_(std::move(declarations)),
        function_(std::move(function)) {}

  const std::vector<std::string>& declarations() const { return declarations_; }
  const std::string& function() const { return function_; }

  // "HEADLINE: DECLARATION; DECLARATION", one line without a newline.
  std::string OneLine() const;

 private:
  std::vector<std::string> declarations_;
  std::string function_;
};

// A resolved call, ready for `Plugin::Call`.
struct PreparedCall {
  const host::Method* method;
  std::vector<host::Value> args;
};

// PrepareCall()
//
// Resolves `name` (case-insensitive) for `args.size()` arguments as the host does and
// reads each argument as its parameter's type. Throws CallError for an unknown name,
// a count no overload takes, or an argument that cannot be read.
PreparedCall PrepareCall(const host::Plugin& plugin, std::string_view name,
                         const std::vector<std::string_view>& args, ArgumentInput& input);

// AcceptedCounts()
//
// The argument counts the overloads take, counting those their defaults allow, as a
// phrase: "no arguments", "1 argument", "1 or 2 arguments", "2, 3, 4, 5 or 6 arguments".
std::string AcceptedCounts(const std::vector<const host::Method*>& overloads);

// PluginCandidates()
//
// Where zrv looks for the plug-in when no --plugin is given, in order, for an
// executable in `exe_dir`: beside it (the build tree), then ../lib (a tree copied by
// hand), then the plug-in's own folder of an installed tree, relative to the binary
// folder (../lib/zrvstrings, ../lib/x86_64-linux-gnu/zrvstrings under /usr).
std::vector<std::string> PluginCandidates(const std::string& exe_dir);

// The file name of the plug-in.
inline constexpr std::string_view kPluginFileName = "libzrvstrings.so";

}  // namespace zrv::cli

#endif  // ZRV_CLI_CALLS_H_
