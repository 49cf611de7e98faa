-- B1 peer: the same counting loop on a global variable.
i = 0
while i < 10000000 do
  i = i + 1
end
