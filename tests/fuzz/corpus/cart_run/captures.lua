extcmd("rec")
function _update() f = (f or 0) + 1 end
function _draw()
  cls(f) circfill(64, 64, f * 9, 8 + f % 8) print("frame " .. f, 40, 60, 7)
  if f == 4 then extcmd("video") extcmd("video", 2, 1) extcmd("screen") extcmd("screen", 1, 1) end
end
