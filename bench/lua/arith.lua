-- arithmetic loops kept within 16.16 range
local x, y = 0, 1
for r = 1, 9 do
  for i = 1, 30000 do
    for j = 1, 30 do
      x = (x * 3 + j - y) % 1000
      y = (y + x * 2 - j) % 97
    end
  end
end
print(x, y)
