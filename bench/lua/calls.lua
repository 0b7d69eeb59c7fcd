-- function calls: recursion and small helpers
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function add3(a, b, c) return a + b + c end
local s = 0
for r = 1, 300 do s = (s + fib(20)) % 10000 end
for r = 1, 30 do
  for i = 1, 30000 do for j = 1, 10 do s = add3(s, j, -j) end end
end
print(s)
