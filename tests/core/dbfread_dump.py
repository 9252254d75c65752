"""Dumps a table as an independent reader (dbfread) sees it, for the corpus test.

Output, tab-separated, one item per line:
  FIELD name-hex type length decimals
  REC deleted                      (records first, then the deleted ones)
  VAL name-hex raw-hex typed           (typed: '-' when not compared)
  NOTYPED                          (the reader could not convert the values)
"""
import datetime
import sys

import dbfread


def typed(field, value):
    if field.type in 'NF':
        return 'None' if value is None else repr(float(value))
    if field.type == 'D':
        return 'None' if value is None else value.isoformat()
    if field.type == 'L':
        return repr(value)
    if field.type == 'M':
        if value is None:
            return ''
        return (value if isinstance(value, bytes) else value.encode('latin-1')).hex()
    return '-'


def main(path):
    # Records as lists of pairs: a table may hold two fields of one name.
    raw = dbfread.DBF(path, raw=True, load=True, encoding='latin-1', ignore_missing_memofile=True,
                      recfactory=list)
    for f in raw.fields:
        print('FIELD', f.name.encode('latin-1').hex(), f.type, f.length, f.decimal_count, sep='\t')
    try:
        values = dbfread.DBF(path, load=True, encoding='latin-1', ignore_missing_memofile=True,
                             recfactory=list)
        typed_rows = list(values.records) + list(values.deleted)
    except Exception:  # the reader refuses a value
        typed_rows = None
        print('NOTYPED')
    raw_rows = [(0, r) for r in raw.records] + [(1, r) for r in raw.deleted]
    for i, (deleted, record) in enumerate(raw_rows):
        print('REC', deleted, sep='\t')
        for n, f in enumerate(raw.fields):
            t = '-' if typed_rows is None else typed(f, typed_rows[i][n][1])
            print('VAL', f.name.encode('latin-1').hex(), (record[n][1] or b'').hex(), t, sep='\t')


main(sys.argv[1])
