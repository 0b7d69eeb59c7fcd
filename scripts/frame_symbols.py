#!/usr/bin/env python3
"""Writes src/frame_symbols.txt: the player's functions that run in every frame, and the data
they name.

A build without the sanitizers links them side by side (CMakeLists.txt). Between two frames the player
sleeps, and on return the processor's page translations are gone: each code page a frame
touches costs a page walk. Grouped, the frame's code spans a few dozen pages instead of
a hundred, and its small variables a few instead of one each.

Usage: scripts/frame_symbols.py [PLAYER]   (default build-check/qubi6; needs valgrind)
Run it again when the frame's path changes much; names that no longer exist are ignored
by the linker.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAYER = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-check", "qubi6"))
OUT = os.path.join(ROOT, "src", "frame_symbols.txt")

IDLE = "function _update() if time()>=4 then shutdown() end end\n"
# A cartridge that does nothing, headless and in a window (SDL's dummy video), and one that
# draws and plays like a small game. Name: (program, option).
CARTS = {
    "idle.q6": (IDLE, "-x"),
    "window.q6": (IDLE, "-run"),
    "game.q6": ((
        "t=0 x=64\n"
        "function _init() music(0) end\n"
        "function _update() t=t+1 if btn(0) then x=x-1 end if btnp(4) then sfx(1) end\n"
        "  if time()>=4 then shutdown() end end\n"
        "function _draw() cls(1) map(0,0,0,0,16,16)\n"
        "  for i=0,15 do spr(i,(i*9+t)%128,i*8) end\n"
        "  circfill(x,64,8+sin(t/30)*3,8) rectfill(0,0,40,8,2) line(0,127,127,0,7)\n"
        "  print('score '..t,2,2,7) end\n"
    ), "-x"),
}
# A dump of the counts at the start of every frame. Counted are the frames from half a
# second after the cartridge was compiled to just before the player shuts down.
FRAME = "_Z14tesk_run_framev"
COMPILER = "_Z11luaY_parser"
SKIP_AFTER_COMPILE, SKIP_LAST, LEAST_FRAMES = 15, 3, 30
WINDOW_SECONDS = 12


def read(path):
    with open(path) as f:
        return f.read()


def own_costs(path, binary):
    """Self cost per function of the player's own object in a callgrind output file."""
    names, objects = {}, {}
    costs = collections.Counter()
    current, current_ob, in_call = None, None, False
    with open(path) as f:
        for line in f:
            if line.startswith(("ob=", "fn=", "cob=", "cfn=", "calls=")):
                key, _, value = line.rstrip("\n").partition("=")
                ident, _, name = value.partition(" ")
                if key in ("ob", "cob"):
                    if name:
                        objects[ident] = name
                    if key == "ob":
                        current_ob = objects.get(ident, ident)
                elif key in ("fn", "cfn"):
                    if name:
                        # A recursive call's name carries its depth: "f'2".
                        names[ident] = name.split("'")[0]
                    if key == "fn":
                        current = names.get(ident, ident)
                else:
                    in_call = True  # the next cost line is inclusive cost of a call
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                if in_call:
                    in_call = False
                    continue
                parts = line.split()
                if len(parts) >= 2 and current and current_ob and os.path.realpath(current_ob) == binary:
                    costs[current] += int(parts[1])
    return costs


def data_used_by(binary, functions):
    """The static data the given functions name, smallest first: small variables then share
    pages, and the big tables come after them."""
    sizes = {}
    nm = subprocess.run(["nm", "--defined-only", "-S", binary], capture_output=True, text=True, check=True)
    for line in nm.stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "bBdDrRvV":
            sizes[parts[3]] = int(parts[1], 16)
    wanted, used, current = set(functions), set(), None
    dump = subprocess.run(["objdump", "-d", "--no-show-raw-insn", binary], capture_output=True, text=True,
                          check=True)
    for line in dump.stdout.splitlines():
        head = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if head:
            current = head.group(1)
        elif current in wanted and "#" in line:
            ref = re.search(r"<([^+>]+)(\+0x[0-9a-f]+)?>", line.split("#", 1)[1])
            if ref and ref.group(1) in sizes:
                used.add(ref.group(1))
    return sorted(used, key=lambda name: (sizes[name], name))


def main():
    binary = os.path.realpath(PLAYER)
    total = collections.Counter()
    with tempfile.TemporaryDirectory() as home:
        for name, (code, option) in CARTS.items():
            with open(os.path.join(home, name), "w") as f:
                f.write("qubi-6 cartridge // frame symbols\nversion 41\n__lua__\n" + code)
            out = os.path.join(home, name + ".cg")
            env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
            cmd = ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out]
            cmd += ["--dump-before=" + FRAME]
            cmd += [binary, name, option, "-home", home, "-desktop", home]
            # A cartridge run in a window cannot shut the player down: it is stopped instead.
            player = subprocess.Popen(cmd, cwd=home, env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            try:
                player.wait(timeout=WINDOW_SECONDS if option == "-run" else 900)
            except subprocess.TimeoutExpired:
                player.terminate()
                player.wait()
            dumps = sorted((p for p in os.listdir(home) if p.startswith(name + ".cg.")),
                           key=lambda p: int(p.rsplit(".", 1)[1]))
            compiled = [i for i, d in enumerate(dumps) if COMPILER in read(os.path.join(home, d))]
            if not compiled:
                sys.exit(f"{name}: the cartridge was never compiled")
            counted = dumps[compiled[-1] + SKIP_AFTER_COMPILE:-SKIP_LAST]
            if len(counted) < LEAST_FRAMES:
                sys.exit(f"{name}: only {len(counted)} frames ran")
            for d in counted:
                total.update(own_costs(os.path.join(home, d), binary))
    symbols = [name for name, cost in total.most_common() if cost > 0]
    symbols += data_used_by(binary, symbols)
    with open(OUT, "w") as f:
        f.write("# Written by scripts/frame_symbols.py: the functions of every frame, busiest first,\n")
        f.write("# then the static data they name, smallest first.\n")
        f.write("# A build without the sanitizers links them side by side (see CMakeLists.txt).\n")
        for s in symbols:
            f.write(s + "\n")
    print(f"{len(symbols)} symbols written to {os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
