-- allocation: short-lived tables with a metatable, methods and operators
local vec = {}
vec.__index = vec
local function new(x, y) return setmetatable({x = x, y = y}, vec) end
vec.__add = function(a, b) return new(a.x + b.x, a.y + b.y) end
function vec:len2() return (self.x * self.x + self.y * self.y) % 1000 end
local sum = 0
for r = 1, 45 do
  local acc = new(0, 0)
  for i = 1, 10000 do
    local v = new(i % 7, i % 5) + new(1, 2)
    acc = new((acc.x + v.x) % 100, (acc.y + v.y) % 100)
    sum = (sum + v:len2()) % 10000
  end
  local list = {}
  for i = 1, 2000 do list[i] = {i, tostring(i % 10), new(i % 3, 1)} end
  sum = (sum + #list + acc.x + acc.y) % 10000
end
print(sum)
