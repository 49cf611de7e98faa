# B1 peer: the same counting loop on a module-level (global) variable.
i = 0
while i < 10000000:
    i = i + 1
