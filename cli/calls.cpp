#include "calls.h"

#include <algorithm>
#include <set>

#include "help.h"

namespace zrv::cli {
namespace {

std::vector<std::string> DeclarationTexts(const std::vector<const host::Method*>& overloads) {
  std::vector<std::string> out;
  out.reserve(overloads.size());
  for (const host::Method* m : overloads) out.push_back(m->declaration_text);
  return out;
}

// Only the unbroken run of defaults at the end is optional: (a, b = 1, c) still requires 3, while
// (a, b = 1) requires 1.
size_t RequiredCount(const host::Declaration& d) {
  size_t required = d.parameters.size();
  while (required > 0 && d.parameters[required - 1].default_text.has_value()) --required;
  return required;
}

}  // namespace

std::string CallError::OneLine() const {
  std::string out = what();
  for (size_t i = 0; i < declarations_.size(); ++i) {
    out += i == 0 ? ": " : "; ";
    out += declarations_[i];
  }
  return out;
}

std::string AcceptedCounts(const std::vector<const host::Method*>& overloads) {
  // The set merges counts that overloads share and keeps them ascending, so {1, 2, 4} reads "1, 2
  // or 4 arguments".
  std::set<size_t> counts;
  for (const host::Method* m : overloads) {
    for (size_t n = RequiredCount(m->declaration); n <= m->declaration.parameters.size(); ++n) {
      counts.insert(n);
    }
  }
  if (counts.empty() || (counts.size() == 1 && *counts.begin() == 0)) return "no arguments";
  std::string out;
  size_t i = 0;
  for (size_t n : counts) {
    if (i > 0) out += i + 1 == counts.size() ? " or " : ", ";
    out += std::to_string(n);
    ++i;
  }
  out += counts.size() == 1 && *counts.begin() == 1 ? " argument" : " arguments";
  return out;
}

PreparedCall PrepareCall(const host::Plugin& plugin, std::string_view name,
                         const std::vector<std::string_view>& args, ArgumentInput& input) {
  const std::vector<const host::Method*> overloads = plugin.Overloads(name);
  if (overloads.empty()) {
    std::vector<std::string> names;
    for (const host::Method& m : plugin.methods()) {
      if (std::find(names.begin(), names.end(), m.declaration.name) == names.end()) {
        names.push_back(m.declaration.name);
      }
    }
    throw CallError(UnknownFunctionMessage(name, names), {});
  }
  // Messages use the name as registered, whatever case it was typed in.
  const std::string& registered = overloads.front()->declaration.name;
  const host::Method* method = nullptr;
  try {
    method = &plugin.Resolve(name, args.size());
  } catch (const host::HostError&) {
    throw CallError(
        registered + " takes " + AcceptedCounts(overloads) + ", not " + std::to_string(args.size()),
        DeclarationTexts(overloads), registered);
  }
  PreparedCall call{method, {}};
  call.args.reserve(args.size());
  const std::vector<host::Parameter>& parameters = method->declaration.parameters;
  for (size_t i = 0; i < args.size(); ++i) {
    const host::Parameter& p = parameters[i];
    try {
      call.args.push_back(ParseValue(p.type, args[i], input));
    } catch (const ArgumentError& e) {
      throw CallError(registered + ": argument " + std::to_string(i + 1) + " (" + p.name + " as " +
                          std::string(host::TypeName(p.type)) + "): " + e.what(),
                      DeclarationTexts(overloads), registered);
    }
  }
  return call;
}

std::vector<std::string> PluginCandidates(const std::string& exe_dir) {
  const std::string file(kPluginFileName);
  std::vector<std::string> out = {exe_dir + "/" + file, exe_dir + "/../lib/" + file};
#ifdef ZRV_PLUGIN_DIR_FROM_BINDIR
  out.push_back(exe_dir + "/" + ZRV_PLUGIN_DIR_FROM_BINDIR + "/" + file);
#endif
  return out;
}

}  // namespace zrv::cli
