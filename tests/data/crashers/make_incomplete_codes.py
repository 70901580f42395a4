#!/usr/bin/python3
"""Writes the two crashers of incomplete Huffman codes into png/: 4 x 2 RGB
pictures of black and white whose one deflate block is dynamic, with a
literal/length code (incomplete-literal-code.png) or a distance code
(incomplete-distance-code.png) that leaves codes unused. The stream never
uses those codes and its Adler-32 is right, yet zlib refuses the block."""
import os
import struct
import zlib


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):  # an n-bit field, least significant bit first
        self.bits += [(value >> i) & 1 for i in range(n)]

    def code(self, value, n):  # a Huffman code, most significant bit first
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b[i + k] << k for k in range(8)) for i in range(0, len(b), 8))


def canonical(lengths):
    """The codes deflate assigns to the lengths: {symbol: (code, length)}."""
    codes, code = {}, 0
    for n in range(1, 16):
        for s, length in enumerate(lengths):
            if length == n:
                codes[s] = (code, n)
                code += 1
        code <<= 1
    return codes


ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def dynamic_block(raw, literal_lengths, distance_lengths):
    w = Bits()
    w.put(1, 1)  # final
    w.put(2, 2)  # dynamic
    w.put(len(literal_lengths) - 257, 5)
    w.put(len(distance_lengths) - 1, 5)
    # The lengths, runs of zeros as symbol 18 (11 to 138) or 17 (3 to 10).
    sequence, all_lengths, i = [], literal_lengths + distance_lengths, 0
    while i < len(all_lengths):
        run = 0
        while i + run < len(all_lengths) and all_lengths[i + run] == 0:
            run += 1
        if run >= 11:
            n = min(run, 138)
            sequence.append((18, n - 11, 7))
        elif run >= 3:
            n = run
            sequence.append((17, n - 3, 3))
        else:
            n = 1
            sequence.append((all_lengths[i], 0, 0))
        i += n
    # A complete code-length code over the five symbols used.
    code_lengths = [0] * 19
    for s, n in {0: 2, 1: 3, 2: 2, 17: 3, 18: 2}.items():
        code_lengths[s] = n
    w.put(len(ORDER) - 1 - 4, 4)  # send 18 lengths: up to symbol 1
    for s in ORDER[:18]:
        w.put(code_lengths[s], 3)
    length_codes = canonical(code_lengths)
    for symbol, extra, extra_bits in sequence:
        w.code(*length_codes[symbol])
        w.put(extra, extra_bits)
    literal_codes = canonical(literal_lengths)
    for byte in raw:
        w.code(*literal_codes[byte])
    w.code(*literal_codes[256])
    return w.bytes()


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(stream):
    header = struct.pack(">IIBBBBB", 4, 2, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", stream)
            + chunk(b"IEND", b""))


raw = bytes([0] + [0, 0, 0, 255, 255, 255] * 2 + [0] + [255, 255, 255, 0, 0, 0] * 2)
literals = [0] * 257
distances = [1, 1]
# Literals 0 and 255 and the end of the block, each of two bits: three of
# the four codes of two bits, one unused.
literals[0] = literals[255] = literals[256] = 2
incomplete_literals = dynamic_block(raw, literals, distances)
# A whole literal/length code, and distance codes of one and two bits.
literals[0] = 1
incomplete_distances = dynamic_block(raw, literals, [1, 2])

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png")
for name, block in (("incomplete-literal-code.png", incomplete_literals),
                    ("incomplete-distance-code.png", incomplete_distances)):
    stream = b"\x78\x01" + block + struct.pack(">I", zlib.adler32(raw))
    with open(os.path.join(here, name), "wb") as f:
        f.write(png(stream))
