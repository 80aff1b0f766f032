// Every registered row, called through the host with the edges of each parameter's
// type: nil, empty and non-ASCII strings, the ends of the integer range, signed
// zeros, infinities and NaN, both booleans. Whatever a row makes of them, it must
// not crash, must leave the host's references as they were plus its result, and
// must answer with a value of the type its declaration names. The rows come from
// the loaded plug-in, so rows registered later are covered as they arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "golden_table.h"
#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Type;
using host::Value;

// Row numbers (in the complete table) whose functions may raise: the two similarity
// measures raise this exception when their working memory cannot be had.
constexpr int kMayRaiseRows[] = {1, 2};
constexpr std::string_view kMayRaiseClass = "OutOfMemoryException";

int TableRowOf(const host::Method& method) {
  for (const GoldenRow& row : kGoldenTable) {
    if (row.declaration == method.declaration_text) return row.row;
  }
  return 0;
}

std::vector<Value> Edges(Type type) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (type) {
    case Type::kString:
      return {Nil(), Text(""), Text("text"), Encoded("Gr\u00fc\u00dfe \u03b1\u03b2 \U0001F600", EncodingUTF16)};
    case Type::kInteger:
      return {int32_t{0}, int32_t{1}, int32_t{-1}, std::numeric_limits<int32_t>::max(),
              std::numeric_limits<int32_t>::min()};
    case Type::kDouble:
      return {0.0, -0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), kInf, -kInf};
    case Type::kBoolean:
      return {false, true};
  }
  return {};
}

// The value a parameter holds while another one is varied.
Value Ordinary(Type type) {
  switch (type) {
    case Type::kString: return Text("text");
    case Type::kInteger: return int32_t{2};
    case Type::kDouble: return 1.5;
    case Type::kBoolean: return false;
  }
  return int32_t{0};
}

std::string Shown(const Value& v) {
  std::ostringstream out;
  if (const auto* s = std::get_if<host::StringRef>(&v)) {
    out << Describe(*s);
  } else if (const auto* i = std::get_if<int32_t>(&v)) {
    out << *i;
  } else if (const auto* d = std::get_if<double>(&v)) {
    out << *d;
  } else {
    out << (std::get<bool>(v) ? "true" : "false");
  }
  return out.str();
}

// Arguments that ask a row for more than a reasonable call should take.
void Tame(int row, const host::Method& method, std::vector<Value>& args) {
  // A random string as long as the integer range allows is a valid request, but
  // not one for a test (2 GiB from the generator, and the host's copy): the random
  // rows' largest length is tried at 4096.
  if (row != 5 && row != 57) return;
  const auto& parameters = method.declaration.parameters;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const bool length = parameters[i].name == "Length" || parameters[i].name == "length";
    if (length && std::get<int32_t>(args[i]) == std::numeric_limits<int32_t>::max()) {
      args[i] = int32_t{4096};
    }
  }
}

// One argument list per edge of each parameter, the others ordinary, and one with
// every string nil.
std::vector<std::vector<Value>> ArgumentLists(int row, const host::Method& method) {
  const auto& parameters = method.declaration.parameters;
  std::vector<Value> ordinary;
  for (const host::Parameter& p : parameters) ordinary.push_back(Ordinary(p.type));
  std::vector<std::vector<Value>> lists;
  std::vector<Value> all_nil = ordinary;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i].type == Type::kString) all_nil[i] = Nil();
  }
  lists.push_back(all_nil);
  for (size_t i = 0; i < parameters.size(); ++i) {
    for (Value& edge : Edges(parameters[i].type)) {
      std::vector<Value> args = ordinary;
      args[i] = std::move(edge);
      Tame(row, method, args);
      lists.push_back(std::move(args));
    }
  }
  return lists;
}

TEST(EveryRowTest, EdgeArgumentsGiveDeclaredResultsAndLeakNothing) {
  // A copy of its own: the calls change settings that rows keep between calls.
  const std::unique_ptr<host::Plugin> plugin =
      host::Plugin::Load(PluginPath(), host::Plugin::Options{.private_copy = true});
  ASSERT_FALSE(plugin->methods().empty());
  for (const host::Method& method : plugin->methods()) {
    const int row = TableRowOf(method);
    ASSERT_NE(row, 0) << "not a row of the table: " << method.declaration_text;
    ASSERT_TRUE(method.declaration.result.has_value()) << method.declaration_text;
    const Type declared = *method.declaration.result;
    bool may_raise = false;
    for (int r : kMayRaiseRows) may_raise = may_raise || r == row;

    for (const std::vector<Value>& args : ArgumentLists(row, method)) {
      std::string call = method.declaration.name + "(";
      for (size_t i = 0; i < args.size(); ++i) call += (i > 0 ? ", " : "") + Shown(args[i]);
      call += ")";
      SCOPED_TRACE("row " + std::to_string(row) + ": " + call);

      const int64_t before = host::Runtime::LiveReferences();
      host::CallResult result = plugin->Call(method, args);
      const auto* s = std::get_if<host::StringRef>(&result.value);
      const int64_t returned = (s != nullptr && !s->is_nil()) ? 1 : 0;
      EXPECT_EQ(host::Runtime::LiveReferences(), before + returned) << "a leak or a double release";
      EXPECT_EQ(host::TypeOf(result.value), declared) << "a result of another type than declared";
      if (result.exception.has_value()) {
        EXPECT_TRUE(may_raise && result.exception->class_name == kMayRaiseClass)
            << "raised " << result.exception->class_name;
      }
    }
  }
}

// The strings and integers a careless host program passes, in every combination over
// a row's parameters, so that edges meet each other (a negative length with a nil
// text, the largest count with an empty one).
TEST(EveryRowTest, NilEmptyAndIntegerEdgesInEveryCombination) {
  const std::unique_ptr<host::Plugin> plugin =
      host::Plugin::Load(PluginPath(), host::Plugin::Options{.private_copy = true});
  for (const host::Method& method : plugin->methods()) {
    const int row = TableRowOf(method);
    const auto& parameters = method.declaration.parameters;
    std::vector<std::vector<Value>> choices;
    for (const host::Parameter& p : parameters) {
      switch (p.type) {
        case Type::kString: choices.push_back({Nil(), Raw(""), Text("")}); break;
        case Type::kDouble: choices.push_back({0.0, -1.0}); break;
        default: choices.push_back(Edges(p.type)); break;
      }
    }
    bool may_raise = false;
    for (int r : kMayRaiseRows) may_raise = may_raise || r == row;
    // An odometer over the choices of every parameter.
    std::vector<size_t> pick(parameters.size(), 0);
    while (true) {
      std::vector<Value> args;
      for (size_t i = 0; i < parameters.size(); ++i) args.push_back(choices[i][pick[i]]);
      Tame(row, method, args);
      std::string call = method.declaration.name + "(";
      for (size_t i = 0; i < args.size(); ++i) call += (i > 0 ? ", " : "") + Shown(args[i]);
      SCOPED_TRACE("row " + std::to_string(row) + ": " + call + ")");

      const host::CallResult result = CheckedCall(*plugin, method.declaration.name, args);
      EXPECT_EQ(host::TypeOf(result.value), *method.declaration.result);
      if (result.exception.has_value()) {
        EXPECT_TRUE(may_raise && result.exception->class_name == kMayRaiseClass)
            << "raised " << result.exception->class_name;
      }

      size_t i = 0;
      while (i < pick.size() && ++pick[i] == choices[i].size()) pick[i++] = 0;
      if (i == pick.size()) break;
    }
  }
}

// Every string result is made by the host's "REALBuildString" or "REALConvertString".
// With both failing, no row may report a string as made: each gives nil, and
// nothing it took on the way is left behind.
TEST(EveryRowTest, RowsGiveNilWhenTheHostCannotMakeStrings) {
  const std::unique_ptr<host::Plugin> plugin =
      host::Plugin::Load(PluginPath(), host::Plugin::Options{.private_copy = true});
  host::ScopedRuntimeSwitches switches;
  host::Runtime::FailEntry("REALBuildString");
  host::Runtime::FailEntry("REALConvertString");
  for (const host::Method& method : plugin->methods()) {
    const int row = TableRowOf(method);
    std::vector<Value> args;
    for (const host::Parameter& p : method.declaration.parameters) args.push_back(Ordinary(p.type));
    SCOPED_TRACE("row " + std::to_string(row) + ": " + method.declaration_text);
    const int64_t before = host::Runtime::LiveReferences();
    host::CallResult result = plugin->Call(method, args);
    EXPECT_EQ(host::Runtime::LiveReferences(), before) << "a leak, a double release or a result";
    if (const auto* s = std::get_if<host::StringRef>(&result.value)) {
      EXPECT_TRUE(s->is_nil()) << "a string reported as made";
    }
  }
}

}  // namespace
}  // namespace zrv::testing
