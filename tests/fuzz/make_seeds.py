#!/usr/bin/env python3
"""Writes the fuzzer's seed inputs into tests/fuzz/corpus/.

The seed is a small Jet 3 database laid out here from the format's description, so that the
fuzzer starts from every structure the engine reads: the masked header, the catalogue, a table
definition, usage maps, data rows (fixed and variable columns, a row past 256 bytes with its
jump table, a deleted row, a moved row and its lookup row), long values (inline, one page, a
chain of two parts) and an index tree (a node page with a tail page over two leaves, prefix
compressed entries). A few cut copies of it follow. Run it again after changing it; the inputs
the fuzzer found faults with are kept beside the seeds and are not written here.
"""

import os
import struct

PAGE = 2048
HERE = os.path.dirname(os.path.abspath(__file__))


def rc4(key, length):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out, a, b = [], 0, 0
    for _ in range(length):
        a = (a + 1) % 256
        b = (b + state[a]) % 256
        state[a], state[b] = state[b], state[a]
        out.append(state[(state[a] + state[b]) % 256])
    return bytes(out)


def header_page(version=0):
    page = bytearray(PAGE)
    page[0], page[1] = 0x00, 0x01
    page[4:19] = b"Standard Jet DB"
    page[0x14] = version
    plain = bytearray(126)
    struct.pack_into("<HHI", plain, 0x3A - 0x18, 0x0409, 1252, 0)
    mask = rc4(bytes([0xC7, 0xDA, 0x39, 0x6B]), 126)
    page[0x18:0x18 + 126] = bytes(p ^ m for p, m in zip(plain, mask))
    return page


def data_page(table_page, rows, tag=None):
    """rows: list of (bytes, flags); stored from the end of the page down."""
    page = bytearray(PAGE)
    page[0], page[1] = 0x01, 0x01
    if tag:
        page[4:8] = tag
    else:
        struct.pack_into("<I", page, 4, table_page)
    struct.pack_into("<H", page, 8, len(rows))
    end = PAGE
    for i, (row, flags) in enumerate(rows):
        start = end - len(row)
        page[start:end] = row
        struct.pack_into("<H", page, 10 + 2 * i, start | flags)
        end = start
    struct.pack_into("<H", page, 2, end - (10 + 2 * len(rows)))
    return page


def usage_map(first_page, pages):
    bitmap = bytearray(128 - 5)
    for p in pages:
        bitmap[(p - first_page) // 8] |= 1 << ((p - first_page) % 8)
    return bytes([0]) + struct.pack("<I", first_page) + bytes(bitmap)


# A column: (name, type, number, var_index, fixed_offset, length, fixed)
def table_definition(columns, reals, logicals, owned_pointer, table_type, row_count,
                     max_columns=None, var_slots=None):
    """max_columns and var_slots count deleted columns too, when the table has some."""
    if max_columns is None:
        max_columns = len(columns)
    if var_slots is None:
        var_slots = sum(1 for c in columns if not c[6])
    body = bytearray()
    body += struct.pack("<IIIB", 0, row_count, 0, table_type)
    body += struct.pack("<HHH", max_columns, var_slots, len(columns))
    body += struct.pack("<II", len(logicals), len(reals))
    body += struct.pack("<II", owned_pointer, 0)
    body += bytes(8 * len(reals))
    for name, ctype, number, var_index, fixed_offset, length, fixed in columns:
        flags = 0x03 if fixed else 0x02
        body += struct.pack("<BHHHHHHBHH", ctype, number, var_index, number, 1, 0x0409, 1252,
                            flags, fixed_offset, length)
    for column in columns:
        name = column[0].encode("cp1252")
        body += bytes([len(name)]) + name
    for column_numbers, root, flags in reals:
        slots = bytearray()
        for i in range(10):
            if i < len(column_numbers):
                slots += struct.pack("<HB", column_numbers[i], 1)
            else:
                slots += struct.pack("<HB", 0xFFFF, 0)
        body += slots + struct.pack("<IIB", 0, root, flags)
    for name, real, kind in logicals:
        body += struct.pack("<IIBIIBBB", real, real, 0, 0xFFFFFFFF, 0, 0, 0, kind)
    for name, real, kind in logicals:
        encoded = name.encode("cp1252")
        body += bytes([len(encoded)]) + encoded
    body += struct.pack("<H", 0xFFFF)
    page = bytearray(PAGE)
    page[0], page[1] = 0x02, 0x01
    page[2:4] = b"VC"
    page[8:8 + len(body)] = body
    struct.pack_into("<I", page, 8, len(body))
    return page


def row(column_count, fixed, variables, not_null, var_slots):
    """A Jet 3 row: fixed bytes, variable values by slot (None: absent), null mask bits."""
    out = bytearray([column_count]) + fixed
    offsets = []
    for value in variables:
        offsets.append(len(out))
        out += value
    offsets.append(len(out))
    mask = bytearray((column_count + 7) // 8)
    for n in not_null:
        mask[n // 8] |= 1 << (n % 8)
    trailer_fixed = len(offsets) + 1 + len(mask)
    jumps = 0
    while (len(out) + trailer_fixed + jumps - 1) // 256 != jumps:
        jumps += 1
    for off in reversed(offsets):
        out.append(off & 0xFF)
    jump_bytes = []
    for j in range(jumps):
        first = next((i for i, off in enumerate(offsets) if off >= 256 * (j + 1)), 0xFF)
        jump_bytes.append(first)
    out += bytes(reversed(jump_bytes))
    out.append(var_slots)
    out += mask
    return bytes(out)


def text_key(text):
    return b"\x7f" + bytes(0x60 + ord(c.upper()) - ord("A") for c in text) + b"\x00"


def long_key(value):
    return b"\x7f" + struct.pack(">I", (value ^ 0x80000000) & 0xFFFFFFFF)


def index_page(kind, table_page, entries, prefix_len, prev=0, next_page=0, tail=0, level=0):
    """entries: full entry bytes, sorted."""
    page = bytearray(PAGE)
    page[0], page[1] = kind, 0x01
    struct.pack_into("<IIII", page, 4, table_page, prev, next_page, tail)
    page[20] = prefix_len
    page[21] = level
    position = 0
    packed = bytearray()
    for i, entry in enumerate(entries):
        stored = entry if i == 0 else entry[prefix_len:]
        packed += stored
        position += len(stored)
        page[22 + position // 8] |= 1 << (position % 8)
    page[248:248 + len(packed)] = packed
    return page


def entry(key, page, row_number, child=None):
    out = key + struct.pack(">I", page)[1:] + bytes([row_number])
    if child is not None:
        out += struct.pack(">I", child)
    return out


def long_value(storage, length, pointer=0, inline=b""):
    return struct.pack("<III", (storage << 30) | length, pointer, 0) + inline


def seed_database():
    catalogue_page, table_page, data, lval = 2, 4, 5, 8
    catalogue = table_definition(
        [("Id", 4, 0, 0, 0, 4, True), ("Name", 10, 1, 0, 0, 255, False),
         ("Type", 3, 2, 0, 4, 2, True), ("Flags", 4, 3, 0, 6, 4, True)],
        [], [], (1 << 8) | 0, 0x53, 2)

    def catalogue_row(ident, name, kind, flags):
        fixed = struct.pack("<ihi", ident, kind, flags)
        return row(4, fixed, [name.encode("cp1252")], [0, 1, 2, 3], 1)

    catalogue_rows = data_page(catalogue_page, [
        (catalogue_row(2, "MSysObjects", 1, -0x80000000), 0),
        (catalogue_row(table_page, "Articles", 1, 0), 0),
    ])
    # Column number 2 (variable slot 1) was deleted: the numbers and slots after it keep
    # their places, rows still hold its (empty) slot.
    articles = table_definition(
        [("numart", 4, 0, 0, 0, 4, True), ("titre", 10, 1, 0, 0, 50, False),
         ("note", 12, 3, 2, 0, 0, False), ("image", 11, 4, 3, 0, 0, False),
         ("actif", 1, 5, 0, 0, 1, True)],
        [([1], 9, 0), ([0], 10, 1)],
        [("ititre", 0, 0), ("PrimaryKey", 1, 1)],
        (1 << 8) | 1, 0x4E, 5, max_columns=6, var_slots=4)

    memo_page_text = b"a memo on a page of its own " * 3
    chain_first, chain_second = b"first part of an OLE value|", b"second part"
    lval_page = data_page(0, [
        (memo_page_text, 0),
        (struct.pack("<I", (lval << 8) | 2) + chain_first, 0),
        (struct.pack("<I", 0) + chain_second, 0),
    ], tag=b"LVAL")

    def article(numart, titre, note, image, actif):
        values = [titre.encode("cp1252") if titre is not None else b"", b""]
        not_null = [0]
        if titre is not None:
            not_null.append(1)
        values.append(note if note is not None else b"")
        if note is not None:
            not_null.append(3)
        values.append(image if image is not None else b"")
        if image is not None:
            not_null.append(4)
        if actif:
            not_null.append(5)
        return row(6, struct.pack("<i", numart), values, not_null, 4)

    rows = [
        (article(1, "code alpha", long_value(2, 5, 0, b"hello"), None, True), 0),
        (article(2, "Beta", long_value(1, len(memo_page_text), (lval << 8) | 0), None, False),
         0),
        (article(3, None, None, long_value(0, len(chain_first) + len(chain_second),
                                           (lval << 8) | 1), True), 0),
        (article(9, "deleted", None, None, False), 0x8000),
        (struct.pack("<I", (data << 8) | 5), 0x4000),  # row 4 moved to row 5
        (article(4, "Code moved", None, None, True), 0x8000),
        (article(5, "X" * 300, None, None, True), 0),
    ]
    data_rows = data_page(table_page, rows)
    usage = data_page(0, [(usage_map(0, [3]), 0), (usage_map(0, [data]), 0)])

    # ititre: one leaf (entries share the 0x7f flag as prefix). PrimaryKey: a node page
    # listing leaf 6 and naming leaf 7 as its tail.
    titles = sorted([(text_key("codealpha"), 0), (text_key("beta"), 1),
                     (b"\x00", 2), (text_key("codemoved"), 4), (text_key("x" * 20), 6)])
    ititre = index_page(0x04, table_page, [entry(k, data, r) for k, r in titles], 1)
    keys = [(long_key(n), r) for n, r in [(1, 0), (2, 1), (3, 2), (4, 4), (5, 6)]]
    leaf_a = index_page(0x04, table_page, [entry(k, data, r) for k, r in keys[:3]], 3,
                        next_page=7)
    leaf_b = index_page(0x04, table_page, [entry(k, data, r) for k, r in keys[3:]], 3, prev=6)
    node = index_page(0x03, table_page, [entry(keys[2][0], data, keys[2][1], child=6)], 0,
                      tail=7, level=1)

    pages = [header_page(), usage, catalogue, catalogue_rows, articles, data_rows, leaf_a,
             leaf_b, lval_page, ititre, node]
    return b"".join(bytes(p) for p in pages)


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    database = seed_database()
    seeds = {
        "seed-catalogue.mdb": database,
        "seed-first-pages.mdb": database[:4 * PAGE],
        "seed-header.mdb": bytes(header_page()),
        "seed-jet4-header.mdb": bytes(header_page(version=1)),
        "seed-empty": b"",
    }
    for name, content in seeds.items():
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
