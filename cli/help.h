// zrv's help: the usage text and the reference of every function, read from one
// Markdown source (doc/zrv.md, carried inside zrv) and written out as plain text
// for the terminal, as a man page and as the Markdown the README holds; and the
// nearest-name suggestions for a name that is not there.
//
// The source holds a "## Usage" section with one code block, the text that
// `zrv --help` prints, and a "## Functions" section: general rules, then one entry
// per function name, in table order:
//
//   ### EncodingToHexZRV
//
//   Bytes as upper-case hex, two digits a byte.      (the one-line summary)
//
//   ```
//   EncodingToHexZRV(s as string) as string          (every declaration of the name)
//   ```
//
//   Paragraphs, "- " lists and code blocks ...
//
//   Examples:
//
//   - `EncodingToHexZRV Hi!` → `486921`
//
// Code spans are the only inline markup (and ** for a warning); an example is a
// list item after the "Examples" line, the words after `zrv call` and exactly what
// zrv prints, less the newline that ends --hex, --describe and non-string output.
#ifndef ZRV_CLI_HELP_H_
#define ZRV_CLI_HELP_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::cli {

struct Example {
  std::string args;    // the words after `zrv call`, quoted as for a POSIX shell
  std::string output;  // what zrv prints
};

// One function name's reference.
struct FunctionEntry {
  std::string name;
  std::string summary;
  std::vector<std::string> declarations;
  std::vector<std::string> body;  // the Markdown lines after the declarations
  std::vector<Example> examples;
};

// The source does not have the shape above; the message names the line.
class ReferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parsed source.
class Reference {
 public:
  // Parse()
  //
  // Reads a source of the shape above. Throws ReferenceError for a malformed one.
  static Reference Parse(std::string_view source);

  // The reference zrv carries, parsed on first use.
  static const Reference& Embedded();

  // What `zrv --help` prints, ending with a newline.
  const std::string& usage() const { return usage_; }
  // The "## Functions" section's general rules, Markdown lines.
  const std::vector<std::string>& rules() const { return rules_; }
  const std::vector<FunctionEntry>& functions() const { return functions_; }
  // The lines of the "## Functions" section after its heading, as the README holds
  // them, ending with a newline.
  const std::string& functions_markdown() const { return functions_markdown_; }

  // The entry of `name` in any case, or nullptr.
  const FunctionEntry* Find(std::string_view name) const;
  // The function names, in table order.
  std::vector<std::string> Names() const;

 private:
  std::string usage_;
  std::vector<std::string> rules_;
  std::vector<FunctionEntry> functions_;
  std::string functions_markdown_;
};

// FunctionList()
//
// What `zrv help` prints: one line per function name, in table order, the name in
// a column as wide as the longest and its summary.
std::string FunctionList(const Reference& reference);

// FunctionText()
//
// What `zrv help NAME` prints: the entry as plain text for a terminal of 80
// columns, its examples as the command and what it prints.
std::string FunctionText(const FunctionEntry& entry);

// ManPage()
//
// zrv(1) in the man macros: the usage text, the general rules and every entry.
// Characters beyond ASCII are written as groff's \[uXXXX] escapes, so the page
// reads the same whatever the input encoding groff assumes.
std::string ManPage(const Reference& reference, std::string_view version);

// ReplaceReadmeReference()
//
// `readme` with the text between its reference markers replaced by the
// reference's functions_markdown(). Throws ReferenceError when the markers are
// missing or out of order.
std::string ReplaceReadmeReference(std::string_view readme, const Reference& reference);

// The text between the README's reference markers; throws ReferenceError as above.
std::string ReadmeReference(std::string_view readme);

// NearestNames()
//
// Up to `limit` of `names` that `typed` was most likely meant to be, best first,
// compared in any case: the names fewest edits away (a quarter of the typed length
// at most, and at least one; a name also counts without its "ZRV" ending), or when
// there are none, the names that begin with `typed` and then those that hold it
// (for a `typed` of 3 characters or more). Ties keep the order of `names`.
std::vector<std::string> NearestNames(std::string_view typed, const std::vector<std::string>& names,
                                      size_t limit = 3);

// "A", "A or B", "A, B or C"; empty for no names.
std::string OrList(const std::vector<std::string>& names);

// UnknownFunctionMessage()
//
// `no function named "X"; did you mean A, B or C?`, or with nothing near
// `no function named "X" (zrv list shows them all)`.
std::string UnknownFunctionMessage(std::string_view typed, const std::vector<std::string>& names);

}  // namespace zrv::cli

#endif  // ZRV_CLI_HELP_H_
