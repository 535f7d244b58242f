#!/usr/bin/python3
"""Reads an exported workbook or dBase table with an independent library and
prints what it holds, one line per row, cells separated by tabs:

    <null>        an empty cell
    'text         a text
    #12.5         a number (integral values without ".0")
    TRUE / FALSE  a boolean
    @2024-01-31 15:30:05 / @2024-01-31 / @15:30:05   a date-time, date, time

xls (xlrd) and xlsx (openpyxl) print the sheet name first; dbf (dbfread)
prints its field descriptors first: name:type:length:decimals.
Usage: export_reader.py xls|xlsx|dbf PATH
"""
import datetime
import sys


def cell(v):
    if v is None:
        return "<null>"
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        if isinstance(v, float) and v.is_integer():
            v = int(v)
        return "#" + repr(v)
    if isinstance(v, datetime.datetime):
        return "@" + v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, datetime.date):
        return "@" + v.strftime("%Y-%m-%d")
    if isinstance(v, datetime.time):
        return "@" + v.strftime("%H:%M:%S")
    return "'" + str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    yield sheet.name
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            x = sheet.cell(r, c)
            if x.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append(None)
            elif x.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(x.value))
            elif x.ctype == xlrd.XL_CELL_DATE:
                t = xlrd.xldate_as_tuple(x.value, book.datemode)
                row.append(datetime.time(*t[3:]) if t[:3] == (0, 0, 0) else datetime.datetime(*t))
            elif x.ctype == xlrd.XL_CELL_NUMBER:
                row.append(x.value)
            elif x.ctype == xlrd.XL_CELL_TEXT:
                row.append(x.value)
            else:
                raise SystemExit("unexpected cell type %d" % x.ctype)
        yield "\t".join(cell(v) for v in row)


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    yield sheet.title
    for values in sheet.iter_rows(values_only=True):
        yield "\t".join(cell(v) for v in values)


def read_dbf(path):
    import dbfread
    table = dbfread.DBF(path, char_decode_errors="strict")
    yield "\t".join("%s:%s:%d:%d" % (f.name, f.type, f.length, f.decimal_count) for f in table.fields)
    for record in table:
        yield "\t".join(cell(v) for v in record.values())


def main():
    kind, path = sys.argv[1], sys.argv[2]
    reader = {"xls": read_xls, "xlsx": read_xlsx, "dbf": read_dbf}[kind]
    out = sys.stdout.buffer
    for line in reader(path):
        out.write(line.encode("utf-8") + b"\n")


if __name__ == "__main__":
    main()
