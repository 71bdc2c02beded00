#!/usr/bin/env python3
"""Re-packs a DXT5 file as DXT3: each block's interpolated alpha becomes 4-bit explicit alpha."""
import struct
import sys

src, dst = sys.argv[1], sys.argv[2]
data = bytearray(open(src, "rb").read())
assert data[84:88] == b"DXT5"
data[84:88] = b"DXT3"
for offset in range(128, len(data), 16):
    a0, a1 = data[offset], data[offset + 1]
    bits = int.from_bytes(data[offset + 2:offset + 8], "little")
    if a0 > a1:
        table = [a0, a1] + [((7 - i) * a0 + i * a1 + 3) // 7 for i in range(1, 7)]
    else:
        table = [a0, a1] + [((5 - i) * a0 + i * a1 + 2) // 5 for i in range(1, 5)] + [0, 255]
    alphas = [table[(bits >> (3 * n)) & 7] for n in range(16)]
    rows = []
    for r in range(4):
        value = 0
        for c in range(4):
            value |= (alphas[r * 4 + c] >> 4) << (4 * c)
        rows.append(value)
    data[offset:offset + 8] = struct.pack("<4H", *rows)
open(dst, "wb").write(data)
