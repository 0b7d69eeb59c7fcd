local t = {}
for i = 1, 50 do add(t, i * 3) end
del(t, 9) deli(t, 1)
local s = 0
for v in all and all(t) or ipairs(t) do s += 1 end
print(count(t), #t, unpack({1, 2, 3}))
local co = cocreate(function(a) local b = yield(a + 1) return b * 2 end)
print(coresume(co, 1)) print(coresume(co, 5)) print(costatus(co))
setmetatable(t, {__index = function(_, k) return k end, __add = function() return 1 end})
print(t.missing, t + 1, rawget(t, "missing"), rawlen(t), rawequal(t, t))
print(pcall and 1, select("#", 1, 2), type(nil), tostring(12.5), next({}))
local big = "x" for i = 1, 10 do big = big .. big end print(#big)
print(@0x5f00, %0x5f00, $0x5f00, 7 \ 2, -7 \ 2, 1 >>> 1, 1 <<> 1)
