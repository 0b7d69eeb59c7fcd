#!/usr/bin/env python3
# Writes src/framework/charset_tables.cpp: the UTF-8 tables of the console character set,
# derived from the characters each code stands for, and checks them against known
# conversions before writing. Run from the repository root.

SUPERSCRIPT = [0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077,
               0x2078, 0x2079, 0x1D43, 0x1D47, 0x1D9C, 0x1D48, 0x1D49, 0x1DA0]

HIRAGANA = "あいうえお かきくけこ さしすせそ たちつてと なにぬねの はひふへほ まみむめも やゆよ らりるれろ わをん っゃゅょ"
KATAKANA = "アイウエオ カキクケコ サシスセソ タチツテト ナニヌネノ ハヒフヘホ マミムメモ ヤユヨ ラリルレロ ワヲン ッャュョ"

VS = 0xFE0F  # the emoji variation selector
GLYPHS = [
    # entries 0-25: codes 128-153
    [0x2588], [0x2592], [0x1F431], [0x2B07, VS], [0x2591], [0x273D], [0x25CF], [0x2665],
    [0x2609], [0xC6C3], [0x2302], [0x2B05, VS], [0x1F610], [0x266A], [0x1F17E, VS], [0x25C6],
    [0x2026], [0x27A1, VS], [0x2605], [0x29D7], [0x2B06, VS], [0x02C7], [0x2227], [0x274E],
    [0x25A4], [0x25A5],
    # entries 26-41: codes 16-31
    [0x25AE], [0x25A0], [0x25A1], [0x2059], [0x2058], [0x2016], [0x25C0], [0x25B6],
    [0x300C], [0x300D], [0x00A5], [0x2022], [0x3001], [0x3002], [0x309B], [0x309C],
    # entries 42-43: codes 254-255
    [0x25DC], [0x25DD],
] + [[0x1D622 + i] for i in range(26)]  # entries 44-69: codes 65-90

def utf8(points):
    return "".join(chr(p) for p in points).encode("utf-8")

def word(b):
    v = 0
    for x in b:
        v = (v << 8) | x
    return v

superscript = [word(utf8([p])) for p in SUPERSCRIPT]

def kana(text):
    chars = text.replace(" ", "")
    assert len(chars) == 50, len(chars)
    out = []
    for ch in chars:
        b = ch.encode("utf-8")
        assert len(b) == 3 and b[0] == 0xE3
        out.append(word(b[1:]))
    return out

hiragana = kana(HIRAGANA)
katakana = kana(KATAKANA)

glyph = []
for points in GLYPHS:
    b = utf8(points)
    assert 0 < len(b) <= 7 and 0 not in b
    glyph.append(list(b) + [0] * (7 - len(b)))
assert len(glyph) == 70

# Known conversions: hiragana a (154) and katakana a (204), the down arrow (131) with its
# selector, the first console capital, and the lengths of the superscripts.
assert hiragana[0] == 0x8182
assert katakana[0] == 0x82A2
assert bytes(glyph[3][:6]) == bytes([0xE2, 0xAC, 0x87, 0xEF, 0xB8, 0x8F])
assert bytes(glyph[44][:4]) == bytes([0xF0, 0x9D, 0x98, 0xA2])
assert all((superscript[i] >> 16) == 0 for i in (1, 2, 3))
assert all((superscript[i] >> 16) != 0 for i in range(16) if i not in (1, 2, 3))

def rows(values, fmt, per):
    items = [fmt(v) for v in values]
    return "\n".join("    " + ", ".join(items[i:i + per]) + ","
                     for i in range(0, len(items), per))

with open("src/framework/charset_tables.cpp", "w") as out:
    out.write("// UTF-8 tables of the console character set, written by scripts/gen_charset_tables.py;\n")
    out.write("// do not edit.\n")
    out.write('#include "tesk_text.h"\n\n')
    out.write("// Codes 0-15: superscript 0-9 and a-f, the bytes right-aligned.\n")
    out.write("const uint32_t unicode_superscript[16] = {\n"
              + rows(superscript, lambda v: "0x%06X" % v, 8) + "\n};\n\n")
    out.write("// Codes 154-203 and 204-253: the second and third bytes after 0xE3.\n")
    out.write("const uint32_t unicode_hiragana[50] = {\n"
              + rows(hiragana, lambda v: "0x%04X" % v, 10) + "\n};\n")
    out.write("const uint32_t unicode_katakana[50] = {\n"
              + rows(katakana, lambda v: "0x%04X" % v, 10) + "\n};\n\n")
    out.write("// Entries 0-25 codes 128-153, 26-41 codes 16-31, 42-43 codes 254-255, 44-69 codes\n")
    out.write("// 65-90; each sequence ends at its first zero byte.\n")
    out.write("const uint8_t unicode_glyph[70][7] = {\n")
    for g in glyph:
        out.write("    {" + ", ".join("0x%02X" % x for x in g) + "},\n")
    out.write("};\n")
