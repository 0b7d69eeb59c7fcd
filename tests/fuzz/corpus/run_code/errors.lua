local ok = coresume(cocreate(function() local t = nil return t.x end))
print(ok)
assert(true, "fine")
local deep
deep = function(n) if n > 0 then return deep(n - 1) + 1 end return 0 end
print(deep(100))
while true do end
