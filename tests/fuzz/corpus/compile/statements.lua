local a, b = 1, 2
a += 3 b -= 1 a *= 2 a /= 2 a %= 5 a ^= 2 a \= 3
a |= 1 a &= 7 a ^^= 2 a <<= 1 a >>= 1 a >>>= 1 a <<>= 2 a >><= 2 a ..= "s"
if (a > b) a = b
while (a < 10) a += 1
? "print", a, b
// a comment
goto done
::done::
repeat a -= 1 until a <= 0
for i = 1, 10, 2 do b = b + i end
for k, v in pairs({x = 1}) do b = b + v end
