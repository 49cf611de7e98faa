-- B6 peer: the same loop body on global variables.
function bump(n)
  last = n
end

i = 0
hits = 0
total = 0.0
code = "PARIS-0042"
while i < 1000000 do
  piece = string.sub(code, 1, 5)
  if piece == "PARIS" then
    hits = hits + 1
  end
  total = total + 12.34
  bump(i)
  i = i + 1
end
print(hits, string.format("%.2f", total), last)
