#!/usr/bin/env python3
"""Writes the demo cartridges under assets/carts/ from the readable sources below:
pixel art as rows of palette digits, the map as a picture of tile letters, sound
effects and the song as note lists.

    python3 assets/generator/demo_carts.py

Run it after changing anything here; the .q6 files it writes are committed."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
CARTS = os.path.join(HERE, "..", "carts")

# ---- sprites: 8 rows of 8 hex palette digits ("." is 0) ----

SPRITES = {
    # the moth, wings up and wings down
    1: """
        ........
        .f....f.
        fef..fef
        feef.eef
        .ee44ee.
        ..e44e..
        ...44...
        ..4..4..""",
    2: """
        ........
        ........
        ...44...
        .ee44ee.
        feef.eef
        fef44fef
        .f.44.f.
        ..4..4..""",
    # a falling spark
    3: """
        ...a....
        ...a....
        .a.9.a..
        ..a9a...
        aa979aa.
        ..a9a...
        .a.9.a..
        ...a....""",
    # a raindrop
    4: """
        ...c....
        ...c....
        ..ccc...
        ..c7c...
        .cc7cc..
        .ccccc..
        .1ccc1..
        ..111...""",
    # a heart for each life
    5: """
        ........
        .88.88..
        8e888888
        8e888888
        .888888.
        ..8888..
        ...88...
        ........""",
    # the lantern on the title screen
    6: """
        ...55...
        ..5..5..
        .555555.
        .5a9aa5.
        .5aaa95.
        .5a9aa5.
        .555555.
        ...44...""",
    # garden tiles: grass, soil, flower, far star, stone
    16: """
        b.b..b.b
        bbbbbbbb
        3b3bb3b3
        33333333
        43343334
        44444444
        44244442
        44444444""",
    17: """
        44444444
        42444444
        44444424
        44544444
        44444444
        44444244
        24444444
        44444444""",
    18: """
        ........
        ..e.e...
        .eeaee..
        ..eee...
        ...e.b..
        ...bbb..
        .b.b....
        .bbb....""",
    19: """
        ........
        ........
        ........
        ...d....
        ..d7d...
        ...d....
        ........
        ........""",
    20: """
        ........
        ........
        ........
        ........
        ..666...
        .66665..
        6666555.
        b5555b5b""",
    # the guide's arrow and button caps
    21: """
        ........
        ...7....
        ...77...
        7777777.
        7777777.
        ...77...
        ...7....
        ........""",
    22: """
        ..ccc...
        .c777c..
        c7ccc7c.
        c7ccc7c.
        c7ccc7c.
        .c777c..
        ..ccc...
        ........""",
}

# ---- the map: one letter per cell, "." empty ----

TILES = {".": 0, "g": 16, "d": 17, "f": 18, "s": 19, "r": 20}
MAP = """
................
..s.........s...
......s.........
...........s....
.s..............
........s.......
..............s.
....s...........
...........s....
.s..............
................
................
................
..f.r....f...rf.
gggggggggggggggg
dddddddddddddddd"""

# ---- sound ----

NOTE = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}


def pitch(name):
    """'e3' -> pitch number; c2 is 24, the chime's lowest note."""
    return NOTE[name[0]] + 12 * int(name[1:])


def sfx(speed, notes, wave, volume, loop=(0, 0)):
    """notes: a list of (name or '-', slots). A held note repeats its pitch and fades
    on its last slot."""
    cells = []
    for name, slots in notes:
        for i in range(slots):
            if name == "-":
                cells.append((0, 0, 0, 0))
            else:
                cells.append((pitch(name), wave, volume, 5 if slots > 1 and i == slots - 1 else 0))
    cells = (cells + [(0, 0, 0, 0)] * 32)[:32]
    line = "%02x%02x%02x%02x" % (0, speed, loop[0], loop[1])
    for p, w, v, e in cells:
        line += "%02x%x%x%x" % (p, w, v, e)
    return line


def run(names, slots=1):
    return [(n, slots) for n in names.split()]


GAME_SFX = {
    # a spark caught: a quick rising chirp
    0: sfx(3, run("c4 e4 g4 c5"), 3, 5),
    # hit by a drop: noise falling away
    1: sfx(5, run("g3 e3 c3 g2 c2"), 6, 6),
    # game over: a slow sinking line
    2: sfx(14, run("g3 e3 c3 b2") + [("c2", 4)], 0, 5),
    # a game starts
    3: sfx(4, run("c3 g3 c4"), 5, 5),
    # the song: melody and bass, two patterns each
    8: sfx(16, [("e3", 2), ("g3", 2), ("a3", 2), ("g3", 2), ("e3", 2), ("d3", 2), ("c3", 4),
                ("d3", 2), ("e3", 2), ("g3", 2), ("e3", 2), ("d3", 4), ("-", 4)], 5, 4),
    9: sfx(16, [("c3", 2), ("e3", 2), ("g3", 2), ("c4", 2), ("b3", 2), ("g3", 2), ("a3", 4),
                ("g3", 2), ("e3", 2), ("d3", 2), ("e3", 2), ("c3", 4), ("-", 4)], 5, 4),
    10: sfx(16, run("c2 g1 a1 e1 f1 c2 g1 g1", 4), 0, 3),
    11: sfx(16, run("a1 e1 f1 c2 f1 g1", 4) + [("c2", 8)], 0, 3),
}
# Pattern flags: 1 loop start, 2 loop back. Channels above 63 are silent.
GAME_MUSIC = [(1, (8, 10, 0x43, 0x44)), (2, (9, 11, 0x43, 0x44))]

GUIDE_SFX = {0: sfx(3, run("c4 g4"), 3, 4)}

# ---- code ----

GAME_CODE = r"""
-- lantern moth
-- flutter around the garden at
-- night, catch the falling sparks
-- and dodge the raindrops.
-- arrows move, o starts a game,
-- x opens the guide cartridge.

function _init()
 hi=0
 to_title()
end

function to_title()
 mode="title"
 t=0
 music(0)
end

function start_game()
 mode="play"
 t=0
 score=0
 lives=3
 px,py=60,84
 sparks={}
 drops={}
 hurt=0
 music(-1,300)
 sfx(3)
end

function game_over()
 mode="over"
 t=0
 if score>hi then hi=score end
 sfx(2)
end

-- the moth's body is a little
-- smaller than its sprite.
function touches(o)
 return abs(o.x-px)<6 and abs(o.y-py)<6
end

function update_play()
 if btn(0) then px-=2 end
 if btn(1) then px+=2 end
 if btn(2) then py-=2 end
 if btn(3) then py+=2 end
 px=mid(0,px,120)
 py=mid(12,py,100)

 -- rain thickens as the score grows
 local gap=max(10,30-flr(score/4)*2)
 if t%gap==0 then
  add(sparks,{x=4+rnd(112),y=-8,v=0.5+rnd(0.5)})
 end
 if t%(gap+7)==0 then
  add(drops,{x=4+rnd(112),y=-8,v=1+rnd(1)+score/50})
 end

 for s in all(sparks) do
  s.y+=s.v
  if touches(s) then
   del(sparks,s)
   score+=1
   sfx(0)
  elseif s.y>108 then
   del(sparks,s)
  end
 end
 for d in all(drops) do
  d.y+=d.v
  if hurt==0 and touches(d) then
   del(drops,d)
   lives-=1
   hurt=45
   sfx(1)
   if lives<=0 then game_over() end
  elseif d.y>108 then
   del(drops,d)
  end
 end
 if hurt>0 then hurt-=1 end
end

function _update()
 t+=1
 if mode=="title" then
  if btnp(4) then
   start_game()
  elseif btnp(5) then
   load("guide.q6","back to the game")
  end
 elseif mode=="play" then
  update_play()
 elseif t>30 and btnp(4) then
  to_title()
 end
end

function draw_garden()
 cls(1)
 map(0,0,0,0,16,16)
end

function draw_moth(x,y)
 spr(1+flr(t/4)%2,x,y)
end

function draw_title()
 draw_garden()
 circfill(64,46,18+sin(t/60)*2,2)
 spr(6,60,42)
 draw_moth(64+cos(t/90)*28,44+sin(t/45)*14)
 print("lantern moth",40,14,10)
 print("catch the sparks",32,74,7)
 print("dodge the rain",36,82,6)
 print("o: play   x: guide",28,96,15)
 if hi>0 then print("best "..hi,48,4,9) end
end

function draw_play()
 draw_garden()
 for s in all(sparks) do spr(3,s.x,s.y) end
 for d in all(drops) do spr(4,d.x,d.y) end
 if hurt%4<2 then draw_moth(px,py) end
 rectfill(0,0,127,8,0)
 print("score "..score,2,2,7)
 for i=1,lives do spr(5,128-i*9,0) end
end

function draw_over()
 draw_garden()
 rectfill(24,40,103,80,0)
 rect(24,40,103,80,8)
 print("game over",46,46,8)
 print("score "..score,46,58,7)
 print("best "..hi,50,66,9)
 if t>30 then print("press o",50,74,6) end
end

function _draw()
 if mode=="title" then
  draw_title()
 elseif mode=="play" then
  draw_play()
 else
  draw_over()
 end
end
"""

GUIDE_CODE = r"""
-- lantern moth: guide
-- opened from the game's title
-- with load(); any button goes
-- back along the breadcrumb.

function _init()
 t=0
end

function _update()
 t+=1
 if t>10 and (btnp(4) or btnp(5)) then
  sfx(0)
  extcmd("go_back")
 end
end

function _draw()
 cls(1)
 print("how to play",42,8,10)
 spr(1+flr(t/4)%2,12,24)
 print("you are the moth.",24,26,7)
 spr(21,3,39,1,1,true)
 spr(21,13,39)
 print("arrows fly around.",24,40,7)
 spr(3,12,54)
 print("sparks score a point.",24,56,7)
 spr(4,12,70)
 print("rain costs a life.",24,72,7)
 spr(5,12,86)
 print("three lives a game.",24,88,7)
 spr(22,12,115)
 print("press o or x to go back",24,116,6)
end
"""


def gfx_rows(sprites):
    sheet = [[0] * 128 for _ in range(128)]
    for n, art in sprites.items():
        rows = [r.strip() for r in art.strip().splitlines()]
        assert len(rows) == 8 and all(len(r) == 8 for r in rows), n
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                sheet[n // 16 * 8 + y][n % 16 * 8 + x] = 0 if ch == "." else int(ch, 16)
    last = max(y for y in range(128) if any(sheet[y]))
    return ["".join("%x" % v for v in row) for row in sheet[: last + 1]]


def map_rows(picture):
    rows = [r.strip() for r in picture.strip().splitlines()]
    out = []
    for row in rows:
        cells = [TILES[ch] for ch in row] + [0] * (128 - len(row))
        out.append("".join("%02x" % c for c in cells))
    return out


def sfx_rows(table):
    top = max(table)
    return [table.get(i, "00%02x0000" % (1 if i == 0 else 16) + "00000" * 32) for i in range(top + 1)]


def write_cart(name, code, sprites, map_picture, sfx_table, music):
    lines = ["qubi-6 cartridge // " + name.replace(".q6", ""), "version 41", "__lua__"]
    lines += code.strip("\n").splitlines()
    lines.append("__gfx__")
    lines += gfx_rows(sprites)
    if map_picture:
        lines.append("__map__")
        lines += map_rows(map_picture)
    lines.append("__sfx__")
    lines += sfx_rows(sfx_table)
    if music:
        lines.append("__music__")
        lines += ["%02x %s" % (flags, "".join("%02x" % c for c in chans)) for flags, chans in music]
    with open(os.path.join(CARTS, name), "w") as f:
        f.write("\n".join(lines) + "\n")


write_cart("moth.q6", GAME_CODE, SPRITES, MAP, GAME_SFX, GAME_MUSIC)
write_cart("guide.q6", GUIDE_CODE, {k: v for k, v in SPRITES.items() if k in (1, 2, 3, 4, 5, 21, 22)},
           None, GUIDE_SFX, None)
