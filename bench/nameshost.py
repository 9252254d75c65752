#!/usr/bin/env python3
"""Writes a host of many small directory tables for timing name look-ups.

    nameshost.py DIR TABLES BUCKETS upper|lower|mixed [LISTED]

TABLES directory tables of five entries, spread over BUCKETS bucket
directories (DIRFILES/0 to DIRFILES/9, at most ten), 500 to an area; the
table files named in upper case, in lower case, or mixed (an upper-case name
with a lower-case extension), everything else in upper case, so that hosts
differing only there can be timed side by side. With LISTED, the areas name
only that many of the tables, spread evenly over them, and the others are
empty files: a directory of TABLES names that answers LISTED look-ups.
"""
import datetime
import os
import struct
import sys


def table(fields, records):
    """A dBase III table: header, field descriptors, records, end mark."""
    record_length = 1 + sum(width for _, _, width in fields)
    header_length = 32 + 32 * len(fields) + 1
    today = datetime.date.today()
    out = bytearray(struct.pack('<BBBBIHH20x', 0x03, today.year - 1900, today.month, today.day,
                                len(records), header_length, record_length))
    for name, kind, width in fields:
        out += struct.pack('<11sc4xBB14x', name.encode(), kind.encode(), width, 0)
    out += b'\r'
    for record in records:
        text = ''.join(value.ljust(width)[:width] for value, (_, _, width) in zip(record, fields))
        out += b' ' + text.encode('ascii')
    out += b'\x1a'
    return bytes(out)


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    base, tables, buckets, case = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    listed = int(sys.argv[5]) if len(sys.argv) == 6 else tables
    if case not in ('upper', 'lower', 'mixed') or not 1 <= buckets <= 10 or not 1 <= listed <= tables:
        sys.exit(__doc__)
    for sub in ('CTL/PROFILES', 'AREAS'):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    for b in range(buckets):
        os.makedirs(os.path.join(base, 'DIRFILES', str(b)), exist_ok=True)
    per_area = 500
    entries = table([('ENTRYTYPE', 'C', 2), ('DATE', 'D', 8), ('SIZE', 'N', 10)],
                    [('01', '2024%02d%02d' % (1 + i % 12, 1 + i), '%10d' % (1000 * i + 7)) for i in range(5)])
    profile = []
    rows = []
    step = tables // listed
    for n in range(tables):
        name = 'D%07d' % (n * 10 + n % buckets)  # the eighth character names the bucket
        file = name + '.DBF'
        if case == 'lower':
            file = file.lower()
        elif case == 'mixed':
            file = name + '.dbf'
        named = n % step == 0 and len(rows) < listed
        with open(os.path.join(base, 'DIRFILES', name[7], file), 'wb') as f:
            if named:
                f.write(entries)
        if named:
            rows.append((name, 'Directory %d' % n))
    for a in range((len(rows) + per_area - 1) // per_area):
        area = 'AREA%04d' % (a + 1)
        profile.append(('Area %d' % (a + 1), area))
        with open(os.path.join(base, 'AREAS', area + '.DBF'), 'wb') as f:
            f.write(table([('DIRFILE', 'C', 8), ('DIRDESC', 'C', 40)], rows[a * per_area:(a + 1) * per_area]))
    with open(os.path.join(base, 'CTL', 'PROFILES', 'MAIN.DBF'), 'wb') as f:
        f.write(table([('AREADESC', 'C', 40), ('FILEAREA', 'C', 8)], profile))


if __name__ == '__main__':
    main()
