#!/usr/bin/env python3
"""Writes the B2 schema and a CSV of ROWS rows (default 1 000 000) for table T.

CITY (TEXT 12) comes from a random source of its own, so the other columns
hold what they held before it was added."""
import random
import sys

rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
random.seed(1988)
with open(f"{out_dir}/b2.schema", "w") as f:
    f.write("table T\n  N INTEGER\n  NAME TEXT 12\n  AMOUNT CURRENCY\n  DAY DATE\n  CITY TEXT 12\n")
words = ["alpha", "bravo", "delta", "echo", "kilo", "lima", "oscar", "tango"]
# Ten cities, one row in ten in PARIS; some share its first letters.
cities = ["PARIS", "PARMA", "LONDON", "BERLIN", "MADRID", "ROME", "VIENNA", "PRAGUE", "LISBON", "OSLO"]
city_random = random.Random(2026)
with open(f"{out_dir}/t.csv", "w") as f:
    f.write("N,NAME,AMOUNT,DAY,CITY\n")
    for i in range(rows):
        n = random.randrange(1_000_000)
        name = random.choice(words) + str(i % 1000)
        amount = f"{random.randrange(100000) / 100:.2f}"
        day = f"{random.randrange(1, 13):02d}/{random.randrange(1, 29):02d}/{random.randrange(80, 90)}"
        city = city_random.choice(cities)
        f.write(f"{n},{name},{amount},{day},{city}\n")
