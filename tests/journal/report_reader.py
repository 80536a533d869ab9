"""Reads a report file as an independent program would and prints what it found.

Usage: report_reader.py FILE csv|jsonl

The file must be strict UTF-8 without a byte order mark. Prints one line per record: for CSV
its fields, for JSON Lines its key=value pairs, tab-separated, each value as s:<hex of UTF-8>,
i:<integer>, n for null, or x:<type> for anything else. Exits 1 with a message on stderr when
the file cannot be read that way.
"""
import csv
import io
import json
import sys


def token(value):
    if value is None:
        return "n"
    if isinstance(value, bool):
        return "x:bool"
    if isinstance(value, int):
        return "i:%d" % value
    if isinstance(value, str):
        return "s:" + value.encode("utf-8").hex()
    return "x:" + type(value).__name__


def main():
    path, form = sys.argv[1], sys.argv[2]
    with open(path, "rb") as file:
        data = file.read()
    if data.startswith(b"\xef\xbb\xbf"):
        sys.exit("byte order mark")
    text = data.decode("utf-8")  # strict: any byte that is not UTF-8 fails
    if form == "csv":
        for record in csv.reader(io.StringIO(text, newline=""), strict=True):
            print("\t".join(token(field) for field in record))
    else:
        lines = text.split("\n")
        if lines[-1] != "":
            sys.exit("last line not ended")
        for line in lines[:-1]:
            record = json.loads(line)  # strict: raw control characters in strings fail
            if not isinstance(record, dict):
                sys.exit("not an object: " + line)
            print("\t".join(key.encode("utf-8").hex() + "=" + token(value)
                            for key, value in record.items()))


main()
