// Calls on a file or on standard input made piece by piece, in constant memory.
//
// Some functions give, for a text cut in two at the right place, the concatenation
// of what they give for the two pieces: hex encoding and decoding, URL encoding and
// decoding, the bitwise operations (the data cut at multiples of the key's period),
// HTML encoding and decoding, the hex dump (cut after whole lines). When such a function's first argument is a `file:`,
// `-`, `ENC+file:` or `ENC+-` argument, zrv reads it a piece at a time, calls the
// function once per piece and writes each piece's result as it comes: memory stays
// bounded whatever the input's size, inputs longer than a host string can be work,
// and the output is byte for byte that of one call on the whole input.
//
// Where each function may be cut:
//   EncodingToHexZRV, EncodingToURLZRV   anywhere
//   DecodingFromHexZRV                    at an even offset
//   DecodingFromURLZRV                    where the decoder's walk stands, never
//                                         inside a "%" and its two digits
//   StringANDZRV, StringORZRV,            at a multiple of the key's length (an
//   StringXORZRV                          empty key counts as one byte)
//   StringXOR2ZRV                         at a multiple of lcm(key length, 256)
//   EncodingToHTMLZRV,                    between characters of the text in its
//   DecodingFromHTMLZRV                   encoding (UTF-8 never inside a sequence
//                                         or a maximal ill-formed part, UTF-16 never
//                                         inside a surrogate pair); the decoder also
//                                         never where a reference could reach
//                                         across the cut or where the cut would part
//                                         a surrogate pair it writes.
//   HexstringZRV                          after whole lines of the dump, when the
//                                         input's size is known (a regular file)
// Every piece after the first of the HTML functions is called with an "a" in front,
// whose "a" is dropped from the result: a byte-order mark there is then a character
// inside the text, as it is in the whole, not one that starts it.
//
// Piece sizes keep each call's input and result within a core's cache. The environment variable
// ZRV_STREAM_PIECE_BYTES sets another size, for tests that want many pieces of a
// small input; it is a testing knob, not a setting to tune.
#ifndef ZRV_CLI_STREAMING_H_
#define ZRV_CLI_STREAMING_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "calls.h"
#include "host.h"

namespace zrv::cli {

// How the caller wants a streamed call made and shown.
struct StreamSettings {
  StringStyle style = StringStyle::kBytes;
  bool terminal = false;  // standard output is a terminal: a newline ends the bytes
  bool progress = false;  // show progress on standard error, when that is a terminal
};

// What the caller does for each piece.
struct StreamHooks {
  // Makes one call and checks the host's references around it; sets `*counted` to
  // whether the count came back right.
  std::function<host::CallResult(const PreparedCall& call, bool* counted)> call;
  // Writes output (standard output or -o FILE); may throw to end the run.
  std::function<void(std::string_view)> write;
};

// The outcome of a streamed call, with everything written.
struct StreamedCall {
  const host::Method* method = nullptr;
  // No value (a nil string: the output has been written) and the call's raise and
  // memory failure, if any piece had one. A raise ends the stream after that piece.
  host::CallResult result;
  bool counted = true;  // every piece left the reference count right
};

// Reading the input failed after output had been written.
class StreamReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// StreamCall()
//
// Makes the call `name` `args` piece by piece when its function and first
// argument allow it, writing the output through `hooks.write`. nullopt when they
// do not (another function, another form of argument, standard input read by
// another argument too, an argument that does not read, a key whose period passes
// 1 MiB, a file that cannot be opened or read): the caller then makes the call
// whole, which reports any error as usual; nothing has been read from standard
// input then. Where no place to cut turns up near a piece's end (a long run of
// "&" for the HTML decoder, say), the piece grows until one does or the input
// ends. Throws StreamReadError when the input fails to read part way.
std::optional<StreamedCall> StreamCall(const host::Plugin& plugin, std::string_view name,
                                       const std::vector<std::string_view>& args,
                                       ArgumentInput& input, const StreamSettings& settings,
                                       const StreamHooks& hooks);

// The piece size StreamCall uses for the function `name`, or that
// ZRV_STREAM_PIECE_BYTES sets.
size_t StreamPieceBytes(std::string_view name);

}  // namespace zrv::cli

#endif  // ZRV_CLI_STREAMING_H_
