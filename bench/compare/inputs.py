"""The inputs every side of the comparison reads: generated once, from fixed seeds,
into files that the project's benchmarks (through ZRV_BENCH_INPUTS) and the peers
load before they time anything.

Generated here:
  random.bin   16 MiB of random bytes          key.bin    16 MiB more, the bitwise key
  ascii.txt    16 MiB of ASCII prose           markup.txt 16 MiB of that prose in HTML markup
  mixed.txt    16 MiB of UTF-8 mixing Latin, Greek and emoji
  names.bin    100,000 pairs of 5-20-letter names, the second with 0-2 typos
  long.bin     100 pairs of 2,000-character texts, the second with 40 typos
  length-N.bin pairs of N-character texts, the second with a typo per 50 characters
               (at least one), for each N of PAIR_LENGTHS: 200,000 / N pairs, 20 to 1,000
  doubles.f64  1,000,000 doubles as programs print them, little-endian
The pairs files hold each string followed by a zero byte.

Made by the plug-in's own encoders from those, for the decoders (see derive()):
  random.hex, random.url, random.qp, markup.html, mixed.html, mixed.cp1252, mixed.latin1, mixed.url

Written by the short-call benchmark (bench/calls), given as a third argument:
  short-KIND-SIZE.bin  64 short strings of one kind and size, each a 4-byte
                       little-endian length and its bytes (two a pair)
"""

import array
import os
import random
import subprocess

INPUT_BYTES = 16 << 20

# Bump when a generator changes, so that cached inputs are made again.
VERSION = 2

# The lengths at which the similarity measures are compared (length-N.bin).
PAIR_LENGTHS = (30, 64, 70, 100, 128, 200, 500, 1000, 2000, 10000)

LETTERS = "etaoinshrdlucmfwypvbgkjqxz"
PUNCTUATION = ".,;:!?'-()"


def _prose(rng, length):
    """ASCII prose: words drawn from a vocabulary of frequent and rare words, some
    capitalised, the odd digit and punctuation, a line break about every 70 bytes."""
    vocabulary = []
    for _ in range(20000):
        n = rng.randint(1, 9)
        word = "".join(rng.choices(LETTERS, weights=[0.82 ** k for k in range(26)], k=n))
        if rng.random() < 0.02:
            word = word[:-1] + rng.choice("0123456789")
        if rng.random() < 0.12:
            word += rng.choice(PUNCTUATION)
        vocabulary.append(word)
    ranks = [1.0 / (k + 1) for k in range(len(vocabulary))]
    words = rng.choices(vocabulary, weights=ranks, k=length // 4)
    capitals = set(rng.sample(range(len(words)), len(words) // 10))
    out, line, size = [], 0, 0
    for i, word in enumerate(words):
        if i in capitals:
            word = word.capitalize()
        line += len(word) + 1
        out.append(word + ("\n" if line >= 70 else " "))
        size += len(word) + 1
        if line >= 70:
            line = 0
        if size >= length:
            break
    return "".join(out)[:length].encode("ascii")


MARKUP_PIECES = [
    "<p>", "</p>\n", '<a href="https://example.com/page?id=42&amp;sort=up">', "</a>", "<b>",
    "</b>", '<em class="note">', "</em>", " &amp; ", "&nbsp;", "&#169; ", "<br/>\n",
    '<div class="note">', "</div>\n", " &lt;b&gt; ",
]


def _markup(rng, prose, length):
    """The prose in stretches of 10 to 120 bytes between tags and references."""
    out, size, at = [], 0, 0
    while size < length:
        n = rng.randint(10, 120)
        if at + n > len(prose):
            at = 0
        piece = prose[at:at + n] + rng.choice(MARKUP_PIECES).encode("ascii")
        at += n
        out.append(piece)
        size += len(piece)
    return b"".join(out)[:length]


MIXED_WORDS = [
    "the", "text", "café", "naïve", "Ærø", "straße", "über", "déjà", "λόγος", "αβγδε",
    "Ωμέγα", "φως", "ψυχή", "😀", "🎉🚀", "👍", "hello", "world", "façade", "σοφία",
    "θάλασσα", "✓", "€100", "“quoted”", "Ångström", "data", "value", "<b>", "</b>", "<br/>",
]


def _mixed(rng, length):
    """Words of plain and accented Latin, Greek and emoji between blanks and
    punctuation, cut on a character boundary and padded with blanks to `length`."""
    words = rng.choices(MIXED_WORDS, k=length // 5)
    separators = rng.choices([", ", ".\n", " "], weights=[8, 4, 88], k=len(words))
    data = "".join(w + s for w, s in zip(words, separators)).encode("utf-8")[:length]
    end = len(data)
    while end > 0 and data[end - 1] & 0xC0 == 0x80:
        end -= 1
    if end > 0 and data[end - 1] >= 0xC0:  # a lead byte whose tail was cut
        end -= 1
    return data[:end] + b" " * (length - end)


def _with_typos(rng, text, edits):
    """`text` with `edits` typos: two neighbours swapped, a letter lost, one extra or
    one wrong."""
    chars = list(text)
    for _ in range(edits):
        if len(chars) < 2:
            break
        at = rng.randrange(len(chars) - 1)
        kind = rng.randrange(4)
        if kind == 0:
            chars[at], chars[at + 1] = chars[at + 1], chars[at]
        elif kind == 1:
            del chars[at]
        elif kind == 2:
            chars.insert(at, rng.choice(LETTERS))
        else:
            chars[at] = rng.choice(LETTERS)
    return "".join(chars)


SYLLABLES = ["an", "ber", "chri", "da", "el", "fer", "gus", "ha", "in", "jo", "ka", "len", "mar",
             "ni", "ol", "pe", "qui", "ro", "sa", "tin", "u", "vi", "wal", "xa", "yu", "zel"]


def _names(rng, count):
    out = []
    for _ in range(count):
        want = rng.randint(5, 20)
        name = ""
        while len(name) < want:
            name += rng.choice(SYLLABLES)
        name = name[:want].capitalize()
        out += [name, _with_typos(rng, name, rng.randint(0, 2))]
    return out


def _long_texts(rng, prose):
    out = []
    for i in range(100):
        text = prose[i * 2000:(i + 1) * 2000].decode("ascii")
        out += [text, _with_typos(rng, text, 40)]
    return out


def _texts_of_length(rng, prose, length):
    count = max(20, min(1000, 200_000 // length))
    out, at = [], 0
    for _ in range(count):
        text = prose[at:at + length].decode("ascii")
        at += length
        out += [text, _with_typos(rng, text, max(1, length // 50))]
    return out


def _doubles(rng, count):
    """Magnitudes spread evenly over 10^-6 to 10^12, a tenth of them whole, a tenth
    with two decimals, signs mixed."""
    values = array.array("d")
    for _ in range(count):
        x = 10.0 ** rng.uniform(-6.0, 12.0)
        kind = rng.randrange(10)
        if kind == 0:
            x = float(round(x))
        elif kind == 1:
            x = round(x * 100.0) / 100.0
        values.append(-x if rng.random() < 0.5 else x)
    return values.tobytes()


def _pairs_file(strings):
    return b"".join(s.encode("utf-8") + b"\0" for s in strings)


def generate(folder):
    """Writes the generated inputs into `folder` unless this version is there already."""
    stamp = os.path.join(folder, f"generated-v{VERSION}")
    if os.path.exists(stamp):
        return
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(0x5EED2024)
    prose = _prose(rng, INPUT_BYTES)
    files = {
        "random.bin": rng.randbytes(INPUT_BYTES),
        "key.bin": rng.randbytes(INPUT_BYTES),
        "ascii.txt": prose,
        "markup.txt": _markup(rng, prose, INPUT_BYTES),
        "mixed.txt": _mixed(rng, INPUT_BYTES),
        "names.bin": _pairs_file(_names(rng, 100_000)),
        "long.bin": _pairs_file(_long_texts(rng, prose)),
        "doubles.f64": _doubles(rng, 1_000_000),
    }
    for length in PAIR_LENGTHS:
        files[f"length-{length}.bin"] = _pairs_file(_texts_of_length(rng, prose, length))
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    open(stamp, "w").close()


# What the decoders read: the plug-in's encoders applied to the generated inputs,
# the bytes the benchmarks decode (they call the same encoders on the same inputs).
# Text is handed over as UTF-8, bytes raw.
DERIVED = [
    ("random.hex", "EncodingToHexZRV", "random.bin", "raw"),
    ("random.url", "EncodingToURLZRV", "random.bin", "raw"),
    ("random.qp", "EncodingToQuotedPrintableZRV", "random.bin", "raw"),
    ("markup.html", "EncodingToHTMLZRV", "markup.txt", "utf8"),
    ("mixed.html", "EncodingToHTMLZRV", "mixed.txt", "utf8"),
    ("mixed.cp1252", "EncodingToCP1252ZRV", "mixed.txt", "utf8"),
    ("mixed.latin1", "EncodingToISO8859ZRV", "mixed.txt", "utf8"),
    ("mixed.url", "EncodingToURLComponentZRV", "mixed.txt", "utf8", "0"),
]


def derive(folder, zrv):
    """Writes the encoders' outputs for the decoders, through one `zrv batch`."""
    lines = []
    for _, function, source, kind, *extra in DERIVED:
        path = os.path.join(folder, source)
        more = "".join("\t" + argument for argument in extra)
        if kind == "raw":
            lines.append(f"{function}\tfile:{path}{more}\n")
        else:
            with open(path, "rb") as f:
                lines.append(f"{function}\tutf8+hex:{f.read().hex()}{more}\n")
    done = subprocess.run([zrv, "batch"], input="".join(lines).encode("ascii"),
                          capture_output=True, check=True)
    results = done.stdout.decode("ascii").splitlines()
    if len(results) != len(DERIVED):
        raise RuntimeError(f"zrv batch gave {len(results)} results for {len(DERIVED)} calls")
    for (name, function, *_), line in zip(DERIVED, results):
        encoding, _, hex_bytes = line.partition(" ")
        if encoding in ("raise", "error:") or not hex_bytes:
            raise RuntimeError(f"{function} for {name}: {line[:200]}")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes.fromhex(hex_bytes))


def write_short(folder, program):
    """Writes the short strings' inputs (short-KIND-SIZE.bin): the short-call
    benchmark makes them, and they are written afresh each time, as the benchmark
    reads whatever is there."""
    subprocess.run([program, "--write-inputs", folder], check=True)


if __name__ == "__main__":
    import sys

    generate(sys.argv[1])
    derive(sys.argv[1], sys.argv[2])
    if len(sys.argv) > 3:
        write_short(sys.argv[1], sys.argv[3])
