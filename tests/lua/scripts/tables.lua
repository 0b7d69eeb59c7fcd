-- the table built-ins
local function show(t) local s = "" for i = 1, #t do s = s .. tostring(t[i]) .. " " end return s end
local t = {1, 2, 3}
print(add(t, 4), show(t))
print(add(t, 0, 1), show(t))
print(add(t, 9, 2.7), show(t))
print(add(t), add(nil, 1), add(5, 1), show(t))
print(deli(t), show(t))
print(deli(t, 1), show(t))
print(deli(t, 0), deli(t, 9), deli(t, nil), show(t))
local u = {"a", "b", "c", "b", "d"}
print(del(u, "b"), show(u))
print(del(u, "z"), show(u))
print(count(u), count(u, "b"), count({1, 1, 2, 1}, 1), count(nil))
local p = pack(1, nil, 3)
print(p.n, p[1], p[2], p[3])
print(pack().n)
print(unpack({1, 2, 3}))
print(unpack({1, 2, 3, 4}, 2, 3))
print(unpack({1, 2}, 3, 2))
local mt = {__eq = function(a, b) return a.id == b.id end}
local x, y = setmetatable({id = 1}, mt), setmetatable({id = 1}, mt)
print(count({x, 2, x}, y), del({5, x}, y) == x)
local short = setmetatable({1, 2, 3, 4}, {__len = function() return 2 end})
print(add(short, "n"), rawget(short, 3), count(short), unpack(short))
print(coresume(cocreate(add), {1}, 5, 5))
