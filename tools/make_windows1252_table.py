#!/usr/bin/env python3
"""Writes plugin/textformat/windows1252_table.inc: the code points of the bytes
0x80 to 0x9F in the windows-1252 encoding of the WHATWG Encoding standard.

Source: Python's own cp1252 codec (the Unicode Consortium's CP1252.TXT), with the
five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the C1
controls of the same value, as the standard's index-windows-1252 maps them. The
bytes 0x00-0x7F and 0xA0-0xFF stand for the code points of their own value; the
script checks that too. Run it from anywhere: python3 tools/make_windows1252_table.py
"""
import codecs
import os

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "..", "plugin", "textformat", "windows1252_table.inc")
UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def code_point(byte):
    if byte in UNDEFINED:
        return byte
    return ord(codecs.decode(bytes([byte]), "cp1252"))


def main():
    for byte in list(range(0x80)) + list(range(0xA0, 0x100)):
        assert code_point(byte) == byte, hex(byte)
    lines = ["// Written by tools/make_windows1252_table.py from Python's cp1252 codec, the five",
             "// undefined bytes as C1 controls (WHATWG index-windows-1252). Do not edit.",
             "// The code point of each byte 0x80..0x9F, in byte order."]
    for row in (0x80, 0x88, 0x90, 0x98):
        points = ", ".join(f"0x{code_point(b):04X}" for b in range(row, row + 8))
        lines.append(f"{points},  // 0x{row:02X}..0x{row + 7:02X}")
    with open(TARGET, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
