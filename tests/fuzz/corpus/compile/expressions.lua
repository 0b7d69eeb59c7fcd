local t = {1, 2, x = 3, [4] = 5, "s", [[long]], 'q\n\x41\65\z
  '}
local f = function(...) return select('#', ...), ... end
local s = #t .. t.x .. t[1]
local n = 0x7fff.ffff + 1.5e3 - 0b1010 * -2 / 3 \ 4 % 5 ^ 2
local m = @0x5f00 + %0x5f00 + $0x5f00 + ~n + (n & 1 | 2 ~ 3) + (n << 1 >> 2 >>> 3 <<> 4 >>< 5)
local c = a ~= b and a != b or not a == b, a < b, a <= b, a > b, a >= b
local o = {}
function o:m(x) return self, x end
return o:m(f(t, s, n, m, c))
