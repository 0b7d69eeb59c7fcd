-- table reads and writes: array part, hash part and fields
local t = {}
for i = 1, 20000 do t[i] = i % 100 end
local sum = 0
for r = 1, 320 do
  for i = 1, 20000 do
    local v = t[i] + r
    t[i] = v % 100
    sum = (sum + v) % 9973
  end
end
local h = {}
for r = 1, 80 do
  for i = 1, 2000 do h["k" .. (i % 500)] = i end
end
local p = {x = 1, y = 2, z = 3}
for r = 1, 16 do
  for i = 1, 30000 do for j = 1, 5 do p.x = p.y + p.z - j p.y = p.x % 7 p.z = j end end
end
print(sum, h.k7, p.x, p.y)
