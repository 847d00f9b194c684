#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets into SEEDS/run, SEEDS/decode, SEEDS/roundtrip,
SEEDS/stub_stream.

Usage: make_seeds.py KOZPACK SEEDS

run: bare archives from kozpack at every kind of level (one of them of bytes whose codes
outgrow the decoder's direct tables), and crafted ones for what the packer
never writes (a failing CRC, forward slashes, extended headers, folders with data, a declared
size far beyond the data). decode: the compressed entries of those archives, each behind its
original size as two little-endian bytes. roundtrip: a level byte and a file's bytes.
stub_stream: images behind an even byte, hand-made streams behind an odd one and a size.
Run by `make fuzz` before the targets start; what the fuzzers keep is minimised into
fuzz/corpus/ with `make fuzz-merge`.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

HEADER_ID = b"\x60\xea"
DIRECTORY = 3


def header(name, method=0, file_type=0, data=b"", original=None, crc=None, flags=0,
           attributes=0x20, comment=b"", extended=()):
    original = len(data) if original is None else original
    crc = zlib.crc32(data) if crc is None else crc
    basic = struct.pack("<BBBBBBBBIIIIHH", 30, 11, 0, 0, flags, method, file_type, 0,
                        0x5A8C6000, len(data), original, crc, 0, attributes)
    basic += b"\0\0" + name + b"\0" + comment + b"\0"
    out = HEADER_ID + struct.pack("<H", len(basic)) + basic + struct.pack("<I", zlib.crc32(basic))
    for ext in extended:
        out += struct.pack("<H", len(ext)) + ext + struct.pack("<I", zlib.crc32(ext))
    return out + b"\0\0" + data


def archive(*entries, comment=b"seed\n"):
    main = header(b"main", file_type=2, comment=comment)
    return main + b"".join(entries) + HEADER_ID + b"\0\0"


def crafted():
    text = b"The quick brown fox jumps over the lazy dog.\n" * 3
    yield "stored_and_folder", archive(header(b"DIR", file_type=DIRECTORY),
                                       header(b"DIR\\A.TXT", data=text))
    yield "data_error", archive(header(b"BAD.TXT", data=text, crc=0x12345678))
    yield "forward_slashes", archive(header(b"a/b/c.txt", data=b"abc", flags=0x10))
    yield "extended_header", archive(header(b"E.TXT", data=b"xyz", extended=[b"\x01\x02\x03"]))
    yield "read_only", archive(header(b"RO.TXT", data=b"read only", attributes=0x21))
    yield "folder_with_data", archive(header(b"F", file_type=DIRECTORY, data=b"ignored"))
    yield "unsafe_names", archive(header(b"..\\X", data=b"1"), header(b"\\ROOT", data=b"2"),
                                  header(b"C:DRIVE", data=b"3"))
    yield "zero_bits_large", archive(header(b"BIG", method=1, data=b"", original=1 << 20,
                                            crc=zlib.crc32(b"\0" * (1 << 20))))
    yield "empty", archive(comment=b"")


def entries(blob):
    """(method, original size, data) of every entry of a bare archive."""
    at, first = 0, True
    while blob[at:at + 2] == HEADER_ID:
        size = struct.unpack_from("<H", blob, at + 2)[0]
        if size == 0:
            return
        basic = blob[at + 4:at + 4 + size]
        at += 4 + size + 4
        while True:
            ext = struct.unpack_from("<H", blob, at)[0]
            at += 2
            if ext == 0:
                break
            at += ext + 4
        if first:
            first = False
            continue
        method, file_type = basic[5], basic[6]
        packed, original = struct.unpack_from("<II", basic, 12)
        if file_type == DIRECTORY:
            continue
        yield method, original, blob[at:at + packed]
        at += packed


def skewed():
    """Bytes whose frequencies follow the Fibonacci numbers, shuffled: their Huffman codes run
    past the decoder's direct tables, up to the longest length the format allows."""
    counts, a, b = [], 1, 1
    for _ in range(22):
        counts.append(a)
        a, b = b, a + b
    data = bytearray()
    for symbol, count in enumerate(counts):
        data += bytes([symbol * 11 % 256]) * count
    random.Random(1).shuffle(data)
    return bytes(data)


def main():
    kozpack, seeds = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(here)
    for kind in ("run", "decode", "roundtrip", "stub_stream"):
        os.makedirs(os.path.join(seeds, kind), exist_ok=True)
    archives = dict(crafted())
    with tempfile.TemporaryDirectory() as work:
        for level in (0, 1, 6, 9):
            out = os.path.join(work, "l%d.koz" % level)
            subprocess.run([kozpack, "create", "-q", "--archive-only", "-%d" % level,
                            "--comment", "demo", "-o", out,
                            os.path.join(source, "demo", "example")], check=True)
            archives["demo_level%d" % level] = open(out, "rb").read()
        long_codes = os.path.join(work, "long-codes.bin")
        open(long_codes, "wb").write(skewed()[:60000])
        out = os.path.join(work, "long.koz")
        subprocess.run([kozpack, "create", "-q", "--archive-only", "-9", "-o", out, long_codes],
                       check=True)
        archives["long_codes_level9"] = open(out, "rb").read()
        out = os.path.join(work, "src.koz")
        subprocess.run([kozpack, "create", "-q", "--archive-only", "-9", "-o", out,
                        os.path.join(source, "src", "base")], check=True)
        archives["source_level9"] = open(out, "rb").read()
    for name, blob in archives.items():
        open(os.path.join(seeds, "run", name), "wb").write(blob)
        for index, (method, original, data) in enumerate(entries(blob)):
            if method != 0 and original < 65536:
                with open(os.path.join(seeds, "decode", "%s_%d" % (name, index)), "wb") as f:
                    f.write(struct.pack("<H", original) + data)
    files = {
        "zeros": bytes(3000),
        "text": b"The quick brown fox jumps over the lazy dog.\n" * 40,
        "bytes": bytes(range(256)) * 4,
        "format": open(os.path.join(source, "src", "base", "format.h"), "rb").read(),
        "long_codes": skewed()[:30000],
    }
    for name, data in files.items():
        for level in (1, 6, 9):
            with open(os.path.join(seeds, "roundtrip", "%s_%d" % (name, level)), "wb") as f:
                f.write(bytes([level - 1]) + data)
    # stub_stream: images to pack (an even first byte) and hand-made streams (an odd one).
    build = os.path.dirname(os.path.abspath(kozpack))
    images = {"zeros": bytes(3000), "text": files["text"], "bytes": files["bytes"]}
    linked = os.path.join(build, "kozmini_linked.exe")
    if os.path.exists(linked):
        images["dos_image"] = open(linked, "rb").read()[32:4096]
    for name, data in images.items():
        with open(os.path.join(seeds, "stub_stream", "image_" + name), "wb") as f:
            f.write(bytes([0x40]) + data)
    streams = {"match": b"\x40a\x00", "repeat": b"\x70a", "runs_on": b"\x7fa\xff\xff\xff"}
    for name, data in streams.items():
        with open(os.path.join(seeds, "stub_stream", "stream_" + name), "wb") as f:
            f.write(b"\x01\x03\x00" + data)


if __name__ == "__main__":
    main()
