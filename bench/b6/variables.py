# B6 peer with its operands in module-level variables (variables.asm).
def bump(n):
    global last
    last = n


i = 0
hits = 0
total = 0.0
code = "PARIS-0042"
city = "PARIS"
price = 12.34
while i < 1000000:
    piece = code[0:5]
    if piece == city:
        hits = hits + 1
    total = total + price
    bump(i)
    i = i + 1
print(hits, "%.2f" % total, last)
