#!/usr/bin/env python3
# Writes src/framework/math_tables.cpp: the quarter-wave cosine table and the arctangent
# table of the framework's fixed-point trigonometry. Run from the repository root.
import math

def row(values):
    return "\n".join("    " + ", ".join(str(v) for v in values[i:i + 12]) + ","
                     for i in range(0, len(values), 12))

def nearest(x):
    return int(math.floor(x + 0.5))

cos_val = [nearest(65536 * math.cos(2 * math.pi * k / 16384)) for k in range(4097)]
atan_val = [nearest(65536 * math.atan(k / 2048) / (2 * math.pi)) for k in range(2049)]

with open("src/framework/math_tables.cpp", "w") as out:
    out.write("// Trigonometry tables, written by scripts/gen_math_tables.py; do not edit.\n")
    out.write('#include "tesk_math.h"\n\n')
    out.write("// 65536 x cos(2 pi k / 16384), a quarter wave.\n")
    out.write("const int32_t cos_val[4097] = {\n" + row(cos_val) + "\n};\n\n")
    out.write("// 65536 x atan(k / 2048) / (2 pi), up to one eighth of a turn.\n")
    out.write("const int32_t atan_val[2049] = {\n" + row(atan_val) + "\n};\n")
