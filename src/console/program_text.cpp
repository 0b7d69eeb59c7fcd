// The text the runner puts around a cartridge's code before compiling it: the two-line
// header of Lua wrappers over the raw interface, the glyph constants, the local aliases
// and the generated main loop. Error reports count on the cartridge starting on line 3.
#include "program_text.h"

#include "console.h"

#include <cstdio>
#include <cstring>

namespace {

// The second line is one long line; its definitions live in a block of their own so that
// the captured raw functions stay private.
const char header_text[] =
    "-- qubi-6 header\n"
    "do local __refund_cpu__,__pairs__,__ipairs__,__type,__tostr,__stop,__print,__printh,__tostring__,__load,"
    "stat,__extcmd,_menuitem,__yielded_to_escape_slice,__coresume,__select,__superyield,mid="
    "__refund_cpu__,__pairs__,__ipairs__,__type,__tostr,__stop,__print,__printh,__tostring__,__load,"
    "stat,__extcmd,_menuitem,__yielded_to_escape_slice,__coresume,__select,__superyield,mid "
    "local __lmi,__lmc=0,function() end "
    "_pausemenu=_pausemenu or {} "
    "function menuitem(i,l,c) if i==nil then i=__lmi end if c==nil then c=__lmc end "
    "if __type(i)~=\"number\" then __stop(\"bad menuitem index\") return end "
    "if i<1 or i>5 then return end _pausemenu[i]={label=l,callback=c} _menuitem(i,l) end "
    "function pairs(c) if c==nil then return function() end end return __pairs__(c) end "
    "function ipairs(c) if c==nil then return function() end end return __ipairs__(c) end "
    "local function __all(c) if c==nil or #c==0 then return function() end end "
    "local n=#c __refund_cpu__(n>=16 and -16 or -n) local i,li=1,nil "
    "return function() if c[i]==li then i=i+1 end while c[i]==nil and i<=#c do i=i+1 end "
    "__refund_cpu__(-17) li=c[i] return li end end "
    "all=__all "
    "function foreach(c,f) for v in __all(c) do f(v) end end "
    "local function __ts(...) local a,b=... if __select(\"#\",...)>=3 then return __tostr(...) end "
    "local ta=__type(a) if ta==\"table\" then local m=getmetatable(a) if m and m.__tostring then "
    "return __tostring__(a) end end if b and (ta==\"table\" or ta==\"function\") then return __tostring__(a) "
    "end "
    "return __tostr(...) end "
    "tostr=__ts "
    "function stop(...) if __select(\"#\",...)==0 then return __stop() end return "
    "__stop(__ts((...)),__select(2,...)) end "
    "function print(...) if __select(\"#\",...)==0 then return __print() end "
    "return __print(__ts((...)),__select(2,...)) end "
    "function printh(...) if __select(\"#\",...)==0 then return __printh() end "
    "return __printh(__ts((...)),__select(2,...)) end "
    "function load(...) local r=__load(...) flip() local s=stat(107) "
    "if s>0 then return true end if s==-1 then return false,\"could not find cart\" end "
    "if s==-2 then return false,\"could not fetch cart\" end if s==-3 then return false,\"could not connect "
    "to bbs\" end "
    "if s<0 or r==nil then return false,\"access denied\" end return r end "
    "local function __ec(c,...) local r=__extcmd(c,...) if c==\"go_back\" or c==\"breadcrumb\" then flip() "
    "end return r end "
    "extcmd=__ec "
    "function coresume(c,...) __yielded_to_escape_slice(0) local a,b=__coresume(c,...) "
    "while __yielded_to_escape_slice() and costatus(c)==\"suspended\" do __yielded_to_escape_slice(0) "
    "a,b=__coresume(c,...) end __yielded_to_escape_slice(0) return a,b end "
    "function flip() local keep repeat keep=false for i=1,5 do local v=_get_menu_item_selected(i) "
    "if v then local e=_pausemenu[i] local cb=e and e.callback or __lmc __lmi=i __lmc=cb "
    "if cb(v) or v%4~=0 then keep=true end end end "
    "if keep then __ec(\"pause\",1) __superyield() end until not keep __flip() end "
    "end "
    "__refund_cpu__,__ipairs__,__pairs__,__tostr,__stop,__print,__printh,__load,__extcmd,__tostring__,"
    "__yielded_to_escape_slice,__coresume,__select,__superyield=nil ";

// Button numbers and fill patterns (with the transparency bit) for the characters
// 0x80-0x99.
const char* const glyph_values[26] = {
    "0.5",      "23130.5",  "20767.5", "3",        "32125.5",  "-18402.5", "-1632.5",  "20927.5", "-19008.5",
    "-26208.5", "-20192.5", "0",       "-24351.5", "-25792.5", "4",        "-20032.5", "-2560.5", "1",
    "-20128.5", "6943.5",   "2",       "-2624.5",  "31455.5",  "5",        "3855.5",   "21845.5",
};

const char alias_text[] =
    "local time,sub,chr,ord,tostr,tonum,add,del,deli,clip,color,pal,palt,fillp,pget,pset,sget,sset,fget,fset,"
    "circ,circfill,rect,rectfill,oval,ovalfill,line,spr,sspr="
    "time,sub,chr,ord,tostr,tonum,add,del,deli,clip,color,pal,palt,fillp,pget,pset,sget,sset,fget,fset,"
    "circ,circfill,rect,rectfill,oval,ovalfill,line,spr,sspr "
    "local "
    "mget,mset,tline,peek,poke,peek2,poke2,peek4,poke4,memcpy,memset,max,min,mid,flr,ceil,cos,sin,atan2,"
    "rand,srand,band,bor,bxor,bnot,shl,shr,lshr,rotl,rotr="
    "mget,mset,tline,peek,poke,peek2,poke2,peek4,poke4,memcpy,memset,max,min,mid,flr,ceil,cos,sin,atan2,"
    "rand,srand,band,bor,bxor,bnot,shl,shr,lshr,rotl,rotr";

// Begins with a line break so it never joins the cartridge's last line. It runs _init, picks 60
// frames a second when _update60 exists (dropping _update) or 30 otherwise, and builds a main loop
// only when the cartridge defines no _mainloop but has a draw or update callback. Each pass reads
// the actual rate from stat(7): at 30 with _update60 it runs _update60 twice with a button update
// between, and at 15 it runs _update twice. _draw runs once per display index below stat(11) while
// _map_display succeeds, then display 0 is mapped back.
const char main_loop_text[] =
    "\n _end_of_program = 1 "
    "if _init then _init() end "
    "_set_mainloop_exists(0) if _mainloop then _set_mainloop_exists(1) end "
    "if _update60 then _set_fps(60) _update=nil else _set_fps(30) end "
    "if not _mainloop and (_draw or _update or _update60) then _set_mainloop_exists(2) "
    "_mainloop=function() while true do "
    "_update_buttons(_update60 and 1 or 2) _startframe() "
    "local f=stat(7) "
    "if f==60 then _mark_cpu(0) _update60() "
    "elseif f==30 and _update60 then _update60() _update_buttons(1) _mark_cpu(0) _update60() "
    "elseif f==30 and _update then _mark_cpu(0) _update() "
    "elseif f==15 and _update then _update() _update_buttons(2) _mark_cpu(0) _update() end "
    "_mark_cpu(1) "
    "if _draw then local di,ok=0,true while ok and di<stat(11) do ok=_map_display(di) "
    "if ok then _draw() end di=di+1 end _map_display(0) end "
    "_mark_cpu(2) _update_framerate() flip() "
    "end end end "
    "if _mainloop then _mainloop() end\n";

// Built once by glyph_constants, and an empty first byte means not yet built. Each entry is eight
// bytes plus its value: the character, "=", the character, " or ", the value and a space. With
// values of at most eight characters, the 26 entries need at most 416 bytes.
char glyph_text[1024];

} // namespace

// The same text opens both full programs and rewritten command calls. For a command call,
// run_program follows it directly with the call, without glyph constants or aliases.
const char* program_header() {
    return header_text;
}

// Each assignment keeps a value the glyph name already holds and falls back to the table's value
// only when it is nil or false. For example, the first entry is byte 0x80, "=", byte 0x80 and " or
// 0.5 ". Later calls return the cached text unchanged.
const char* glyph_constants() {
    if (!glyph_text[0]) {
        size_t at = 0;
        for (int i = 0; i < 26; i++) {
            char c = char(0x80 + i);
            // snprintf returns the length it wrote, which advances the write position; with the
            // 416-byte bound, no entry is cut short.
            at += size_t(
                snprintf(glyph_text + at, sizeof glyph_text - at, "%c=%c or %s ", c, c, glyph_values[i]));
        }
    }
    return glyph_text;
}

const char* glyph_value_text(int32_t i) {
    // Indices outside 0-25, negative ones included, give an empty string instead of reading past
    // the table.
    return i >= 0 && i < 26 ? glyph_values[i] : "";
}

const char* local_aliases() {
    return alias_text;
}

const char* program_main_loop() {
    return main_loop_text;
}
