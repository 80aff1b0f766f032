// zrv's calls on files and standard input made piece by piece, run as a subprocess:
// the output must be byte for byte what one call on the whole input gives. The
// whole call is made by `zrv batch`, which reads every argument whole; the pieces
// are forced small with ZRV_STREAM_PIECE_BYTES so that short inputs are cut at every
// kind of place (inside a UTF-8 sequence, a surrogate pair, a reference, a "%xx",
// before a byte-order mark, off a key's period).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "address_sanitizer.h"
#include "child_process.h"
#include "scratch_directory.h"

namespace {

using namespace std::string_literals;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteWhole(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ZrvStreamingTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs zrv with `args`, standard input read from the file `stdin_path`,
  // ZRV_STREAM_PIECE_BYTES set to `piece_bytes` when given, and its address space
  // limited to `address_space` bytes when given.
  Outcome Zrv(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
              std::optional<size_t> piece_bytes = std::nullopt,
              std::optional<size_t> address_space = std::nullopt) {
    std::vector<std::string> argv = {ZRV_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    zrv::testing::ChildOptions options;
    options.stdin_path = stdin_path;
    options.environment.emplace_back(
        "ZRV_STREAM_PIECE_BYTES", piece_bytes ? std::optional(std::to_string(*piece_bytes)) : std::nullopt);
    options.address_space = address_space;
    const zrv::testing::ChildOutcome child =
        zrv::testing::RunChild(zrv::testing::BuiltProgram(argv), dir_.path(), options);
    return Outcome{child.out, child.err, child.status};
  }

  const zrv::testing::ScratchDirectory dir_{"zrv-streaming-test"};
};

// A function, its arguments after the first, and the inputs it is streamed on, each
// with the ENC it is tagged with ("" for raw bytes).
struct StreamCase {
  std::string name;
  std::vector<std::string> more_args;
  std::string encoding;  // "", "utf8", "utf16", ...
  std::string input;
};

std::string U16(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::string U32(std::u32string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 4);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string Repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::vector<StreamCase> Cases() {
  const std::string utf8_text =
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 <a href='x'>&\"</a> \xEF\xBB\xBF mid-BOM \xC2\xA0";
  // Ill-formed UTF-8: a cut sequence, stray continuation bytes, a lead with no
  // continuation, an overlong form, an encoded surrogate.
  const std::string bad_utf8 = "a\xE2\x82" "A\x80\x80\x80\x80" "b\xF0\x9F\x98" "c\xC0\xAF" "d\xED\xA0\x80" "e\xFF";
  const std::string bom_utf8 = "\xEF\xBB\xBF" "ab\xEF\xBB\xBF\xEF\xBB\xBF" "c\xEF\xBF\xBE" "d";
  const std::string html_refs =
      "&amp;&eacute;&#233;&#xE9;&#55357;&#56832;&#xD83D;&#xDE00;x&#55357;y&amp &&;&&amp;"
      "&#65ab;&abcdefghij;&thetasym;&#0;&#-65;&#6-5;&#;&#x;&AMP;&am;&lt;&gt;&quot;&apos;&#39;&amp";
  const std::string url_text = "%41%62%%41%4z%z4+a+b%C3%A9%2" "0%%%%%%%%%%%" "x%4";
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  const std::string random = RandomBytes(1500, 7);

  std::vector<StreamCase> cases = {
      {"EncodingToHexZRV", {}, "", all_bytes},
      {"EncodingToHexZRV", {}, "utf16", U16(u"h\xE9llo")},
      {"DecodingFromHexZRV", {}, "", "41 42\t4a4B4G1G-1xyz414"},
      {"DecodingFromHexZRV", {}, "", "00FF5A7"},
      {"DecodingFromHexZRV", {}, "utf8", "C3A9E282AC"},
      {"EncodingToURLZRV", {}, "", all_bytes},
      {"EncodingToURLZRV", {"1"}, "utf8", "a b+c a b+c"},
      {"EncodingToURLZRV", {"2"}, "", "a b+c"},
      {"EncodingToURLZRV", {"-1"}, "", "a b+c"},
      {"DecodingFromURLZRV", {}, "", url_text},
      {"DecodingFromURLZRV", {"1"}, "", url_text},
      {"DecodingFromURLZRV", {"3"}, "utf16", url_text},
      {"DecodingFromURLZRV", {}, "", "%"},
      {"DecodingFromURLZRV", {}, "", "ab%"},
      {"DecodingFromURLZRV", {}, "", Repeat("%", 40)},
      {"EncodingToHTMLZRV", {}, "utf8", utf8_text},
      {"EncodingToHTMLZRV", {}, "utf8", bad_utf8},
      {"EncodingToHTMLZRV", {}, "utf8", bom_utf8},
      {"EncodingToHTMLZRV", {}, "utf8", "\xEF\xBB\xBF"},
      {"EncodingToHTMLZRV", {}, "", "\xEF\xBB\xBF" + all_bytes},  // raw bytes: Mac OS Roman
      {"EncodingToHTMLZRV", {}, "macroman", all_bytes},
      {"EncodingToHTMLZRV", {}, "latin1", all_bytes},
      {"EncodingToHTMLZRV", {}, "ascii", all_bytes},
      {"EncodingToHTMLZRV", {}, "utf16", U16(u"\xFEFF" u"a\xFEFF\xFFFE" u"b\xD83D\xDE00\xD83D" u"c\xDE00" u"d\xE9<")},
      {"EncodingToHTMLZRV", {}, "utf16", U16(u"\xFFFE" u"ab") + "\x41"},  // an odd last byte
      {"EncodingToHTMLZRV", {}, "utf32", U32(U"\xFEFF" U"a\xFEFF" U"\x1F600\xE9\xD800" U"b\x110000" U"c")},
      {"DecodingFromHTMLZRV", {}, "utf8", html_refs},
      {"DecodingFromHTMLZRV", {}, "utf8", "\xEF\xBB\xBF&amp;\xEF\xBB\xBF\xC3\xA9&#233;" + bad_utf8},
      {"DecodingFromHTMLZRV", {}, "", html_refs + "\x8E\xFF&#142;"},
      {"DecodingFromHTMLZRV", {}, "utf16", U16(u"\xFEFF&amp;\xD83D\xDE00&#56832;\xD83D&#56832;&#55357;\xDE00\xE9&eacute")},
      {"DecodingFromHTMLZRV", {}, "utf32", U32(U"&amp;\x1F600&#55357;&#56832;&eacute;\xFEFF" U"&#x41")},
      {"DecodingFromHTMLZRV", {}, "utf8", Repeat("&", 30) + Repeat("&#55357;", 6) + Repeat("&#20013;", 6)},
  };
  // Hex dumps: lines of even and odd digit counts, a last line filled, separators
  // nil or long, and lengths that give nil.
  for (const std::vector<std::string>& layout :
       std::vector<std::vector<std::string>>{{"2", "16", "", "hex:0A", " ", ""},
                                             {"60", "1", "", "hex:0A", "", ""},
                                             {"3", "1", "<", ">", " ", "nil"},
                                             {"1", "5", "> ", ";", ":", "xy"},
                                             {"7", "3", "nil", "nil", "nil", "hex:00"},
                                             {"0", "2", "", "", "", ""},
                                             {"2", "-1", "", "", "", ""}}) {
    cases.push_back({"HexstringZRV", layout, "", random});
  }
  cases.push_back({"HexstringZRV", {"2", "4", "", "|", " ", ""}, "utf16", U16(u"ab\xE9")});
  cases.push_back({"HexstringZRV", {"4", "2", "", "hex:0A", " ", ""}, "", ""});
  for (const char* bitwise : {"StringANDZRV", "StringORZRV", "StringXORZRV", "StringXOR2ZRV"}) {
    for (const std::string& key : {""s, "hex:5A"s, "hex:0FF0"s, "hex:010203"s, "hex:01020304"s,
                                   "hex:0102030405"s, "hex:" + std::string(600, '7')}) {
      cases.push_back({bitwise, {key}, "", random});
    }
    cases.push_back({bitwise, {"hex:A5"}, "utf16", U16(u"ab\xE9")});
  }
  return cases;
}

// The argument that names `path` tagged `encoding`.
std::string FileArgument(const std::string& encoding, const std::string& path) {
  return encoding.empty() ? "file:" + path : encoding + "+file:" + path;
}

std::string InputArgument(const std::string& encoding) {
  return encoding.empty() ? "-" : encoding + "+-";
}

TEST_F(ZrvStreamingTest, PiecesGiveWhatTheWholeCallGives) {
  const std::vector<StreamCase> cases = Cases();
  // One batch makes every whole call, each on its own input file.
  std::string batch;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string input = Path("input" + std::to_string(i));
    WriteWhole(input, cases[i].input);
    batch += cases[i].name + "\t" + FileArgument(cases[i].encoding, input);
    for (const std::string& a : cases[i].more_args) batch += "\t" + a;
    batch += "\n";
  }
  WriteWhole(Path("batch"), batch);
  const Outcome whole = Zrv({"batch"}, Path("batch"));
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> expected;
  for (size_t start = 0; start < whole.out.size();) {
    const size_t end = whole.out.find('\n', start);
    expected.push_back(whole.out.substr(start, end - start + 1));
    start = end + 1;
  }
  ASSERT_EQ(expected.size(), cases.size()) << whole.out;

  for (size_t i = 0; i < cases.size(); ++i) {
    const StreamCase& c = cases[i];
    const std::string input = Path("input" + std::to_string(i));
    ASSERT_EQ(expected[i].rfind("error", 0), std::string::npos) << c.name << ": " << expected[i];
    for (const size_t piece : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 13u, 16u, 31u, 64u, 1000u}) {
      // Standard input takes the same path as a file past its opening: a few sizes do.
      for (const bool from_stdin : {false, true}) {
        if (from_stdin && piece != 1 && piece != 5 && piece != 1000) continue;
        std::vector<std::string> args = {"call", "--describe", c.name,
                                         from_stdin ? InputArgument(c.encoding) : FileArgument(c.encoding, input)};
        args.insert(args.end(), c.more_args.begin(), c.more_args.end());
        const Outcome o = Zrv(args, from_stdin ? input : "/dev/null", piece);
        const std::string shown = "case " + std::to_string(i) + " " + args[2] + " " + args[3] +
                                  " pieces of " + std::to_string(piece);
        EXPECT_EQ(o.out, expected[i]) << shown;
        EXPECT_EQ(o.err, "") << shown;
        EXPECT_EQ(o.status, 0) << shown;
      }
    }
  }
}

TEST_F(ZrvStreamingTest, OutputStylesOfAStreamedCall) {
  WriteWhole(Path("cafe"), "caf\xC3\xA9");
  WriteWhole(Path("empty"), "");
  WriteWhole(Path("bom"), "\xEF\xBB\xBF");
  struct StyleCase {
    std::vector<std::string> args;
    std::string input;  // file for standard input
    std::string out;
  };
  const std::vector<StyleCase> cases = {
      {{"call", "EncodingToHTMLZRV", "utf8+file:" + Path("cafe")}, "/dev/null", "caf&eacute;"},
      {{"call", "EncodingToHTMLZRV", "utf8+-"}, Path("cafe"), "caf&eacute;"},
      {{"call", "EncodingToHTMLZRV", "-"}, Path("cafe"), "caf&radic;&copy;"},
      {{"call", "--hex", "EncodingToHexZRV", "-"}, Path("cafe"), "36333631363643334139\n"},
      {{"call", "--describe", "DecodingFromHexZRV", "ascii+-"}, Path("cafe"), "None CAF0\n"},
      // Empty input and a result of nothing but a skipped mark are nil.
      {{"call", "EncodingToHexZRV", "-"}, Path("empty"), ""},
      {{"call", "--hex", "EncodingToHexZRV", "file:" + Path("empty")}, "/dev/null", "nil\n"},
      {{"call", "--describe", "EncodingToHTMLZRV", "utf8+-"}, Path("bom"), "nil\n"},
      // A nil key gives nil, however long the data.
      {{"call", "--describe", "StringXORZRV", "file:" + Path("cafe"), "nil"}, "/dev/null", "nil\n"},
  };
  for (const StyleCase& c : cases) {
    for (const size_t piece : {1u, 2u, 1000u}) {
      const Outcome o = Zrv(c.args, c.input, piece);
      EXPECT_EQ(o.out, c.out) << c.args[1] << " " << c.args.back() << " pieces of " << piece;
      EXPECT_EQ(o.err, "") << c.args.back();
      EXPECT_EQ(o.status, 0) << c.args.back();
    }
  }
}

// The forms that stream refuse what the whole call refuses, in the same words, and
// standard input used by two arguments goes whole to both.
TEST_F(ZrvStreamingTest, ArgumentsThatDoNotStreamOrDoNotRead) {
  WriteWhole(Path("ab"), "ab");
  const std::string missing = Path("missing");
  const std::string known = "; the encodings are utf8, utf16, utf32, ascii, macroman, latin1 (text:TEXT passes any "
                            "text literally)";
  const auto usage = [](const std::string& name, const std::string& message) {
    return "zrv: " + name + ": argument 1 (s as string): " + message + "\nTry 'zrv help " + name + "'.\n";
  };
  struct ErrorCase {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<ErrorCase> cases = {
      {{"call", "EncodingToHexZRV", "bogus+hex:41"}, "/dev/null", "", usage("EncodingToHexZRV",
       "no encoding named \"bogus\" in \"bogus+hex:41\"" + known), 2},
      {{"call", "EncodingToHexZRV", "bogus+-"}, Path("ab"), "", usage("EncodingToHexZRV",
       "no encoding named \"bogus\" in \"bogus+-\"" + known), 2},
      {{"call", "EncodingToHTMLZRV", "utf8+file:" + missing}, "/dev/null", "",
       usage("EncodingToHTMLZRV", "cannot read \"" + missing + "\": No such file or directory"), 2},
      {{"call", "EncodingToHexZRV", "file:" + dir_.string()}, "/dev/null", "",
       usage("EncodingToHexZRV", "cannot read \"" + dir_.string() + "\": Is a directory"), 2},
      // Standard input in two arguments is read once and given whole to both.
      {{"call", "--describe", "StringXORZRV", "-", "utf8+-"}, Path("ab"), "None 0000\n", "", 0},
      {{"call", "--describe", "StringXORZRV", "file:/dev/stdin", "-"}, Path("ab"), "None 0000\n", "", 0},
      // A key in a file, the data streamed.
      {{"call", "--describe", "StringXORZRV", "-", "file:" + Path("ab")}, Path("ab"), "None 0000\n", "", 0},
      {{"call", "--", "EncodingToHexZRV", "-"}, Path("ab"), "6162", "", 0},
      {{"call", "--progress", "EncodingToHexZRV", "-"}, Path("ab"), "6162", "", 0},  // no terminal: no progress
  };
  for (const ErrorCase& c : cases) {
    const Outcome o = Zrv(c.args, c.input, 1);
    EXPECT_EQ(o.out, c.out) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(o.err, c.err) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(o.status, c.status) << c.args[1] << " " << c.args[2];
  }
  // batch has standard input for its lines, so the stream forms read no more of it.
  WriteWhole(Path("batch"), "EncodingToHexZRV\tutf8+-\nEncodingToHexZRV\tutf16+file:/dev/stdin\n");
  const Outcome o = Zrv({"batch"}, Path("batch"));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("error: line 1: EncodingToHexZRV: argument 1 (s as string): - (standard input) is not "
                       "available here"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("error: line 2: EncodingToHexZRV: argument 1 (s as string): \"/dev/stdin\" is standard "
                       "input"),
            std::string::npos)
      << o.out;
}

// --progress draws on a terminal's standard error and clears its line at the end.
// The input arrives in two parts with a pause between them, longer than the quarter
// second between two updates, so at least one update is due.
TEST_F(ZrvStreamingTest, ProgressOnATerminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string side = ptsname(terminal);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const zrv::testing::BuiltCommand zrv({ZRV_PATH, "call", "--progress", "EncodingToHexZRV", "-"});
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(side.c_str(), O_RDWR | O_NOCTTY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    setenv("ZRV_STREAM_PIECE_BYTES", "4096", 1);
    execv(zrv.path(), zrv.argv());
    _exit(127);
  }
  close(in[0]);
  const std::string part(200000, 'x');
  EXPECT_EQ(write(in[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
  usleep(600000);
  EXPECT_EQ(write(in[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
  close(in[1]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string shown;
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  close(terminal);
  EXPECT_NE(shown.find("\rzrv: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("/s"), std::string::npos) << shown;  // a rate
  EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
}

// A piece during which memory ran out fails the call, as a whole call would fail:
// pieces of 256 MiB, whose hex does not fit under the limit.
TEST_F(ZrvStreamingTest, MemoryRunningOutInAPieceFailsTheCall) {
#if defined(ZRV_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer cannot run under a low address-space limit";
#endif
  if (zrv::testing::UnderEmulator()) GTEST_SKIP() << "the limit would hold the emulator's own memory too";
  const std::string path = Path("sparse");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{300} << 20), 0);
  close(fd);
  const Outcome o = Zrv({"call", "EncodingToHexZRV", "file:" + path}, "/dev/null", size_t{256} << 20,
                        size_t{768} << 20);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zrv: EncodingToHexZRV: memory ran out during the call, so its result is no answer\n");
}

// -o FILE takes a streamed call's output as it takes a whole one's.
TEST_F(ZrvStreamingTest, OutputToAFile) {
  const std::string input = RandomBytes(5000, 3);
  WriteWhole(Path("in"), input);
  const Outcome o = Zrv({"-o", Path("out"), "call", "StringXORZRV", "file:" + Path("in"), "hex:00"}, "/dev/null", 7);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadWhole(Path("out")), input);
  // The file read is the file written: it is replaced only once the call has answered.
  const Outcome same = Zrv({"-o", Path("in"), "call", "EncodingToHexZRV", "file:" + Path("in")}, "/dev/null", 7);
  EXPECT_EQ(same.status, 0) << same.err;
  std::string hex;
  for (const char c : input) {
    const auto b = static_cast<unsigned char>(c);
    hex += "0123456789ABCDEF"[b >> 4];
    hex += "0123456789ABCDEF"[b & 15];
  }
  EXPECT_EQ(ReadWhole(Path("in")), hex);
}

}  // namespace
