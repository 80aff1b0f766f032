"""What is compared: one row per family, the project's benchmark for it and the
peers a user would pick instead, on the same input file, with the goal it is held to.

A goal is a factor over the fastest of the named peers (all of them when none is
named); a row may have several. `memcpy_share` asks for a share of memcpy's rate
in the same run.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Peer:
    name: str     # as the table shows it
    runner: str   # php, node, python or c: which peer program runs it
    op: str       # the operation's name in that program


@dataclass(frozen=True)
class Goal:
    factor: float
    against: tuple = ()  # peer names; empty: every peer of the row


@dataclass(frozen=True)
class Family:
    name: str
    unit: str                 # GB/s, M/s or 1/s: how the rates are shown
    input: str                # the file in the inputs folder
    program: str              # the benchmark program under build/bench/
    benchmark: str            # the benchmark's full name in it
    peers: tuple
    goals: tuple = ()
    memcpy_share: float = 0.0
    per: str = ""             # what one unit is, when not a byte of input


SCALE = {"GB/s": 1e9, "M/s": 1e6, "k/s": 1e3}

PHP_BIN2HEX = Peer("PHP bin2hex", "php", "bin2hex")
PHP_RAWURLENCODE = Peer("PHP rawurlencode", "php", "rawurlencode")
UNQUOTE_TO_BYTES = Peer("Python unquote_to_bytes", "python", "unquote_to_bytes")
UNHEXLIFY = Peer("Python unhexlify", "python", "unhexlify")
PHP_HTML_ENCODE = Peer("PHP htmlentities+mb_encode_numericentity", "php", "htmlentities")
NPM_HTML_ENCODE = Peer("npm html-entities encode", "node", "htmlEntitiesEncode")
PHP_HTML_DECODE = Peer("PHP html_entity_decode", "php", "html_entity_decode")
NPM_HTML_DECODE = Peer("npm html-entities decode", "node", "htmlEntitiesDecode")
PY_HTML_DECODE = Peer("Python html.unescape", "python", "html_unescape")
PHP_HTML5_DECODE = Peer("PHP html_entity_decode ENT_HTML5", "php", "html5_entity_decode")
PHP_HTMLSPECIALCHARS = Peer("PHP htmlspecialchars ENT_HTML5", "php", "htmlspecialchars_html5")
PY_HTML_ESCAPE = Peer("Python html.escape", "python", "html_escape")
NPM_HE_DECODE = Peer("npm he decode", "node", "npmHeDecode")
NPM_HE_ESCAPE = Peer("npm he escape", "node", "npmHeEscape")
LEV_JW = Peer("python-Levenshtein", "python", "levenshtein_jaro_winkler")
JELLY_JW = Peer("jellyfish", "python", "jellyfish_jaro_winkler")
TALISMAN_JW = Peer("talisman", "node", "talismanJaroWinkler")
LEV_DISTANCE = Peer("python-Levenshtein (no swaps)", "python", "levenshtein_distance")
JELLY_DAMERAU = Peer("jellyfish Damerau", "python", "jellyfish_damerau")
FASTEST_LEV = Peer("fastest-levenshtein (no swaps)", "node", "fastestLevenshtein")
TALISMAN_OSA = Peer("talisman OSA", "node", "talismanOsa")
RAPIDFUZZ_JW = Peer("rapidfuzz-cpp", "rapidfuzz", "jaro_winkler")
RAPIDFUZZ_JW_CACHED = Peer("rapidfuzz-cpp cached", "rapidfuzz", "jaro_winkler_cached")
RAPIDFUZZ_OSA = Peer("rapidfuzz-cpp OSA", "rapidfuzz", "osa")
RAPIDFUZZ_OSA_CACHED = Peer("rapidfuzz-cpp OSA cached", "rapidfuzz", "osa_cached")
RAPIDFUZZ_LEV = Peer("rapidfuzz-cpp Levenshtein", "rapidfuzz", "levenshtein")
RAPIDFUZZ_LEV_CACHED = Peer("rapidfuzz-cpp Levenshtein cached", "rapidfuzz", "levenshtein_cached")
RAPIDFUZZ_JWS = (RAPIDFUZZ_JW, RAPIDFUZZ_JW_CACHED)
RAPIDFUZZ_LEVS = (RAPIDFUZZ_LEV, RAPIDFUZZ_LEV_CACHED)
RAPIDFUZZ_OSAS = (RAPIDFUZZ_OSA, RAPIDFUZZ_OSA_CACHED)


def _single_byte(label, php_mb, php_iconv, python_op, benchmark, source):
    return Family(label, "GB/s", source, "single_byte_benchmark", benchmark,
                  (Peer("PHP mb_convert_encoding", "php", php_mb), Peer("PHP iconv", "php", php_iconv),
                   Peer("Python codecs", "python", python_op)),
                  (Goal(3),))


FAMILIES = (
    Family("hex encode", "GB/s", "random.bin", "hex_benchmark", "BM_HexEncode_RandomBytes",
           (PHP_BIN2HEX, Peer("Python hexlify", "python", "hexlify")),
           (Goal(6, ("PHP bin2hex",)),), memcpy_share=0.25),
    Family("hex decode", "GB/s", "random.hex", "hex_benchmark", "BM_HexDecode_RandomBytes",
           (Peer("PHP hex2bin", "php", "hex2bin"), UNHEXLIFY),
           (Goal(2, ("Python unhexlify",)),)),
    Family("URL encode", "GB/s", "random.bin", "url_benchmark", "BM_UrlEncode_RandomBytes",
           (Peer("PHP rawurlencode", "php", "rawurlencode"), Peer("PHP urlencode", "php", "urlencode"),
            Peer("Node encodeURIComponent", "node", "encodeURIComponent"),
            Peer("Python quote_from_bytes", "python", "quote_from_bytes")),
           (Goal(5, ("PHP rawurlencode", "PHP urlencode", "Node encodeURIComponent")),)),
    Family("URL decode", "GB/s", "random.url", "url_benchmark", "BM_UrlDecode_RandomBytes",
           (Peer("PHP rawurldecode", "php", "rawurldecode"), Peer("PHP urldecode", "php", "urldecode"),
            Peer("Node unescapeBuffer", "node", "unescapeBuffer"),
            Peer("Python unquote_to_bytes", "python", "unquote_to_bytes")),
           (Goal(3, ("PHP rawurldecode", "PHP urldecode", "Node unescapeBuffer")),)),
    Family("quoted-printable encode", "GB/s", "random.bin", "quoted_printable_benchmark",
           "BM_QuotedPrintableEncode_RandomBytes",
           (Peer("PHP quoted_printable_encode", "php", "quoted_printable_encode"),
            Peer("Python binascii.b2a_qp", "python", "b2a_qp"),
            Peer("Python quopri", "python", "quopri_encode")),
           (Goal(4, ("PHP quoted_printable_encode", "Python binascii.b2a_qp")),)),
    Family("quoted-printable decode", "GB/s", "random.qp", "quoted_printable_benchmark",
           "BM_QuotedPrintableDecode_RandomBytes",
           (Peer("PHP quoted_printable_decode", "php", "quoted_printable_decode"),
            Peer("Python binascii.a2b_qp", "python", "a2b_qp"),
            Peer("Python quopri", "python", "quopri_decode")),
           (Goal(2, ("PHP quoted_printable_decode", "Python binascii.a2b_qp")),)),
    Family("HTML encode, ASCII markup", "GB/s", "markup.txt", "html_benchmark", "BM_HtmlEncode_AsciiMarkup",
           (PHP_HTML_ENCODE, NPM_HTML_ENCODE), (Goal(8),)),
    Family("HTML encode, mixed UTF-8", "GB/s", "mixed.txt", "html_benchmark", "BM_HtmlEncode_MixedUtf8",
           (PHP_HTML_ENCODE, NPM_HTML_ENCODE), (Goal(8),)),
    Family("HTML decode, encoded markup", "GB/s", "markup.html", "html_benchmark",
           "BM_HtmlDecode_EncodedMarkup", (PHP_HTML_DECODE, NPM_HTML_DECODE, PY_HTML_DECODE), (Goal(3),)),
    Family("HTML decode, encoded mixed", "GB/s", "mixed.html", "html_benchmark",
           "BM_HtmlDecode_EncodedMixed", (PHP_HTML_DECODE, NPM_HTML_DECODE, PY_HTML_DECODE), (Goal(3),)),
    Family("tag removal", "GB/s", "markup.txt", "html_benchmark", "BM_RemoveTags_AsciiMarkup",
           (Peer("PHP strip_tags", "php", "strip_tags"),), (Goal(3),)),
    # The HTML-standard rows against the functions they equal (PHP's html_entity_decode
    # and htmlspecialchars with ENT_HTML5, Python's html module, npm he), and
    # strip_tags against PHP's. The encoder's goal of 1 GB/s reads off its rate.
    Family("HTML5 decode, encoded markup", "GB/s", "markup.html", "html5_benchmark",
           "BM_Html5Decode_EncodedMarkup", (PHP_HTML5_DECODE, PY_HTML_DECODE, NPM_HE_DECODE),
           (Goal(5, ("Python html.unescape",)), Goal(3, (PHP_HTML5_DECODE.name,)))),
    Family("HTML5 encode, ASCII markup", "GB/s", "markup.txt", "html5_benchmark", "BM_Html5Encode_AsciiMarkup",
           (PHP_HTMLSPECIALCHARS, PY_HTML_ESCAPE, NPM_HE_ESCAPE), (Goal(5),)),
    Family("strip_tags, ASCII markup", "GB/s", "markup.txt", "html5_benchmark", "BM_StripTags_AsciiMarkup",
           (Peer("PHP strip_tags", "php", "strip_tags"),), (Goal(3),)),
    _single_byte("Windows-1252 encode, mixed", "mb_to_cp1252", "iconv_to_cp1252", "encode_cp1252",
                 "BM_EncodingToCP1252_Mixed", "mixed.txt"),
    _single_byte("Windows-1252 decode", "mb_from_cp1252", "iconv_from_cp1252", "decode_cp1252",
                 "BM_DecodingFromCP1252_EncodedMixed", "mixed.cp1252"),
    _single_byte("ISO 8859-1 encode, mixed", "mb_to_latin1", "iconv_to_latin1", "encode_latin1",
                 "BM_EncodingToISO8859_Mixed", "mixed.txt"),
    _single_byte("ISO 8859-1 decode", "mb_from_latin1", "iconv_from_latin1", "decode_latin1",
                 "BM_DecodingFromISO8859_EncodedMixed", "mixed.latin1"),
    # The web-standard siblings: URL components in each form on mixed UTF-8 text,
    # the strict decoder on its form-0 text, and WHATWG Windows-1252 both ways.
    Family("URL component encode, RFC 3986", "GB/s", "mixed.txt", "url_component_benchmark",
           "BM_UrlComponentEncode_Mixed/form:0",
           (PHP_RAWURLENCODE, Peer("Python quote_from_bytes", "python", "quote_rfc3986")),
           (Goal(5, ("PHP rawurlencode",)), Goal(3, ("Python quote_from_bytes",)))),
    Family("URL component encode, encodeURIComponent", "GB/s", "mixed.txt", "url_component_benchmark",
           "BM_UrlComponentEncode_Mixed/form:1",
           (Peer("Node encodeURIComponent", "node", "encodeURIComponentUtf8"),), (Goal(5),)),
    Family("URL component encode, form encoding", "GB/s", "mixed.txt", "url_component_benchmark",
           "BM_UrlComponentEncode_Mixed/form:2",
           (Peer("Node URLSearchParams", "node", "urlSearchParamsUtf8"),), (Goal(5),)),
    Family("URL component encode, PHP urlencode", "GB/s", "mixed.txt", "url_component_benchmark",
           "BM_UrlComponentEncode_Mixed/form:3", (Peer("PHP urlencode", "php", "urlencode"),), (Goal(5),)),
    Family("URL strict decode", "GB/s", "mixed.url", "url_component_benchmark", "BM_UrlStrictDecode_EncodedMixed",
           (Peer("PHP rawurldecode", "php", "rawurldecode"), UNQUOTE_TO_BYTES),
           (Goal(5, ("PHP rawurldecode",)), Goal(3, ("Python unquote_to_bytes",)))),
    Family("Windows-1252 (WHATWG) decode", "GB/s", "mixed.cp1252", "windows1252_benchmark",
           "BM_DecodingFromWindows1252_EncodedMixed",
           (Peer("ICU ucnv_convertEx", "icu", "decode_windows1252"), Peer("Python codecs", "python", "decode_cp1252")),
           (Goal(3),)),
    Family("Windows-1252 (WHATWG) encode, mixed", "GB/s", "mixed.txt", "windows1252_benchmark",
           "BM_EncodingToWindows1252_Mixed/unmappable:0",
           (Peer("ICU ucnv_convertEx", "icu", "encode_windows1252"), Peer("Python codecs", "python", "encode_cp1252")),
           (Goal(3),)),
    Family("XOR, key as long as the data", "GB/s", "random.bin", "bitwise_benchmark",
           "BM_StringXOR_Key/16777216", (Peer("numpy", "python", "numpy_xor_long"),), (Goal(1),),
           memcpy_share=0.25),
    Family("XOR, 16-byte key", "GB/s", "random.bin", "bitwise_benchmark", "BM_StringXOR_Key/16",
           (Peer("numpy, key broadcast", "python", "numpy_xor_16"),), (Goal(3),)),
    Family("count, 4-byte find in text", "GB/s", "ascii.txt", "byte_utilities_benchmark",
           "BM_Count_AsciiText/4",
           (Peer("PHP substr_count", "php", "substr_count4"), Peer("Python bytes.count", "python", "bytes_count4")),
           (Goal(3, ("PHP substr_count",)),)),
    Family("ASCII test", "GB/s", "ascii.txt", "byte_utilities_benchmark", "BM_IsAscii_Mode/0",
           (Peer("Node buffer.isAscii", "node", "isAscii"), Peer("Python bytes.isascii", "python", "isascii")),
           (Goal(1, ("Node buffer.isAscii",)),), memcpy_share=0.25),
    Family("concatenation, 6 x 4 MiB", "GB/s", "random.bin", "byte_utilities_benchmark", "BM_Concat_SixPieces",
           (Peer("Python bytes join", "python", "join"), Peer("PHP .", "php", "concat"),
            Peer("Node Buffer.concat", "node", "bufferConcat")),
           (Goal(2, ("Python bytes join",)),)),
    Family("StrZRV", "M/s", "doubles.f64", "number_format_benchmark", "BM_Str_Everyday",
           (Peer("Python '%.99f'", "python", "format_f99"), Peer("C snprintf %.99f", "c", "f99"),
            Peer("PHP sprintf %.53f", "php", "sprintf_f")),
           (Goal(3, ("Python '%.99f'",)),), per="call"),
    Family("ScientificStrZRV, 3 digits", "M/s", "doubles.f64", "number_format_benchmark",
           "BM_ScientificStr_Everyday/3",
           (Peer("C snprintf %.3e", "c", "e3"), Peer("Python '%.3e'", "python", "format_e3"),
            Peer("PHP sprintf %.3e", "php", "sprintf_e")),
           (Goal(2, ("C snprintf %.3e",)),), per="call"),
    Family("Jaro-Winkler, short names", "M/s", "names.bin", "similarity_benchmark",
           "BM_JaroWinkler_ShortNames", (LEV_JW, JELLY_JW, TALISMAN_JW, *RAPIDFUZZ_JWS),
           (Goal(1, ("python-Levenshtein",)), Goal(1.5, tuple(p.name for p in RAPIDFUZZ_JWS))), per="pair"),
    Family("Jaro-Winkler, 2,000 characters", "k/s", "long.bin", "similarity_benchmark",
           "BM_JaroWinkler_LongTexts", (LEV_JW, JELLY_JW, TALISMAN_JW, *RAPIDFUZZ_JWS),
           (Goal(10, ("python-Levenshtein",)), Goal(1, tuple(p.name for p in RAPIDFUZZ_JWS))), per="pair"),
    Family("edit distance, short names", "M/s", "names.bin", "similarity_benchmark",
           "BM_EditDistance_ShortNames",
           (LEV_DISTANCE, JELLY_DAMERAU, FASTEST_LEV, TALISMAN_OSA, *RAPIDFUZZ_OSAS),
           (Goal(2, ("talisman OSA",)), Goal(0.5, ("python-Levenshtein (no swaps)",)),
            Goal(1.5, tuple(p.name for p in RAPIDFUZZ_OSAS))), per="pair"),
    Family("edit distance, 2,000 characters", "k/s", "long.bin", "similarity_benchmark",
           "BM_EditDistance_LongTexts",
           (LEV_DISTANCE, JELLY_DAMERAU, FASTEST_LEV, TALISMAN_OSA, *RAPIDFUZZ_OSAS),
           (Goal(2, ("fastest-levenshtein (no swaps)",)), Goal(1, tuple(p.name for p in RAPIDFUZZ_OSAS))),
           per="pair"),
    # Both measures against rapidfuzz-cpp at the lengths where the working forms change
    # (the inputs' PAIR_LENGTHS), each pair a text and a copy with a typo per 50 characters.
    *(Family(f"{measure} by length, {length:,} characters", "k/s", f"length-{length}.bin", "similarity_benchmark",
             f"{benchmark}/{length}", peers, (Goal(1),), per="pair")
      for length in (30, 64, 70, 100, 128, 200, 500, 1000, 2000, 10000)
      for measure, benchmark, peers in (("Jaro-Winkler", "BM_JaroWinkler_Length", RAPIDFUZZ_JWS),
                                        ("edit distance", "BM_EditDistance_Length", RAPIDFUZZ_OSAS))),
    # The RFC 2045 rows: the encoder in binary mode (every CR and LF escaped) on random
    # bytes, the decoder on the table's encoding of them.
    Family("RFC quoted-printable encode, binary", "GB/s", "random.bin", "quoted_printable_rfc_benchmark",
           "BM_QuotedPrintableRfcEncode_RandomBytes",
           (Peer("PHP quoted_printable_encode", "php", "quoted_printable_encode"),
            Peer("Python binascii.b2a_qp", "python", "b2a_qp_binary"),
            Peer("Python quopri", "python", "quopri_encode_binary")),
           (Goal(4, ("PHP quoted_printable_encode",)), Goal(2, ("Python quopri",)))),
    Family("RFC quoted-printable decode", "GB/s", "random.qp", "quoted_printable_rfc_benchmark",
           "BM_QuotedPrintableRfcDecode_RandomBytes",
           (Peer("PHP quoted_printable_decode", "php", "quoted_printable_decode"),
            Peer("Python binascii.a2b_qp", "python", "a2b_qp"),
            Peer("Python quopri", "python", "quopri_decode")),
           (Goal(4, ("PHP quoted_printable_decode",)), Goal(2, ("Python quopri",)))),
    # The generator's own rate bounds it: os.urandom reads the same getrandom.
    Family("secure random bytes", "GB/s", "random.bin", "quoted_printable_rfc_benchmark",
           "BM_SecureRandomBytes/16777216", (Peer("Python os.urandom", "python", "urandom"),), (Goal(1),)),
    Family("Jaro-Winkler similarity, short names", "M/s", "names.bin", "similarity_benchmark",
           "BM_JaroWinklerSimilarity_ShortNames", RAPIDFUZZ_JWS,
           (Goal(1.5, tuple(p.name for p in RAPIDFUZZ_JWS)),), per="pair"),
    Family("edit count, short names", "M/s", "names.bin", "similarity_benchmark",
           "BM_EditDistanceCount_ShortNames/0", (LEV_DISTANCE, *RAPIDFUZZ_LEVS),
           (Goal(1.5, tuple(p.name for p in RAPIDFUZZ_LEVS)),), per="pair"),
    Family("edit count with swaps, short names", "M/s", "names.bin", "similarity_benchmark",
           "BM_EditDistanceCount_ShortNames/1", RAPIDFUZZ_OSAS,
           (Goal(1.5, tuple(p.name for p in RAPIDFUZZ_OSAS)),), per="pair"),
    *(Family(f"{measure} by length, {length:,} characters", "k/s", f"length-{length}.bin", "similarity_benchmark",
             f"{benchmark}/{length}", peers, (Goal(1),), per="pair")
      for length in (30, 64, 70, 100, 128, 200, 500, 1000, 2000, 10000)
      for measure, benchmark, peers in (("Jaro-Winkler similarity", "BM_JaroWinklerSimilarity_Length", RAPIDFUZZ_JWS),
                                        ("edit count", "BM_Levenshtein_Length", RAPIDFUZZ_LEVS),
                                        ("edit count with swaps", "BM_OsaCount_Length", RAPIDFUZZ_OSAS))),
)


# Calls on short strings, as a host program makes most of them: the project's
# short_calls_benchmark against each peer's own loop over the same inputs in its
# process (bench/calls: 64 inputs of one size, written by the benchmark itself as
# short-KIND-SIZE.bin). 64 bytes for the codecs and tests, 16-letter names for the
# distances, 9 digits for the scientific form; every goal is 3 times the fastest peer.
SHORT_BYTES = 64


def _short(label, row, kind, peers, size=SHORT_BYTES):
    return Family(f"{label}, short strings", "M/s", f"short-{kind}-{size}.bin", "short_calls_benchmark",
                  f"BM_ShortCall_{row}/{size}", peers, (Goal(3),), per="call")


SHORT_FAMILIES = (
    _short("hex encode", "EncodingToHexZRV", "bytes",
           (Peer("PHP bin2hex", "php", "short_bin2hex"), Peer("Python hexlify", "python", "short_hexlify"),
            Peer("Node toString('hex')", "node", "shortHex"))),
    _short("hex decode", "DecodingFromHexZRV", "hex",
           (Peer("PHP hex2bin", "php", "short_hex2bin"), Peer("Python unhexlify", "python", "short_unhexlify"),
            Peer("Node Buffer.from hex", "node", "shortUnhex"))),
    _short("URL encode", "EncodingToURLZRV", "latin",
           (Peer("PHP rawurlencode", "php", "short_rawurlencode"),
            Peer("Python quote_from_bytes", "python", "short_quote_from_bytes"),
            Peer("Node encodeURIComponent", "node", "shortEncodeURIComponent"))),
    _short("URL decode", "DecodingFromURLZRV", "url",
           (Peer("PHP rawurldecode", "php", "short_rawurldecode"),
            Peer("Python unquote_to_bytes", "python", "short_unquote_to_bytes"),
            Peer("Node decodeURIComponent", "node", "shortDecodeURIComponent"))),
    _short("HTML encode", "EncodingToHTMLZRV", "markup",
           (Peer("PHP htmlentities+mb_encode_numericentity", "php", "mb_short_htmlentities"),
            Peer("PHP htmlspecialchars", "php", "short_htmlspecialchars"),
            Peer("Python html.escape", "python", "short_html_escape"),
            Peer("npm html-entities encode", "node", "htmlEntitiesShortEncode"))),
    _short("HTML decode", "DecodingFromHTMLZRV", "html",
           (Peer("PHP html_entity_decode", "php", "short_html_entity_decode"),
            Peer("Python html.unescape", "python", "short_html_unescape"),
            Peer("npm html-entities decode", "node", "htmlEntitiesShortDecode"))),
    _short("tag removal", "RemoveHTMLTagsZRV", "markup", (Peer("PHP strip_tags", "php", "short_strip_tags"),)),
    _short("HTML5 decode", "DecodingFromHTML5ZRV", "html",
           (Peer("PHP html_entity_decode ENT_HTML5", "php", "short_html5_entity_decode"),
            Peer("Python html.unescape", "python", "short_html_unescape"),
            Peer("npm he decode", "node", "npmHeShortDecode"))),
    _short("HTML5 encode", "EncodingToHTML5ZRV", "markup",
           (Peer("PHP htmlspecialchars ENT_HTML5", "php", "short_htmlspecialchars_html5"),
            Peer("Python html.escape", "python", "short_html_escape"),
            Peer("npm he escape", "node", "npmHeShortEscape"))),
    _short("strip_tags", "StripHTMLTagsZRV", "markup", (Peer("PHP strip_tags", "php", "short_strip_tags"),)),
    _short("quoted-printable encode", "EncodingToQuotedPrintableZRV", "latin",
           (Peer("PHP quoted_printable_encode", "php", "short_quoted_printable_encode"),
            Peer("Python binascii.b2a_qp", "python", "short_b2a_qp"))),
    _short("quoted-printable decode", "DecodingFromQuotedPrintableZRV", "qp",
           (Peer("PHP quoted_printable_decode", "php", "short_quoted_printable_decode"),
            Peer("Python binascii.a2b_qp", "python", "short_a2b_qp"))),
    _short("Windows-1252 encode", "EncodingToCP1252ZRV", "latin",
           (Peer("PHP mb_convert_encoding", "php", "mb_short_to_cp1252"),
            Peer("Python codecs", "python", "short_encode_cp1252"))),
    _short("Windows-1252 decode", "DecodingFromCP1252ZRV", "cp1252",
           (Peer("PHP mb_convert_encoding", "php", "mb_short_from_cp1252"),
            Peer("Python codecs", "python", "short_decode_cp1252"),
            Peer("Node TextDecoder", "node", "shortDecodeCp1252"))),
    _short("URL component encode, RFC 3986", "EncodingToURLComponentZRV", "latin",
           (Peer("PHP rawurlencode", "php", "short_rawurlencode"),
            Peer("Python quote_from_bytes", "python", "short_quote_rfc3986"),
            Peer("Node encodeURIComponent", "node", "shortEncodeURIComponent"))),
    _short("URL strict decode", "DecodingFromURLStrictZRV", "url",
           (Peer("PHP rawurldecode", "php", "short_rawurldecode"),
            Peer("Python unquote_to_bytes", "python", "short_unquote_to_bytes"))),
    _short("Windows-1252 (WHATWG) encode", "EncodingToWindows1252ZRV", "latin",
           (Peer("ICU ucnv_convertEx", "icu", "short_encode_windows1252"),
            Peer("Python codecs", "python", "short_encode_cp1252"))),
    _short("Windows-1252 (WHATWG) decode", "DecodingFromWindows1252ZRV", "cp1252",
           (Peer("ICU ucnv_convertEx", "icu", "short_decode_windows1252"),
            Peer("Python codecs", "python", "short_decode_cp1252"))),
    _short("XOR, 16-byte key", "StringXORZRV", "bytes",
           (Peer("PHP ^", "php", "short_xor16"), Peer("Python int ^", "python", "short_xor16"),
            Peer("Node byte loop", "node", "shortXor16"))),
    _short("count, 2-byte find", "CountOccurancesZRV", "text",
           (Peer("PHP substr_count", "php", "short_substr_count"), Peer("Python bytes.count", "python", "short_count"),
            Peer("Node indexOf loop", "node", "shortCount"))),
    _short("byte comparison", "StrCompBytesZRV", "textpairs",
           (Peer("PHP strcmp", "php", "short_strcmp"), Peer("Python bytes < >", "python", "short_compare"),
            Peer("Node Buffer.compare", "node", "shortCompare"))),
    _short("ASCII test", "IsASCIIStringZRV", "text",
           (Peer("Python bytes.isascii", "python", "short_isascii"),
            Peer("Node buffer.isAscii", "node", "isAsciiShort"))),
    _short("concatenation of 6", "ConcatBinaryStringsZRV_Six", "text",
           (Peer("PHP .", "php", "short_concat6"), Peer("Python bytes join", "python", "short_join6"),
            Peer("Node Buffer.concat", "node", "shortConcat6"))),
    _short("ScientificStrZRV, 9 digits", "ScientificStrZRV", "doubles",
           (Peer("PHP sprintf %.9e", "php", "short_sprintf_e9"), Peer("Python '%.9e'", "python", "short_format_e9"),
            Peer("Node toExponential(9)", "node", "shortToExponential9")), size=16),
    _short("Jaro-Winkler, 16-letter names", "JaroWinklerDistanceZRV", "names",
           (Peer("python-Levenshtein", "python", "levenshtein_short_jaro_winkler"),
            Peer("jellyfish", "python", "jellyfish_short_jaro_winkler"),
            Peer("talisman", "node", "talismanShortJaroWinkler")), size=16),
    _short("edit distance, 16-letter names", "LevenshteinDistanceZRV", "names",
           (Peer("python-Levenshtein (no swaps)", "python", "levenshtein_short_distance"),
            Peer("jellyfish Damerau", "python", "jellyfish_short_damerau"),
            Peer("fastest-levenshtein (no swaps)", "node", "fastestLevenshteinShort"),
            Peer("talisman OSA", "node", "talismanShortOsa")), size=16),
)
FAMILIES = FAMILIES + SHORT_FAMILIES

# memcpy of 16 MiB in the same run: into a buffer kept between copies, and into a
# fresh block as each result string is.
MEMCPY = (("memcpy, reused buffer", "BM_Memcpy_ReusedBuffer"), ("memcpy, fresh block", "BM_Memcpy_FreshBlock"))
MEMCPY_PROGRAM = "bitwise_benchmark"


@dataclass(frozen=True)
class WholeProcess:
    """`zrv call` on a file, written to /dev/null, against other programs doing the same.
    `input` is the kind of file (see compare.py's whole-process inputs), made at each
    of WHOLE_PROCESS_SIZES_MIB."""
    name: str
    function: str
    input: str
    extra_args: tuple = ()
    php: str = ""            # the PHP expression over $s, the file's bytes
    others: tuple = ()       # (name, argv before the file) of other programs
    goals: tuple = (("php -r", 1.5),)  # (side, factor over that side's wall time)
    same_bytes: str = ""     # a side whose output zrv's must equal (upper-cased for xxd)
    prefix: str = "file:"    # how zrv is handed the file


BASENC = ("basenc --base16 -w0", ("basenc", "--base16", "-w0"))

WHOLE_PROCESS = (
    WholeProcess("hex encode", "EncodingToHexZRV", "random", php="bin2hex($s)", others=(BASENC,),
                 goals=(("php -r", 1.5), (BASENC[0], 1.2)), same_bytes=BASENC[0]),
    WholeProcess("hex decode", "DecodingFromHexZRV", "hex", php="hex2bin($s)"),
    WholeProcess("URL encode", "EncodingToURLZRV", "random", php="rawurlencode($s)"),
    WholeProcess("URL decode", "DecodingFromURLZRV", "url", php="rawurldecode($s)"),
    WholeProcess("quoted-printable encode", "EncodingToQuotedPrintableZRV", "random",
                 php="quoted_printable_encode($s)"),
    WholeProcess("quoted-printable decode", "DecodingFromQuotedPrintableZRV", "qp",
                 php="quoted_printable_decode($s)"),
    # xxd -p's layout: 60 digits a line, every line ended; on an input of whole lines
    # (a multiple of 30 bytes) the bytes are xxd's, upper-cased.
    WholeProcess("hex dump", "HexstringZRV", "random-lines", ("60", "1", "", "\n", "", ""),
                 others=(("xxd -p", ("xxd", "-p")),), goals=(("xxd -p", 5),), same_bytes="xxd -p"),
    WholeProcess("HTML encode, UTF-8", "EncodingToHTMLZRV", "utf8",
                 php="htmlentities($s, ENT_QUOTES | ENT_HTML401, 'UTF-8')", goals=(("php -r", 2),),
                 prefix="utf8+file:"),
)
WHOLE_PROCESS_SIZES_MIB = (1, 16, 256)

# Cost per byte by input size: the benchmarks that take a list of sizes (as
# "/MiB:N" or "/bytes:N"), read at the sizes below; a size a benchmark does not take
# shows as "—". 1 GiB stands for the largest size near it that a benchmark takes: a
# GiB's hex would pass the 2^31 - 1 bytes of a host string.
BY_SIZE = (
    ("hex encode", "hex_benchmark", "BM_HexEncode_RandomBytesBySize"),
    ("hex decode", "hex_benchmark", "BM_HexDecode_RandomBytesBySize"),
    ("URL encode", "url_benchmark", "BM_UrlEncode_RandomBytesBySize"),
    ("URL decode", "url_benchmark", "BM_UrlDecode_RandomBytesBySize"),
    ("quoted-printable encode", "quoted_printable_benchmark", "BM_QuotedPrintableEncode_RandomBytesBySize"),
    ("quoted-printable decode", "quoted_printable_benchmark", "BM_QuotedPrintableDecode_RandomBytesBySize"),
)
# The machine's own cost by size, which the codecs' are read against: a megabyte
# stays in the caches, 64 do not.
MEMCPY_BY_SIZE = ("memcpy, reused buffer", "bitwise_benchmark", "BM_Memcpy_ReusedBufferBySize")
KIB, MIB = 1 << 10, 1 << 20
SIZES = (64, KIB, 4 * KIB, 64 * KIB, MIB, 16 * MIB, 64 * MIB, 256 * MIB, 1024 * MIB)
# The limits drawn beside the codecs, from copy_limits.c at the same sizes: memcpy
# and a copy with non-temporal stores, which write around the caches.
LIMITS = (("memcpy", "memcpy"), ("streaming copy", "stream"))
