-- string building by concatenation
local total = 0
for r = 1, 300 do
  local s = ""
  for i = 1, 200 do s = s .. "ab" .. i end
  total = (total + #s) % 10000
end
local parts = {}
for i = 1, 20000 do parts[#parts + 1] = "x" .. (i % 10) end
local s = ""
for i = 1, 2000 do s = s .. parts[i] end
print(total, #s)
