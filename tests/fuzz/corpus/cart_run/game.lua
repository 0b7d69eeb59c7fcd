x, y, t = 64, 64, 0
function _init() cls() music(0) end
function _update()
  t += 1
  if btn(0) then x -= 1 end if btn(1) then x += 1 end
  if btnp(4) then sfx(0) end
  if t % 3 == 0 then poke(0x5f00 + t % 16, t) end
end
function _draw()
  cls(t % 16) rectfill(x, y, x + 4, y + 4, 8) circ(64, 64, t % 40, 7)
  line(0, 0, x, y, 11) spr(1, x, y) map(0, 0, 0, 0, 16, 16) pset(1, 1, 2)
  print("t=" .. t .. " " .. stat(0) .. " " .. time(), 2, 2, 7)
  pal(1, 2) palt(0, false) camera(1, 1) clip(0, 0, 100, 100) fillp(0x5a5a)
  sspr(0, 0, 8, 8, 10, 10, 16, 16) tline(0, 0, 127, 0, 0, 0) oval(1, 1, 20, 10, 3)
end
