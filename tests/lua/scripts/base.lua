-- base functions under the console's names
print(type(1), type("a"), type({}), type(print), type(nil), type(true), type(cocreate(print)))
print(select("#"), select("#", 1, nil, 3), select(2, "a", "b", "c"), select(-1, "a", "b", "c"))
print(select(1.9, "x", "y"))
local t = setmetatable({}, {__index = function(t, k) return k * 2 end})
print(t[21], rawget(t, 21), rawlen({1, 2, 3}), rawlen("hello"))
print(rawequal(t, t), rawequal(t, {}), rawequal(1, 1.0))
rawset(t, "x", 5)
print(t.x, getmetatable(t) ~= nil)
local p = setmetatable({}, {__metatable = "locked"})
print(getmetatable(p))
print(tostring(0.5), tostring(-3), tostring(true), tostring(nil))
print(tostring(setmetatable({}, {__tostring = function() return "custom" end})))
local k, v = next({10})
print(k, v, next({}))
print(inext({7, 8}), inext({7, 8}, 1), inext({7, 8}, 2.5), inext({7, 8}, "x"))
local n = 0
for i, v in ipairs({1, 2, nil, 4}) do n = n + v end
print(n)
local s = 0
for k, v in pairs({a = 1, b = 2, c = 3}) do s = s + v end
print(s)
for k in pairs(nil) do print("never") end
print(assert(1, "m", 3))
