-- string building by concatenation, numbers turned into text
local total = 0
for r = 1, 3750 do
  local s = ""
  for i = 1, 200 do s = s .. "ab" .. i end
  total = (total + #s) % 10000
end
local parts = {}
for i = 1, 20000 do parts[#parts + 1] = "x" .. (i % 10) end
for r = 1, 25 do
  local s = ""
  for i = 1, 2000 do s = s .. parts[i] end
  total = (total + #s) % 10000
end
for r = 1, 25 do
  for i = 1, 20000 do total = (total + #tostring(i - 10000)) % 10000 end
end
print(total)
