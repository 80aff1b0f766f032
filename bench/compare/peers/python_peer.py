"""One timed measurement of a Python function for bench/compare.

    /usr/bin/python3 python_peer.py OP FILE SECONDS

Run by Debian's Python, where python3-numpy, python3-levenshtein and
python3-jellyfish install. Reads FILE (and any file the operation needs beside it)
and makes the objects the operation takes before the clock starts, calls it once to
warm up (or as the measurement, when that one call takes SECONDS), then calls it
until SECONDS have passed and prints {"rate": units per second}: bytes of input for
the codecs, calls for the number texts and the short strings, pairs for the distances.
"""

import array
import binascii
import html
import json
import os
import quopri
import sys
import time
import urllib.parse

# The input file, for the operations that read a second file beside it or choose by its name.
FILE = ""


def bytes_step(data, call, arg=None):
    """A step over every byte of `data`; `arg` is what the call takes, if not the bytes."""
    arg = data if arg is None else arg

    def step():
        call(arg)
        return len(data)

    return step


def batch_step(items, batch, each):
    """Walks `items` in batches, round and round; a step returns the items it did."""
    position = 0

    def step():
        nonlocal position
        end = min(position + batch, len(items))
        for item in items[position:end]:
            each(item)
        done = end - position
        position = 0 if end == len(items) else end
        return done

    return step


def pairs(data):
    fields = data.decode("utf-8").split("\0")
    return list(zip(fields[0:-1:2], fields[1::2]))


def pairs_step(data, distance):
    batch = 1 if FILE.endswith("long.bin") else 1000
    return batch_step(pairs(data), batch, lambda p: distance(p[0], p[1]))


def doubles(data):
    values = array.array("d")
    values.frombytes(data)
    return values.tolist()


def numpy_xor(data, key_length):
    """Data XOR a key of `key_length` bytes, as a numpy user writes it: the key
    broadcast over rows when it divides the data, else tiled to the data's length."""
    import numpy as np

    with open(os.path.join(os.path.dirname(FILE), "key.bin"), "rb") as f:
        key = np.frombuffer(f.read()[:key_length], dtype=np.uint8)
    values = np.frombuffer(data, dtype=np.uint8)
    if len(values) % key_length == 0:
        rows = values.reshape(-1, key_length)
        return bytes_step(data, lambda _: np.bitwise_xor(rows, key))
    return bytes_step(data, lambda _: np.bitwise_xor(values, np.resize(key, len(values))))


def concat(data):
    pieces = [data[(i % 4) << 22:((i % 4) + 1) << 22] for i in range(6)]
    return lambda: len(b"".join(pieces))


def levenshtein(name):
    import Levenshtein

    return getattr(Levenshtein, name)


def jellyfish(name):
    import jellyfish as module

    return getattr(module, name)


def records(data):
    """The strings of a file of records: each a 4-byte little-endian length and its bytes."""
    out, at = [], 0
    while at + 4 <= len(data):
        length = int.from_bytes(data[at:at + 4], "little")
        out.append(data[at + 4:at + 4 + length])
        at += 4 + length
    return out


def short_step(data, call, make=lambda r: r, per_call=1):
    """Calls on short strings, one per record (or pair of records), 16 rounds of the
    file's records a step; `make` turns the records into what the call takes, before
    the clock starts. A step returns the calls it made."""
    items = records(data)
    if per_call == 2:
        items = list(zip(items[0::2], items[1::2]))
    items = make(items)

    def step():
        for _ in range(16):
            for item in items:
                call(item)
        return 16 * len(items)

    return step


def short_text(data, call):
    return short_step(data, call, lambda r: [b.decode("utf-8") for b in r])


def short_pairs(data, distance):
    return short_step(data, lambda p: distance(p[0], p[1]),
                      lambda r: [(a.decode("utf-8"), b.decode("utf-8")) for a, b in r], per_call=2)


def short_xor16(data):
    """Each record XOR the 16-byte key repeated over it, as whole integers: the key
    repeated to the records' length once, before the clock."""
    with open(os.path.join(os.path.dirname(FILE), "short-key-16.bin"), "rb") as f:
        key = records(f.read())[0]
    items = records(data)
    length = len(items[0])
    repeated = int.from_bytes((key * (length // 16 + 1))[:length], "little")
    return short_step(data, lambda b: (int.from_bytes(b, "little") ^ repeated).to_bytes(len(b), "little"))


def short_doubles(data, call):
    import struct

    return short_step(data, call, lambda r: [struct.unpack("<d", b)[0] for b in r])


def sixths(b):
    n = len(b)
    return [b[n * i // 6:n * (i + 1) // 6] for i in range(6)]


STEPS = {
    "short_hexlify": lambda d: short_step(d, binascii.hexlify),
    "short_unhexlify": lambda d: short_step(d, binascii.unhexlify),
    "short_quote_from_bytes": lambda d: short_step(d, urllib.parse.quote_from_bytes),
    "short_unquote_to_bytes": lambda d: short_step(d, urllib.parse.unquote_to_bytes),
    "short_html_escape": lambda d: short_text(d, html.escape),
    "short_html_unescape": lambda d: short_text(d, html.unescape),
    "short_quote_rfc3986": lambda d: short_step(d, lambda b: urllib.parse.quote_from_bytes(b, safe="")),
    "short_b2a_qp": lambda d: short_step(d, binascii.b2a_qp),
    "short_a2b_qp": lambda d: short_step(d, binascii.a2b_qp),
    "short_encode_cp1252": lambda d: short_step(d, lambda b: b.decode("utf-8").encode("cp1252", "ignore")),
    "short_decode_cp1252": lambda d: short_step(d, lambda b: b.decode("cp1252", "replace").encode("utf-8")),
    "short_xor16": short_xor16,
    "short_count": lambda d: short_step(d, lambda b: b.count(b"in")),
    "short_compare": lambda d: short_step(d, lambda p: (p[0] > p[1]) - (p[0] < p[1]), per_call=2),
    "short_isascii": lambda d: short_step(d, bytes.isascii),
    "short_join6": lambda d: short_step(d, b"".join, lambda r: [sixths(b) for b in r]),
    "short_format_e9": lambda d: short_doubles(d, lambda x: "%.9e" % x),
    "levenshtein_short_jaro_winkler": lambda d: short_pairs(d, levenshtein("jaro_winkler")),
    "levenshtein_short_distance": lambda d: short_pairs(d, levenshtein("distance")),
    "jellyfish_short_jaro_winkler": lambda d: short_pairs(d, jellyfish("jaro_winkler_similarity")),
    "jellyfish_short_damerau": lambda d: short_pairs(d, jellyfish("damerau_levenshtein_distance")),
    "hexlify": lambda d: bytes_step(d, binascii.hexlify),
    "unhexlify": lambda d: bytes_step(d, binascii.unhexlify),
    "quote_from_bytes": lambda d: bytes_step(d, urllib.parse.quote_from_bytes),
    "unquote_to_bytes": lambda d: bytes_step(d, urllib.parse.unquote_to_bytes),
    # RFC 3986's unreserved set kept (quote always keeps "-._~"), as rawurlencode.
    "quote_rfc3986": lambda d: bytes_step(d, lambda b: urllib.parse.quote_from_bytes(b, safe="")),
    "b2a_qp": lambda d: bytes_step(d, binascii.b2a_qp),
    "a2b_qp": lambda d: bytes_step(d, binascii.a2b_qp),
    "quopri_encode": lambda d: bytes_step(d, quopri.encodestring),
    "quopri_decode": lambda d: bytes_step(d, quopri.decodestring),
    # Mail software's settings: tabs and spaces escaped where they end a line, CR
    # and LF of binary data escaped (what EncodingToQuotedPrintableRFCZRV's binary
    # mode writes).
    "b2a_qp_binary": lambda d: bytes_step(d, lambda b: binascii.b2a_qp(b, istext=False)),
    "quopri_encode_binary": lambda d: bytes_step(d, lambda b: quopri.encodestring(b, quotetabs=False)),
    "urandom": lambda d: bytes_step(d, lambda b: os.urandom(len(b))),
    "html_unescape": lambda d: bytes_step(d, html.unescape, d.decode("utf-8")),
    "html_escape": lambda d: bytes_step(d, html.escape, d.decode("utf-8")),
    # UTF-8 bytes to single bytes, the characters the set cannot hold dropped, and
    # back to UTF-8: bytes in and bytes out, as the plug-in and PHP take and give them.
    "encode_cp1252": lambda d: bytes_step(d, lambda b: b.decode("utf-8").encode("cp1252", "ignore")),
    "decode_cp1252": lambda d: bytes_step(d, lambda b: b.decode("cp1252", "replace").encode("utf-8")),
    "encode_latin1": lambda d: bytes_step(d, lambda b: b.decode("utf-8").encode("latin-1", "ignore")),
    "decode_latin1": lambda d: bytes_step(d, lambda b: b.decode("latin-1").encode("utf-8")),
    "numpy_xor_long": lambda d: numpy_xor(d, len(d)),
    "numpy_xor_16": lambda d: numpy_xor(d, 16),
    "bytes_count4": lambda d: bytes_step(d, lambda b: b.count(b[1000003:1000007])),
    "isascii": lambda d: bytes_step(d, bytes.isascii),
    "join": concat,
    "format_f99": lambda d: batch_step(doubles(d), 10000, lambda x: "%.99f" % x),
    "format_e3": lambda d: batch_step(doubles(d), 10000, lambda x: "%.3e" % x),
    "levenshtein_jaro_winkler": lambda d: pairs_step(d, levenshtein("jaro_winkler")),
    "levenshtein_distance": lambda d: pairs_step(d, levenshtein("distance")),
    "jellyfish_jaro_winkler": lambda d: pairs_step(d, jellyfish("jaro_winkler_similarity")),
    "jellyfish_damerau": lambda d: pairs_step(d, jellyfish("damerau_levenshtein_distance")),
}


def main():
    global FILE
    op, FILE, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    if op not in STEPS:
        sys.exit(f"unknown operation {op}")
    with open(FILE, "rb") as f:
        data = f.read()
    step = STEPS[op](data)
    # The first call warms up; when it alone took the time, it is the measurement.
    start = time.perf_counter()
    units = step()
    elapsed = time.perf_counter() - start
    if elapsed < seconds:
        units = 0
        start = time.perf_counter()
        while elapsed < seconds or units == 0:
            units += step()
            elapsed = time.perf_counter() - start
    print(json.dumps({"rate": units / elapsed}))


if __name__ == "__main__":
    main()
