#!/usr/bin/env python3
"""Writes the hand-made seeds of each fuzz target into fuzz/corpus/<target>/.

Each seed is a sequence of calls in the targets' input format (fuzz/support/
fuzz_support.h): a first byte choosing the host, then for
each call a byte choosing the function and the arguments it cuts:

  host     0 today's host, 1 a host below 2012.0, 2 one without "PluginGetStringData"
  string   tag byte (bits 0-2: UTF8 UTF16 UTF32 ASCII MacRoman WindowsLatin1 None
           nil; bits 3-7: 28 to 31 repeat the piece 4, 16, 64 or 256 times), length
           byte (0xF0 and up: the rest of the input), the bytes
  call     the function's byte; top three bits set: a host entry fails (next byte)
  integer  code byte: 0-6 the edges 0 1 2 -1 2^31-1 -2^31 256, 7 then four
           bytes little-endian, 8-15 then one signed byte
  double   code byte: even then an index into the edges, odd then eight bytes

Each seed's calls come once more in the faults-* seeds, with a host entry failing.
Findings are kept beside these seeds under names of their own (finding-*); this
script leaves them alone. Run it from anywhere: python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ENC = {"utf8": 0, "utf16": 1, "utf32": 2, "ascii": 3, "macroman": 4, "latin1": 5, "none": 6}
EDGES = [0, 1, 2, -1, 2**31 - 1, -2**31, 256]


def S(data, enc="none", repeat=1):
    if isinstance(data, str):
        data = data.encode("utf-8")
    assert len(data) < 0xF0
    code = {1: 0, 4: 28, 16: 29, 64: 30, 256: 31}[repeat]
    return bytes([ENC[enc] | (code << 3), len(data)]) + data


def U16(text):
    return S(text.encode("utf-16-le"), "utf16")


def U32(text):
    return S(text.encode("utf-32-le"), "utf32")


NIL = bytes([7, 0])


def I(v):
    if v in EDGES:
        return bytes([EDGES.index(v)])
    if -128 <= v <= 127:
        return bytes([8, v & 0xFF])
    return bytes([7]) + struct.pack("<i", v)


def D(x):
    return bytes([1]) + struct.pack("<d", x)


def B(flag):
    return bytes([1 if flag else 0])


def op(n, *args):
    return bytes([n]) + b"".join(args)


ALL_CALLS = {}


def write(target, name, calls, old_host=False, host=None):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(bytes([host if host is not None else 1 if old_host else 0]) + b"".join(calls))
    ALL_CALLS.setdefault(target, []).extend(c for c in calls if c and c[0] < 32)


def write_faults():
    """Every call of every seed once more, with each host entry failing in turn."""
    for target, calls in ALL_CALLS.items():
        for entry, name in enumerate(["string-data", "convert", "build"]):
            faulted = [bytes([0xE0 | c[0], entry]) + c[1:] for c in calls]
            write(target, "faults-" + name, faulted, host=(2, 1, 0)[entry])


def X(s):
    """Hex encoding, then the byte that tags its text on the way back."""
    return op(0, s, b"\x00")


def H(s):
    """HTML encoding, then the byte that tags its text on the way back."""
    return op(6, s, b"\x01")


def transfer():
    t = "transfer_fuzzer"
    write(t, "hex", [X(S(b"\x00\xff\x5a")), op(1, S("4a4B")), op(1, S("414")), op(1, S("G1")),
                     op(1, S("41 42")), X(NIL), op(1, S("1"))])
    write(t, "hexdump", [op(2, S("ABC"), I(2), I(2), S(""), S("\r\n"), S(" "), NIL),
                         op(2, S("ABC"), I(3), I(1), NIL, NIL, NIL, NIL),
                         op(2, S("ABCDE"), I(2), I(4), S("> "), S("|"), S("\x00"), S("xy")),
                         op(2, S("AB"), I(0), I(2), NIL, NIL, NIL, NIL),
                         op(2, S("AB"), I(2**31 - 1), I(2), NIL, NIL, NIL, NIL),
                         op(2, S("A" * 40), I(2), I(16), NIL, S("\n"), S("-" * 100), NIL),
                         # Group and line lengths whose product with the filler passes 64 bits.
                         op(2, S("ABC"), I(2**31 - 1), I(2**31 - 1), S("<"), S(">"), S(" "), S("fill-6")),
                         op(2, S("ABC"), I(65536), I(32768), NIL, NIL, NIL, NIL)])
    write(t, "url", [op(4, S("a b+c"), I(0)), op(4, S("a b+c"), I(1)), op(4, S("a b+c"), I(2)),
                     op(4, S("a b+c"), I(3)), op(4, S("a b+c"), I(-1)), op(3, S(b"\xc3\xa9~'/%!*-._", "utf8")),
                     op(5, S("%41%62%4a%zz%4z%z4")), op(6, S("a+b"), I(1)), op(5, S("%%41")), op(5, S("x%4")),
                     op(5, S("%")), op(3, NIL)])
    write(t, "qp", [op(7, S("abc")), op(7, S("abc\r\n")), op(7, S(" ")), op(7, S(" \r\n")), op(7, S("\ta")),
                    op(7, S("=\x7f\xff.")), op(7, S("\n\r\r\r\n")), op(7, S("x" * 100)),
                    op(8, S("y" * 90), I(40)), op(8, S("z" * 90), I(0)), op(8, NIL, I(40)), op(8, S("z" * 60), I(1)),
                    op(8, S("=" * 10), I(4)), op(7, S("restored"))])
    write(t, "qp-decode", [op(9, S("=41=42=4a=4A")), op(9, S("=G1X")), op(9, S("=4")), op(9, S("=")),
                           op(9, S("ab=\r\ncd")), op(9, S("ab= \t\r\ncd")), op(9, S("ab= xy\r\ncd")),
                           op(9, S("= \r\n\n")), op(9, S("a\r\nb\r\rc\xff"))])
    # URL components (codes 29-31): each form, the strict decoder's refusals, the
    # offsets, text in other encodings and bytes that are not well-formed UTF-8.
    write(t, "url-component", [op(29, S("a b~(\u00e9)!'*+", "utf8"), I(0)), op(29, S("a b~(\u00e9)!'*+", "utf8"), I(1)),
                               op(29, S("a b~(\u00e9)!'*+", "utf8"), I(2)), op(29, S("a b~(\u00e9)!'*+", "utf8"), I(3)),
                               op(29, S("abc"), I(4)), op(29, S("abc"), I(-1)), op(29, U16("\u00e9\U0001F600"), I(0)),
                               op(29, S(b"\x00\xd8", "utf16"), I(2)), op(29, S(b"\xc3(\xed\xa0\x80", "utf8"), I(1)),
                               op(29, S("\u00e9", "macroman"), I(3)), op(29, S(b"\xe9 ", "none"), I(0)),
                               op(30, S("caf%C3%A9+au+lait"), B(True)), op(30, S("caf%c3%a9+au+lait"), B(False)),
                               op(30, S("100%"), B(False)), op(30, S("%4"), B(True)), op(30, S("a%4g"), B(True)),
                               op(30, S("%%41"), B(False)), op(30, S("a%2Bb"), B(True)), op(30, NIL, B(True)),
                               op(31, S("a%41%4g")), op(31, S("50%")), op(31, S("a%41")), op(31, U16("\u00e9\u00e9%")),
                               op(31, NIL), op(29, S("x y", "utf8", 256), I(2)), op(30, S("%41+", "latin1", 256), B(True))])
    write(t, "qp-rfc", [op(28, B(False), S("caf\xc3\xa9 \r\nx=y\t"), I(76), I(0)), op(28, B(False), S(b"\r\n\x00\xff ="), I(4), I(1)),
                        op(28, B(False), S("ab\xc3\xa9" * 20), I(7), I(4)), op(28, B(False), S("a\nb\rc"), I(10), I(2)),
                        op(28, B(False), S("x"), I(3), I(0)), op(28, B(False), S("x"), I(76), I(8)),
                        op(28, B(True), S("=41=4a= \r\n=\r=G1=4"), I(76)), op(28, B(True), S("a \r\nb\nc\x80=C3=\r\n=A9"), I(4))])
    # Long strings, in every encoding tag, so the blocks grow.
    write(t, "long", [op(7, S("line of text\t \r\n", "utf8", 256)), op(4, S(b"\x00\xff a+", "utf16", 256), I(1)),
                      X(S(b"\x01\x02\x03", "utf32", 64)), op(9, S("=3D=0D=0A==", "latin1", 256))],
          old_host=True)


def textformat():
    t = "textformat_fuzzer"
    write(t, "marks", [op(0, S(b"\xef\xbb\xbfA")), op(0, S(b"\xfe\xff\x00A")), op(0, S(b"\xff\xfeA\x00")),
                       op(0, S(b"\x00\x00\xfe\xff")), op(0, S(b"\xff\xfe\x00\x00A\x00\x00\x00")),
                       op(0, S(b"\xff\xfe\x00A")), op(0, S(b"\xef\xbb")), op(0, S(b"\xff")), op(0, NIL),
                       op(0, S("\ufeffx", "utf8"))] + [op(1, I(k)) for k in (0, 1, 2, 3, 4, 5, 6, 7, 8, -1)])
    write(t, "html-encode", [H(S("a<b & 'c'\">", "utf8")), H(S("\u00e9\u00a0\u20ac\u0080\u0101\ufffd\t\n\x7f", "utf8")),
                             H(U16("\U0001F600")), H(U16("\ufeffa")), H(U16("a\ufeff")),
                             H(U16("\ufeff")), H(NIL), H(S("", "utf8")), H(U32("\u03c3x"))])
    write(t, "html-decode", [op(7, S("&lt;&gt;&amp;&quot;&apos;&#39;")), op(7, S("&sigma;&sup;&or;&epsilon;&thetasym;")),
                             op(7, S("&am;&AMP;&Sigmaf;")), op(7, S("&#x41;&#x4a;&#X41;&#x1F600;")),
                             op(7, S("&#65;&#00065;&#65ab;&#0;&#x0;&#-65;&#6-5;&#;&#x;")), op(7, S("x&amp")),
                             op(7, S("x&#65")), op(7, S("&amp x")), op(7, S("&")), op(7, S("&;&&amp;")),
                             op(7, S("&abcdefghij;")), op(7, S("&#55357;&#56832;&#99999;", "ascii"))])
    # UTF-8 text, which both codecs read in place: references whose runs hold
    # characters beyond ASCII, surrogate references alone and in pairs, five-digit
    # numbers, marks, and sequences that are not well-formed, at block lengths.
    write(t, "html-utf8", [op(7, S("&#55357;&#56832;&#65536;&#99999;x&#55357;y&#56832;", "utf8")),
                           op(7, S("&#65\u00e9;&#6\U0001F600;&lt\u00e9;&\u20ac;\ufeff&amp", "utf8")),
                           op(7, S(b"a&lt;\xc3\x28&#65;\xed\xa0\x80&gt;\xf4\x90\x80\x80", "utf8")),
                           op(7, S("&eacute;&#55357;&#56832;\u00e9<", "utf8", 16)),
                           H(S("\ufeffa<\u00e9\u2713\U0001F600'\"&", "utf8", 16)),
                           H(S(b"plain text \xe2\x82\xac \xc3", "utf8")), H(S(b"\xef\xbf\xbe\xef\xbb\xbfx", "utf8")),
                           H(S("a<b & 'c'", "ascii")), op(7, S("&#x41;&#55357;&#56832;", "ascii"))])
    write(t, "html5", [op(17, S("<a href='x'>\"\u00e9\" &amp; &#38; \U0001F600", "utf8"), I(0)),
                       op(17, S("<a href='x'>\u00e9 &amp; &#x0x41; &a1;", "utf8"), I(15)),
                       op(17, S(b"a\xff&amp;\xe2\x82<\xc3", "utf8"), I(1)), op(17, S("x", "utf16"), I(6)),
                       op(17, NIL, I(2)), op(17, S("a<b", "utf8"), I(-1)),
                       op(18, S("&lt;p&gt; &amp &#128; &notit; &#x1F600; &nGt; &#0;", "utf8")),
                       op(18, S("&#99999999999;&#xD800;&#1;&CounterClockwiseContourIntegral;&ampx", "utf8", 16)),
                       op(18, S(b"\x80&amp;\x8e")), op(18, NIL)])
    write(t, "strip-tags", [op(19, S("<p>5 > 3 <b>ok</b></p>", "utf8"), S("<b>", "utf8")),
                            op(19, S("a<p title=\"x>y\">b<!-- c -->d<?php echo '>' ?>e", "utf8"), NIL),
                            op(19, S("<!DOCTYPE html><?xml x?><html>t< b\x00", "utf8"), S("<html><P>", "utf8")),
                            op(19, S("<a <b>>c<!--", "utf8", 16), S("<a>", "utf8")), op(19, NIL, NIL)])
    write(t, "ready", [op(2, NIL), op(2, S("", "utf8")), op(2, S("Hello, world!", "utf8")), op(2, S("a&b", "ascii")),
                       op(2, S("\u00e9", "utf8")), op(2, S("", "utf16")), op(2, S("", "none")),
                       op(2, S("plain", "macroman")), op(2, S("plain", "latin1"))])
    write(t, "single-byte", [op(10, S("a\u20acb", "utf8")), op(8, S("a\u20acb", "utf8")), op(8, S("\u0081", "utf8")),
                             op(10, S("\u0081", "utf8")), op(10, S("a\u0100\ufeff\U0001F600\x00b", "utf8")),
                             op(11, S(b"\x80A\x9f\x81")), op(9, S(b"\x80\xe9")), op(9, S("\u00e9", "utf8")),
                             op(11, NIL), op(9, S("")), op(11, S(b"\x80\x8d\x8f\x90\x9d", "none", 64))])
    write(t, "tags", [op(12, S("a<1>c<2>d")), op(12, S("<p>Hello</p>")), op(13, S("a<1>c"), S("*")),
                      op(13, S("a<123>c"), S("xy")), op(13, S("a<1>c"), S("")), op(13, S("a<1>c"), NIL),
                      op(12, S("a<<1>>c")), op(13, S("a<<1>>c"), S("*")), op(12, S("<1><2>")), op(12, NIL),
                      op(13, S("a<b"), S("*")), op(13, S("a>b<c"), S("*")), op(12, S("5 > 3")),
                      op(13, S("a<b>c"), S("x\x00y")), op(13, S("<\u00e9>\u00e9", "utf8"), S("*"))], host=2)
    write(t, "mysql", [op(5, S("It\\'s")), op(5, S("a\\nb")), op(5, S("\\\\n")), op(5, S("\\0\\Z\\%\\_")),
                       op(5, S("\\q\\N\\z")), op(5, S("\\")), op(5, S("ab\\")), op(5, S("caf\u00e9\\t", "utf8"))])
    write(t, "sql", [op(14, S("SELECT * FROM t WHERE a = TRUE AND b = false LIMIT 1")),
                     op(14, S("INSERT INTO t VALUES (TRUE,False);")), op(14, S("UPDATE t SET a = FALSE;")),
                     op(14, S("WHERE a = TRUE")), op(14, S("a=TRUE ;")), op(14, S("TRUEST ;")),
                     op(14, S("'TRUE' ;")), op(14, S("'it''s TRUE' ;")), op(14, S("a = 'x' TRUE ;")),
                     op(14, S("\"it's\" TRUE ;")), op(14, S("TRUE ")), op(14, NIL), op(14, S("\u00e9 TRUE ;", "utf8"))], host=2)
    write(t, "conversions", [op(3, S("h\u00e9", "utf8")), op(4, S(b"h\x8e", "macroman")), op(4, S(b"\xff\xfe", "utf16")),
                             op(3, S(b"\x80", "none")), op(4, S("", "utf8")), op(3, NIL), op(4, S(b"\x00\xd8", "utf16")),
                             op(4, S(b"\xff\xff\x11\x00", "utf32"))])
    # WHATWG Windows-1252 (codes 30 and 31): every kind of byte, the three modes,
    # malformed UTF-8, lone surrogates, raw bytes read as Mac OS Roman.
    write(t, "windows1252", [op(30, S(b"\x80A\x81\x8d\x8f\x90\x9d\x9f\xe9")), op(30, S(bytes(range(0x80, 0x100)))),
                             op(30, S(b"\x93quoted\x94", "utf8")), op(30, NIL),
                             op(31, S("\u20ac 1 \u03b1\u03b2\U0001F600", "utf8"), I(0)),
                             op(31, S("\u20ac 1 \u03b1\u03b2\U0001F600", "utf8"), I(1)),
                             op(31, S("\u20ac 1 \u03b1\u03b2\U0001F600", "utf8"), I(2)),
                             op(31, S("\u0080\u0081\u009d\u0100\ufeff", "utf8"), I(2)), op(31, S("abc"), I(3)),
                             op(31, S(b"\xc3(\xed\xa0\x80\xf0\x9f\x98", "utf8"), I(1)),
                             op(31, S(b"a\x00\x00\xd8", "utf16"), I(2)), op(31, S(b"\x8e", "none"), I(0)),
                             op(31, U16("\u0160\u2122\u201e"), I(1)),
                             op(31, S("caf\u00e9 \u201cx\u201d \u03b1", "utf8", 64), I(2))])
    write(t, "long", [H(S("\u00e9\u20ac<'", "utf8", 256)), op(11, S(b"\x80\x99\x41", "none", 256)),
                      op(7, S("&eacute;&#8364;", "ascii", 64)), op(13, S("<ab>cd", "utf8", 64), S("xyz"))],
          old_host=True)


def bytes_family():
    t = "bytes_fuzzer"
    write(t, "bitwise", [op(2, S("abc"), S(b"\x20")), op(0, S(b"\xff" * 5), S(b"\x0f\xf0")),
                         op(1, S(b"\x00" * 7), S(b"\x01\x02\x03")), op(3, S("AAAA"), S(b"\x00")),
                         op(3, S(b"\x00", "none", 4), S(b"\x00")), op(0, S("abc"), S("")), op(1, S("abc"), NIL),
                         op(2, S("ab"), S("longer key")), op(3, S("x", "none", 16), S("k3y"))])
    write(t, "count", [op(4, S("aaaa"), S("aa")), op(4, S("aaa"), S("aa")), op(4, S("abababa"), S("aba")),
                       op(4, S("abc"), NIL), op(4, S("abc"), S("")), op(4, S("a"), S("ab")), op(4, NIL, S("a")),
                       op(4, S(b"\x00" * 5), S(b"\x00"))])
    write(t, "compare", [op(5, S("abc"), S("abd")), op(5, S("abd"), S("abc")), op(5, S("ab"), S("abc")),
                         op(5, NIL, NIL), op(5, NIL, S("a")), op(5, S(b"\xc3"), S(b"\x41")),
                         op(5, S("ab"), S(b"ab\x00")), op(6, S("h\u00e9", "utf8"), U16("h\u00e9"), B(0)),
                         op(6, S("abc", "utf8"), S("abd", "utf8"), B(1)), op(6, NIL, S("", "macroman"), B(0)),
                         op(6, S(b"\x8e", "none"), S("\u00e9", "utf8"), B(0))], host=2)
    write(t, "ascii", [op(8, S(b"\xe9"), I(2)), op(8, S(b"\xe9"), I(1)), op(8, S(b"\x09"), I(1)),
                       op(8, S(b"\x7f"), I(1)), op(8, S("abc"), I(3)), op(8, S("abc"), I(-1)), op(7, S("")),
                       op(7, S("plain")), op(10, S(b"\x41\x09\x7f\x80\xff\x20"), I(256)),
                       op(10, S(b"\x00\x80"), I(-1)), op(9, S(b"\x41\x09\x7f\x80\xff\x20"))])
    write(t, "random", [op(11, I(0), B(0), I(7)), op(11, I(-5), B(1), I(7)), op(11, I(16), B(1), I(1)),
                        op(11, I(33), B(0), I(2)), op(11, I(256), B(1), I(-1))])
    write(t, "concat", [op(13, NIL, S(b"\x00\x01"), NIL), op(12, U16("ab"), S("cd", "utf8")),
                        op(16, NIL, NIL, NIL, NIL, NIL, NIL), op(14, S("a"), S("b"), S("c"), S("d")),
                        op(15, S("a"), NIL, S("c"), S(""), S("e")), op(16, S("1"), S("2"), S("3"), S("4"), S("5"), S("6"))],
          old_host=True)


def numeric():
    t = "numeric_fuzzer"
    values = [1.5, 0.1, 0.7, 0.3, 1 / 3, 2 / 3, 100.0, 0.0, -0.0, 123.456, 0.05, 1e-7, 1e20, 123456789012345.6,
              -123456789012345.6, 12345678912345644.0, 1000000.123456789, 1e-99, 1e-100, 2.675, 42.0, -42.0,
              1024.0, 33.0, 333.0, 3333.0, float("inf"), float("nan"), 5e-324]
    write(t, "str", [op(0, D(v)) for v in values])
    write(t, "scientific", [op(1, D(1234.5678), I(2)), op(1, D(0.0), I(3)), op(1, D(-1.5), I(0)),
                            op(1, D(1e-10), I(4)), op(1, D(9.96), I(1)), op(1, D(1.0), I(600)), op(1, D(1.0), I(492)),
                            op(1, D(1.0), I(493)), op(1, D(1234.5678), I(-1)), op(1, D(5e-324), I(2**31 - 1)),
                            op(1, D(float("nan")), I(-2**31)), op(1, D(-float("inf")), I(256))])
    pairs = [("MARTHA", "MARHTA"), ("DWAYNE", "DUANE"), ("DIXON", "DICKSONX"), ("abcdef", "abcefd"), ("ab", "ba"),
             ("abcd", "abdc"), ("flaw", "lawn"), ("a", "bcd"), ("abc", "abc"), ("", ""), ("", "x"),
             ("abcdefghij", "abcdefghiX"), ("ca", "abc")]
    write(t, "similarity", [op(k, S(a, "utf8"), S(b, "utf8")) for a, b in pairs for k in (2, 3)] +
          [op(2, NIL, NIL), op(2, NIL, S("x")), op(3, NIL, S("x")), op(2, U16("\ufeff\ufffeab"), S("ab")),
           op(3, U16("\U0001F600x"), U32("\U0001F600y")), op(2, S(b"\x8e", "none"), S("\u00c4", "utf8"))])
    write(t, "similarity-configurable", [op(4, S(a, "utf8"), S(b, "utf8"), D(w), B(k)) for a, b in pairs[:8]
                                         for w, k in ((0.1, True), (0.3, False))] +
          [op(4, U16("\U0001F600x"), S("\U0001F601x", "utf8"), D(float("nan")), B(True)),
           op(4, NIL, S("abc"), D(-1.0), B(False))])
    write(t, "similarity-long", [op(3, S("abcdefgh", "utf8", 16), S("abcdefhg", "latin1", 16)),
                                 op(2, S("the quick brown fox", "macroman", 16), S("the quick brown cat", "none", 16))],
          old_host=True)


def host_conversions():
    folder = os.path.join(HERE, "corpus", "host_conversions_fuzzer")
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "ascii": b"plain ASCII text, long enough to fill a vector block or two: 0123456789abcdef",
        "utf8-mixed": "h\u00e9llo \u20ac \U0001F600 \u00e9t\u00e9 \u4e2d\u6587 end".encode("utf-8") * 3,
        "utf8-broken": b"ok \xc3 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf \xff end",
        "utf16-like": "h\u00e9\U0001F600".encode("utf-16-le") + b"\x00\xd8\x41\x00\x00\xdc",
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


transfer()
textformat()
bytes_family()
numeric()
write_faults()
host_conversions()
