-- closures: creation, upvalue reads and writes
local function counter() local c = 0 return function(d) c = (c + d) % 1000 return c end end
local sum = 0
for r = 1, 4 do
  for q = 1, 25000 do
    local f = counter()
    for i = 1, 50 do sum = (sum + f(i)) % 9973 end
  end
end
local fs = {}
for i = 1, 1000 do fs[i] = function(x) return x + i end end
for r = 1, 4000 do for i = 1, 1000 do sum = fs[i](sum) % 9973 end end
print(sum)
