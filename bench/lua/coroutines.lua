-- coroutines: a generator resumed many times
local function gen(n) return cocreate(function() for i = 1, n do yield(i % 100) end return -1 end) end
local sum = 0
for r = 1, 20 do
  local co = gen(10000)
  while true do
    local ok, v = coresume(co)
    if v == -1 then break end
    sum = (sum + v) % 10000
  end
end
print(sum)
