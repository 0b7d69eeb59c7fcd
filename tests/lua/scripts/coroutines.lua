-- coroutines, also across forced slice yields (the host runs tiny slices)
local function gen(n)
  return cocreate(function(a)
    local total = a
    for i = 1, n do
      local x = 0
      for j = 1, 200 do x = x + j end
      total = total + yield(i, x)
    end
    return "done", total
  end)
end
local co = gen(3)
print(costatus(co))
print(coresume(co, 100))
print(coresume(co, 1))
print(coresume(co, 2))
print(coresume(co, 3))
print(costatus(co))
print(coresume(co))
local bad = cocreate(function() local t = nil; return t.x end)
print(coresume(bad))
print(costatus(bad))
local errv = cocreate(function() error_value_here = {} ; local e = setmetatable({}, {__tostring = function() return "E" end}) ; yield(e) end)
local ok, e = coresume(errv)
print(ok, tostring(e))
local outer
outer = cocreate(function()
  local inner = cocreate(function() return costatus(outer) end)
  print("inner sees", coresume(inner))
  print("outer is", costatus(outer))
end)
coresume(outer)
print(coresume(cocreate(print), "printed", "by", "print"))
-- a busy coroutine that is stopped by the budget many times still completes
local busy = cocreate(function() local x = 0 for i = 1, 3000 do x = x + 1 end return x end)
print(coresume(busy))
-- yields from every level: a native body, deep Lua calls, an iterator, metamethods
local direct = cocreate(yield)
print(coresume(direct, "a"))
print(coresume(direct, "b"))
print(costatus(direct))
local function deep(n) if n == 0 then return (yield("deep")) end local r = deep(n - 1) return r .. n end
local d = cocreate(function() return deep(5) end)
print(coresume(d))
print(coresume(d, "back"))
local function iter(_, i) if i < 3 then yield("it" .. i) return i + 1 end end
local it = cocreate(function() local s = 0 for i in iter, nil, 0 do s = s + i end return s end)
for k = 1, 4 do print(coresume(it)) end
local mt = {__index = function(t, k) return yield(k) end, __add = function(a, b) return yield("add") end}
local obj = setmetatable({}, mt)
local m = cocreate(function() local v = obj.key return v + (obj + 1) end)
print(coresume(m))
print(coresume(m, 10))
print(coresume(m, 5))
-- a metamethod that goes on after its yield, inside an expression that goes on too
local mt2 = {__index = function(t, k) local v = yield(k) return v * 2 end}
local obj2 = setmetatable({}, mt2)
local m2 = cocreate(function() local a = obj2.p + 1 local b = yield(a) return a + b + obj2.q end)
print(coresume(m2))
print(coresume(m2, 10))
print(coresume(m2, 3))
print(coresume(m2, 4))
print(costatus(m2))
