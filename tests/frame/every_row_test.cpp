// Every registered row, called through the host with the arguments a careless host
// program passes: nil and empty strings and the integer edges, in every combination
// over the row's parameters. No call may crash, raise, leak or drop a reference too
// many, and each result must be of the kind its declaration names.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

std::vector<host::Value> EdgeValues(host::Type type) {
  switch (type) {
    case host::Type::kString:
      return {Nil(), Raw(""), Text("")};
    case host::Type::kInteger:
      return {int32_t{0}, int32_t{1}, int32_t{-1}, int32_t{INT32_MAX}, int32_t{INT32_MIN}};
    case host::Type::kDouble:
      return {0.0, -1.0};
    case host::Type::kBoolean:
      return {false, true};
  }
  return {};
}

std::string Show(const host::Value& v) {
  if (const auto* s = std::get_if<host::StringRef>(&v)) return Describe(*s);
  if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return std::get<bool>(v) ? "true" : "false";
}

TEST(EveryRowTest, NilEmptyAndIntegerEdges) {
  const host::Plugin& plugin = SharedPlugin();
  ASSERT_FALSE(plugin.methods().empty());
  for (const host::Method& method : plugin.methods()) {
    const std::vector<host::Parameter>& parameters = method.declaration.parameters;
    std::vector<std::vector<host::Value>> choices;
    for (const host::Parameter& p : parameters) choices.push_back(EdgeValues(p.type));
    // An odometer over the choices of every parameter.
    std::vector<size_t> pick(parameters.size(), 0);
    while (true) {
      std::vector<host::Value> args;
      std::string shown;
      for (size_t i = 0; i < parameters.size(); ++i) {
        args.push_back(choices[i][pick[i]]);
        shown += (i > 0 ? ", " : "") + Show(args.back());
      }
      const host::CallResult r = CheckedCall(plugin, method.declaration.name, args);
      const std::string where = method.declaration_text + " with (" + shown + ")";
      EXPECT_FALSE(r.exception.has_value()) << where << " raised " << r.exception->class_name;
      ASSERT_TRUE(method.declaration.result.has_value()) << method.declaration_text;
      EXPECT_EQ(host::TypeOf(r.value), *method.declaration.result) << where;

      size_t i = 0;
      while (i < pick.size() && ++pick[i] == choices[i].size()) pick[i++] = 0;
      if (i == pick.size()) break;
    }
  }
}

}  // namespace
}  // namespace zrv::testing
