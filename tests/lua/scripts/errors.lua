-- runtime errors carry no position; luaL_error messages carry one
local function try(f, ...) print(select(2, coresume(cocreate(f), ...))) end
try(function() local t = nil; return t.x end)
try(function() return undefined_f() end)
try(function() return 1 < "x" end)
try(function() local s = "abc"; s.x = 1 end)
try(function() local a = {}; return a.b.c end)
try(function() local x = {}; return x + 1 end)
try(function() return {} < {} end)
try(function() local n = nil; return @n end)
try(next)
try(setmetatable, {}, 5)
try(select, 0)
try(cocreate, 1)
try(unpack, "x")
try(assert, false, "boom")
try(assert, nil)
try(assert, nil, 5)
try(add, {}, 1, 0.5)
local t = {}
function t.m(self, a) return rawget(a, 1) end
try(function() return t:m(5) end)
print(type())
local s = "abc"
s[1] = "x"
