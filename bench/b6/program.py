# B6 peer: the same loop body on module-level (global) variables.
def bump(n):
    global last
    last = n


i = 0
hits = 0
total = 0.0
code = "PARIS-0042"
while i < 1000000:
    piece = code[0:5]
    if piece == "PARIS":
        hits = hits + 1
    total = total + 12.34
    bump(i)
    i = i + 1
print(hits, "%.2f" % total, last)
