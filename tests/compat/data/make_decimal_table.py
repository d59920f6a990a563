#!/usr/bin/env python3
"""Writes decimal_cases.tsv: the expected results of Decimal, computed once with
Python's decimal module in a 28-digit, round-half-even context.

Run from this folder: python3 make_decimal_table.py > decimal_cases.tsv

Each line is tab separated: operation, first operand, second operand, result.
"ERROR" stands for a refused input or a failed operation. Operations:
  parse      text -> to_string of the parsed value
  add/sub/mul/div  a, b -> to_string of the result
  cmp        a, b -> -1, 0 or 1
  quantize   a, exponent -> to_string
  neg/abs    a -> to_string
  double     a -> shortest text of the nearest double
  from_double  shortest text of a double -> to_string
"""

import decimal
import re
from decimal import Decimal

CTX = decimal.Context(prec=28, rounding=decimal.ROUND_HALF_EVEN,
                      traps=[decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow])
decimal.setcontext(CTX)

# The program reads only plain ASCII decimal text; Python also takes "1_000",
# "inf", "nan" and non-ASCII digits, which we refuse.
STRICT = re.compile(r"[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\Z", re.ASCII)
WHITE = "".join(chr(c) for c in range(0x110000) if chr(c).isspace())


def parse(text):
    body = text.strip(WHITE)
    if not STRICT.match(body):
        return None
    value = Decimal(body)
    if len(value.as_tuple().digits) > 28 or not (-6176 <= value.as_tuple().exponent <= 6111):
        return None
    return value


PARSE_INPUTS = [
    "12.50", "1e3", "0.0000001", " 7 ", "+5", ".5", "0E-10", "5.", "-0", "-0.00", "0", "000123.4500",
    "1E+3", "1.5e-3", "-1.5E+03", "123456789012345678901234567.8", "1234567890123456789012345678",
    "12345678901234567890123456789", "0.0000000000000000000000000001", "1e-6176", "1e6111", "1e6112",
    "1e-6177", "0.000001", "0.0000001234", "100", "1E+2", "1E2", "-.5", "\u3000 42\u00a0", "\t9\n",
    "abc", "1,000", "inf", "-inf", "Infinity", "nan", "NaN", "sNaN", "", " ", ".", "-", "+", "1.2.3",
    "1e", "1e+", "e5", "1_000", "0x10", "--1", "+-1", "1 000", "\uff11\uff12", "\u0661", "1e3.5", "12.50 x",
    "1d3", "0.10000000000000000000000000000", "00000000000000000000000000000000001",
]

VALUES = [
    "0", "-0", "0E-10", "12.50", "0.5", "1E+3", "1E-7", "7", "-3", "1.005", "0.1", "3", "-2.5", "0.000",
    "2", "123.456", "99999999999999999999999999.99", "1234567890123456789012345678", "1E-28",
    "9.999999999999999999999999999", "1E+27", "-1E+30", "0.3333333333333333333333333333", "1E+100",
    "-0.01", "43200.125", "5E+2", "-0.0000", "1", "5E-29", "5E-28", "5.000000000000000000000000001E-28",
    "0.9999999999999999999999999999", "-4.999999999999999999999999999E-28",
]

DOUBLES = ["12.5", "10.0", "1e-05", "0.30000000000000004", "1e+22", "-0.0", "0.0", "1.7976931348623157e+308",
           "5e-324", "-123.456", "1000000000000000.0", "0.1"]

QUANTIZE_EXPONENTS = [-4, -2, 0, 2]


def text(value):
    return str(value)


def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def emit(op, a, b, result):
    print("\t".join([op, escape(a), escape(b), result]))


def attempt(function):
    try:
        with decimal.localcontext(CTX):
            return text(function())
    except (decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow):
        return "ERROR"


def main():
    for source in PARSE_INPUTS:
        value = parse(source)
        emit("parse", source, "", "ERROR" if value is None else text(value))
    values = [Decimal(v) for v in VALUES]
    for a in values:
        emit("neg", text(a), "", attempt(lambda: -a))
        emit("abs", text(a), "", attempt(lambda: abs(a)))
        emit("double", text(a), "", repr(float(a)))
        for exponent in QUANTIZE_EXPONENTS:
            emit("quantize", text(a), str(exponent), attempt(lambda: a.quantize(Decimal((0, (1,), exponent)))))
        for b in values:
            emit("add", text(a), text(b), attempt(lambda: a + b))
            emit("sub", text(a), text(b), attempt(lambda: a - b))
            emit("mul", text(a), text(b), attempt(lambda: a * b))
            emit("div", text(a), text(b), attempt(lambda: a / b))
            emit("cmp", text(a), text(b), str((a > b) - (a < b)))
    for source in DOUBLES:
        emit("from_double", source, "", text(Decimal(repr(float(source)))))


if __name__ == "__main__":
    main()
