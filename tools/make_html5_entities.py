#!/usr/bin/env python3
"""Writes plugin/textformat/html5_entities.inc from Python's own tables.

The source is the standard library of the Python that runs this script (3.11 on
the machine the table was made on): `html.entities.html5`, the HTML standard's
named character references, and the two tables `html.unescape` reads numeric
references through (`html._invalid_charrefs`, `html._invalid_codepoints`).

Usage: python3 tools/make_html5_entities.py > plugin/textformat/html5_entities.inc
"""
import html
import html.entities
import sys


def main():
    table = html.entities.html5
    names = sorted(k[:-1] for k in table if k.endswith(';'))
    legacy = {k for k in table if not k.endswith(';')}
    # Every name without ";" also stands with it, for the same characters: the
    # table below keeps one row per name and a flag for the short form.
    assert all(k + ';' in table and table[k + ';'] == table[k] for k in legacy)
    out = sys.stdout
    out.write('// Made by tools/make_html5_entities.py from Python %d.%d.%d\'s html.entities.html5\n'
              % sys.version_info[:3])
    out.write('// and html.unescape\'s numeric tables; data, not code to edit by hand.\n')
    out.write('//\n// Named references, sorted by name (byte order): the name without ";", whether\n')
    out.write('// it is also read without ";" (the legacy names), and its one or two code points.\n')
    out.write('#define ZRV_HTML5_NAMES \\\n')
    for name in names:
        value = table[name + ';']
        cps = [ord(c) for c in value] + [0]
        out.write('  {"%s", %s, 0x%05X, 0x%05X}, \\\n'
                  % (name, 'true' if name in legacy else 'false', cps[0], cps[1]))
    out.write('\n')
    # What a numeric reference below U+00A0 gives: a code point, or -1 for none
    # (the reference is dropped). Values from U+00A0 on follow the rule in the
    # decoder, which the tests hold against html.unescape.
    out.write('// Numeric references 0 to 0x9F: the code point each decodes to, -1 for none.\n')
    out.write('#define ZRV_HTML5_LOW_NUMBERS \\\n')
    for row in range(0, 0xA0, 16):
        values = []
        for v in range(row, row + 16):
            text = html.unescape('&#%d;' % v)
            assert len(text) <= 1
            values.append('0x%04X' % ord(text) if text else '-1')
        out.write('  %s, /* 0x%02X..0x%02X */ \\\n' % (', '.join(values), row, row + 15))
    out.write('\n')


if __name__ == '__main__':
    main()
