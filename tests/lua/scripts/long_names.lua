-- names over 40 bytes are not interned; one read right after a function's end must stay
-- alive while that function's compile state is dropped and collected
function f() end aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=1
local function g() return 2 end bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=g()
function h() end print(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)
function outer()
    local cccccccccccccccccccccccccccccccccccccccccccccccc=5
    local function inner() return cccccccccccccccccccccccccccccccccccccccccccccccc end
    local k=function() end cccccccccccccccccccccccccccccccccccccccccccccccc+=inner()
    return cccccccccccccccccccccccccccccccccccccccccccccccc
end
print(outer())
local t={function() end,"a string constant that is longer than forty bytes too"}
print(#t, t[2])
