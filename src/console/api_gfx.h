// The drawing, palette, sprite and map bindings of the programming interface, and the
// colour-argument rule they share with the text bindings.
#pragma once

#include <cstdint>

struct lua_State;

// The colour argument: the pen from a raw 16.16 colour, with the fill pattern it carries
// in colour-fill mode; then the colour byte for the primitives, resolved from the pen.
void getp_col(int32_t raw);
int32_t resolve_pen_colour();

// Pen, camera, clip and shapes.
int q6f_pset(lua_State* L);
int q6f_pget(lua_State* L);
int q6f_rect(lua_State* L);
int q6f_rectfill(lua_State* L);
int q6_camera(lua_State* L);
int q6_clip(lua_State* L);
int q6_cls(lua_State* L);
int q6_color(lua_State* L);
int q6_cursor(lua_State* L);
int q6_circ(lua_State* L);
int q6_circfill(lua_State* L);
int q6_oval(lua_State* L);
int q6_ovalfill(lua_State* L);
int q6_line(lua_State* L);
int q6_tline(lua_State* L);
int q6_fillp(lua_State* L);

// Palettes, sprites and the map.
int q6_pal(lua_State* L);
int q6_palt(lua_State* L);
int q6_spr(lua_State* L);
int q6_sspr(lua_State* L);
int q6_map(lua_State* L);
int q6_mget(lua_State* L);
int q6_mset(lua_State* L);
int q6_fget(lua_State* L);
int q6_fset(lua_State* L);
int q6_sget(lua_State* L);
int q6_sset(lua_State* L);
int q6_map_display(lua_State* L);
int q6_set_draw_slice(lua_State* L);
