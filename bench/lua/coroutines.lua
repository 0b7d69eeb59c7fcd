-- coroutines: generators resumed many times, and many short-lived coroutines
local function gen(n) return cocreate(function() for i = 1, n do yield(i % 100) end return -1 end) end
local sum = 0
for r = 1, 300 do
  local co = gen(10000)
  while true do
    local ok, v = coresume(co)
    if v == -1 then break end
    sum = (sum + v) % 9973
  end
end
for q = 1, 3 do
  for r = 1, 15000 do
    local co = cocreate(function(a, b) local c = yield(a + b) return c * 2 end)
    local _, x = coresume(co, r % 100, q)
    local _, y = coresume(co, x)
    sum = (sum + y) % 9973
  end
end
print(sum)
