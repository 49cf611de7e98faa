-- B6 peer with its operands in variables (variables.asm).
function bump(n)
  last = n
end

i = 0
hits = 0
total = 0.0
code = "PARIS-0042"
city = "PARIS"
price = 12.34
while i < 1000000 do
  piece = string.sub(code, 1, 5)
  if piece == city then
    hits = hits + 1
  end
  total = total + price
  bump(i)
  i = i + 1
end
print(hits, string.format("%.2f", total), last)
