#!/usr/bin/env python3
"""Writes the small seed corpora of the engine's fuzz targets into fuzz/corpus/fuzz_store_*/.

The files are built here from the layouts in shared/store/FORMAT.md, independently of the engine.
Run from anywhere: python3 shared/store/fuzz/make_seeds.py
"""
import os
import random
import struct

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
MARK = b"zaROZI v3.00"


def i32(v):
    return struct.pack("<i", v)


def record_file(size, records):
    per_block = 32768 // size
    data = per_block * size
    blocks = max(1, -(-len(records) // per_block))
    head = MARK.ljust(16, b"\0") + i32(0) + i32(0) + i32(len(records)) + i32(blocks)
    head += i32(size) + i32(per_block) + bytes(12)
    body = b""
    for b in range(blocks):
        chunk = b"".join(records[b * per_block:(b + 1) * per_block])
        body += i32(data) + chunk.ljust(data, b"\0")
    return head + body


def key_index(key_length, blocks):
    """blocks: list of lists of (key bytes, value), each list sorted, in file order."""
    per_block = 16384 // (key_length + 4)
    count = sum(len(b) for b in blocks)
    out = MARK.ljust(15, b"\0") + i32(len(blocks)) + i32(count) + i32(per_block) + i32(key_length)
    for entries in blocks:
        area = b"".join(i32(v) + k.ljust(key_length, b"\0") for k, v in entries)
        out += i32(len(entries)) + area.ljust(per_block * (key_length + 4), b"\0")
    return out


def blob_file(strings):
    out = MARK.ljust(16, b"\0")
    for s in strings:
        out += i32(len(s)) + i32(0) + s
    return out


def legacy(blocks, links, table_chain, directory_count):
    out = bytearray(MARK.ljust(32, b"\0") + bytes(512 * blocks))
    out[24:28] = i32(directory_count)
    table = [-2] * (128 * len(table_chain))
    for a, b in links.items():
        table[a] = b
    for i, v in enumerate(table):
        at = 32 + table_chain[i // 128] * 512 + (i % 128) * 4
        out[at:at + 4] = i32(v)
    for e in range(min(directory_count, 32)):
        at = 32 + 512 + e * 16
        out[at:at + 16] = i32(100 + e) + i32(4) + i32(10) + i32(0)
    return bytes(out)


def write(target, name, data):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    assert len(data) <= 65536, (target, name, len(data))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    rec = lambda size, tag: bytes((tag * 31 + i) & 0xFF for i in range(size))
    write("fuzz_store_record", "articles_empty", record_file(612, []))
    write("fuzz_store_record", "articles_3", record_file(612, [rec(612, t) for t in range(3)]))
    write("fuzz_store_record", "header_1", record_file(1032, [rec(1032, 1)]))
    write("fuzz_store_record", "outbox_2", record_file(2124, [rec(2124, t) for t in range(2)]))
    write("fuzz_store_record", "one_per_block_3", record_file(20000, [rec(20000, t) for t in range(3)]))

    k = lambda s: s.encode()
    write("fuzz_store_index", "empty_80", key_index(80, [[]]))
    write("fuzz_store_index", "five_80", key_index(80, [[(k("<%d@h>" % i), i) for i in range(5)]]))
    lower = [(k("<%05d@h>" % i), i) for i in range(98)]
    upper = [(k("<%05d@h>" % i), i) for i in range(98, 196)]
    write("fuzz_store_index", "split_80", key_index(80, [lower, upper]))
    # Key length 4000: four entries per block. Equal keys span blocks, listed out of file order.
    write("fuzz_store_index", "equal_4000",
          key_index(4000, [[(b"a", 0), (b"k", 1)], [(b"k", 2), (b"k", 3), (b"l", 4)],
                           [(b"k", 5), (b"k", 6)]]))
    write("fuzz_store_index", "single_16380",
          key_index(16380, [[(b"m", 0)], [(b"c", 1)], [(b"x", 2)]]))

    write("fuzz_store_blob", "empty", blob_file([]))
    write("fuzz_store_blob", "texts", blob_file([b"hello\0", b"", b"0123456789", b"x" * 300]))

    write("fuzz_store_legacy", "small", legacy(2, {0: -1, 1: -1}, [0], 3))
    write("fuzz_store_legacy", "chained", legacy(6, {0: 2, 2: -1, 1: 3, 3: 5, 5: -1, 4: -1},
                                                 [0, 2], 70))

    rng = random.Random(5)
    for n in range(4):
        write("fuzz_store_table", "ops_%d" % n, bytes(rng.randrange(256) for _ in range(30 + 90 * n)))


if __name__ == "__main__":
    main()
