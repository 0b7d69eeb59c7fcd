-->8
function _update60() for i = 1, 1000 do local t = {i, tostr(i)} end end
function _draw() cls() ? "frame " .. stat(1), 2, 2 end
#include other.lua
