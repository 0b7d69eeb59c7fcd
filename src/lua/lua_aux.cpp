// The auxiliary library: argument checks whose messages name the function as Lua code
// called it, error positions (also recorded in qubi6_runtime_line), tracebacks, string
// buffers, references, registration helpers and loading from text or files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lua_debug.h"
#include "lua_lib.h"

// When the stack holds more than LEVELS1 + LEVELS2 levels, luaL_traceback uses this as its elision
// mark; otherwise the mark is 0 and never fires.
constexpr int LEVELS1 = 12; // the traceback's elision mark
constexpr int LEVELS2 = 10; // levels shown after the elision
constexpr int AUX_EXTRA_STACK = 20;
// Freed reference slots form a chain: t[0] holds the newest freed index, each freed slot holds the
// next one, and 0 ends the chain.
constexpr int FREELIST = 0; // reference-table key of the free-list head

// Integers enter messages as 16.16 values, because the formatter's %d reads those.
static lua_Number msgint(lua_Integer n) {
    // Example: n = 5 becomes 5 << 16 = 327680. Any bits shifted past 32 are dropped by the
    // uint32_t cast.
    return lua_Number(uint32_t(uint64_t(n) << 16));
}

static void pushglobaltable(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
}

// ---- names, positions and tracebacks ----

// With the table on top: finds the key path (depth "level") of the value at objidx.
static int findfield(lua_State* L, int objidx, int level) {
    // Each nested table costs one level, so level 2 finds names like "string.format" but nothing
    // deeper. Only string keys are followed.
    if (level == 0 || !lua_istable(L, -1)) return 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            if (lua_rawequal(L, objidx, -1)) {
                // Popping the value leaves the key above the table, and callers read the name from
                // the top.
                lua_pop(L, 1); // keep the key
                return 1;
            }
            if (findfield(L, objidx, level - 1)) {
                // Here the stack is table, key, subtable, subkey. Removing the subtable and
                // inserting "." before subkey lets the concat yield "key.subkey".
                lua_remove(L, -2); // the table; join "key" "." "field"
                lua_pushstring(L, ".");
                lua_insert(L, -2);
                lua_concat(L, 3);
                return 1;
            }
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Pushes the global name of the level's function; 0 and nothing pushed when none.
static int pushglobalfuncname(lua_State* L, lua_Debug* ar) {
    // Slot top + 1 receives the function pushed by "f", and findfield compares every global
    // against it.
    int top = lua_gettop(L);
    lua_getinfo(L, "f", ar);
    pushglobaltable(L);
    if (findfield(L, top + 1, 2)) {
        // Overwrites the function with the found name, then pops the name copy and the global
        // table, so exactly one value stays pushed.
        lua_copy(L, -1, top + 1);
        lua_pop(L, 2);
        return 1;
    }
    lua_settop(L, top);
    return 0;
}

static void pushfuncname(lua_State* L, lua_Debug* ar) {
    // A non-empty namewhat means the call site supplied a name, which is used before any global
    // lookup.
    if (*ar->namewhat != '\0') {
        lua_pushfstring(L, "function '%s'", ar->name);
    } else if (*ar->what == 'm') {
        lua_pushstring(L, "main chunk");
    } else if (*ar->what == 'C') {
        if (pushglobalfuncname(L, ar)) {
            lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
            lua_remove(L, -2);
        } else {
            lua_pushstring(L, "?");
        }
    } else {
        // A Lua function with no known name is shown by its source and the line where it was
        // defined.
        lua_pushfstring(L, "function <%s:%d>", ar->short_src, msgint(ar->linedefined));
    }
}

// Returns the deepest level lua_getstack accepts: doubling finds a failing bound, then binary
// search narrows it. With levels 0 to 4 valid, le goes 1, 2, 4, 8, then 8 to 6 to 5; li reaches 5
// and the result is 4.
static int countlevels(lua_State* L) {
    lua_Debug ar;
    int li = 1, le = 1;
    while (lua_getstack(L, le, &ar)) {
        li = le;
        le *= 2;
    }
    while (li < le) {
        int m = (li + le) / 2;
        if (lua_getstack(L, m, &ar))
            li = m + 1;
        else
            le = m;
    }
    return le - 1;
}

void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level) {
    lua_Debug ar;
    int top = lua_gettop(L);
    int numlevels = countlevels(L1);
    // Example with level 1 and numlevels 30: levels 1 to 10 are listed, level 11 prints "..."
    // instead, and the walk resumes at level 20.
    int mark = (numlevels > LEVELS1 + LEVELS2) ? LEVELS1 : 0;
    if (msg) lua_pushfstring(L, "%s\n", msg);
    lua_pushstring(L, "stack traceback:");
    while (lua_getstack(L1, level++, &ar)) {
        if (level == mark) {
            lua_pushstring(L, "\n\t...");
            level = numlevels - LEVELS2;
        } else {
            lua_getinfo(L1, "Slnt", &ar);
            lua_pushfstring(L, "\n\t%s:", ar.short_src);
            if (ar.currentline > 0) lua_pushfstring(L, "%d:", msgint(ar.currentline));
            lua_pushstring(L, " in ");
            pushfuncname(L, &ar);
            if (ar.istailcall) lua_pushstring(L, "\n\t(...tail calls...)");
            // Concatenating each entry as it is built keeps the stack from growing with the depth
            // of the traceback.
            lua_concat(L, lua_gettop(L) - top);
        }
    }
    // Joins the optional message, the header and all entries, so exactly one value is left above
    // top.
    lua_concat(L, lua_gettop(L) - top);
}

void luaL_where(lua_State* L, int level) {
    lua_Debug ar;
    // Level 1 is the function that called the C function raising the error.
    if (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, msgint(ar.currentline));
            // Only positions with a known line are recorded; the empty-prefix path leaves
            // qubi6_runtime_line as it was.
            qubi6_runtime_line = ar.currentline;
            return;
        }
    }
    lua_pushstring(L, "");
}

int luaL_error(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    lua_concat(L, 2);
    lua_error(L);
    std::abort(); // lua_error never returns
}

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
    lua_Debug ar;
    // Level 0 is the running C function; without it, no function name is available.
    if (!lua_getstack(L, 0, &ar)) luaL_error(L, "bad argument #%d (%s)", msgint(narg), extramsg);
    lua_getinfo(L, "n", &ar);
    if (std::strcmp(ar.namewhat, "method") == 0) {
        // For obj:f(x), a bad x arrives as narg 2 and is reported as #1, while narg 1 is the
        // receiver itself.
        narg--; // self does not count
        if (narg == 0) luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    // The name pushed here stays on the stack, which keeps the string alive while the message is
    // formatted.
    if (ar.name == nullptr) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
    luaL_error(L, "bad argument #%d to '%s' (%s)", msgint(narg), ar.name, extramsg);
}

static int typeerror(lua_State* L, int narg, const char* tname) {
    // The message stays on the stack, so its pointer remains valid while luaL_argerror formats and
    // raises the error.
    const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    return luaL_argerror(L, narg, msg);
}

static void tag_error(lua_State* L, int narg, int tag) {
    typeerror(L, narg, lua_typename(L, tag));
}

// ---- metatables and user data ----

int luaL_newmetatable(lua_State* L, const char* tname) {
    // Any non-nil registry entry counts as taken: the result is 0, and that entry is left on the
    // stack. Otherwise the result is 1, and the new table is left on the stack, now also stored
    // under tname.
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    if (!lua_isnil(L, -1)) return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

void luaL_setmetatable(lua_State* L, const char* tname) {
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    lua_setmetatable(L, -2);
}

// Returns nullptr when the value is not userdata, has no metatable, or has a metatable other than
// the registry's entry for tname. Every path leaves the stack as it was found.
void* luaL_testudata(lua_State* L, int ud, const char* tname) {
    void* p = lua_touserdata(L, ud);
    if (p == nullptr) return nullptr;
    if (!lua_getmetatable(L, ud)) return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    if (!lua_rawequal(L, -1, -2)) p = nullptr;
    lua_pop(L, 2);
    return p;
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
    void* p = luaL_testudata(L, ud, tname);
    if (p == nullptr) typeerror(L, ud, tname);
    return p;
}

// ---- argument checks ----

int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]) {
    // With def nullptr the argument is required; otherwise a missing or nil argument selects def.
    // lst ends with a null pointer, and the result is the index of the match.
    const char* name = def ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i]; i++)
        if (std::strcmp(lst[i], name) == 0) return i;
    return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

void luaL_checkstack(lua_State* L, int space, const char* msg) {
    if (!lua_checkstack(L, space + AUX_EXTRA_STACK)) {
        if (msg) luaL_error(L, "stack overflow (%s)", msg);
        luaL_error(L, "stack overflow");
    }
}

void luaL_checktype(lua_State* L, int narg, int t) {
    if (lua_type(L, narg) != t) tag_error(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg) {
    if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
    const char* s = lua_tolstring(L, narg, len);
    if (!s) tag_error(L, narg, LUA_TSTRING);
    return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
    if (lua_isnoneornil(L, narg)) {
        // def may be nullptr, in which case *len is set to 0.
        if (len) *len = def ? std::strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
    int isnum;
    lua_Number d = lua_tonumberx(L, narg, &isnum);
    if (!isnum) tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) {
    return lua_isnoneornil(L, narg) ? def : luaL_checknumber(L, narg);
}

lua_Integer luaL_checkinteger(lua_State* L, int narg) {
    int isnum;
    lua_Integer d = lua_tointegerx(L, narg, &isnum);
    if (!isnum) tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Unsigned luaL_checkunsigned(lua_State* L, int narg) {
    int isnum;
    lua_Unsigned d = lua_tounsignedx(L, narg, &isnum);
    if (!isnum) tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Integer luaL_optinteger(lua_State* L, int narg, lua_Integer def) {
    return lua_isnoneornil(L, narg) ? def : luaL_checkinteger(L, narg);
}

lua_Unsigned luaL_optunsigned(lua_State* L, int narg, lua_Unsigned def) {
    return lua_isnoneornil(L, narg) ? def : luaL_checkunsigned(L, narg);
}

// ---- buffers ----

static bool buffonstack(const luaL_Buffer* B) {
    // Storage starts in initb. Once it grows, it lives in a userdata on top of the stack, which is
    // how this check tells the two apart. Between buffer calls the caller must leave that userdata
    // on top.
    return B->b != B->initb;
}

char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz) {
    lua_State* L = B->L;
    // Growth doubles the size, or jumps to exactly n + sz when doubling falls short. Example: size
    // 8, n 6, sz 20 gives 16 - 6 < 20, so newsize becomes 26.
    if (B->size - B->n < sz) {
        size_t newsize = B->size * 2;
        if (newsize - B->n < sz) newsize = B->n + sz;
        // newsize < n can only happen after size_t wrap-around, and it is caught before any
        // allocation.
        if (newsize < B->n || newsize - B->n < sz) luaL_error(L, "buffer too large");
        char* newbuff = static_cast<char*>(lua_newuserdata(L, newsize));
        std::memcpy(newbuff, B->b, B->n);
        if (buffonstack(B)) lua_remove(L, -2); // the previous storage
        B->b = newbuff;
        B->size = newsize;
    }
    return &B->b[B->n];
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
    if (l == 0) return;
    char* b = luaL_prepbuffsize(B, l);
    std::memcpy(b, s, l);
    B->n += l;
}

void luaL_addstring(luaL_Buffer* B, const char* s) {
    luaL_addlstring(B, s, std::strlen(s));
}

void luaL_pushresult(luaL_Buffer* B) {
    lua_State* L = B->L;
    lua_pushlstring(L, B->b, B->n);
    if (buffonstack(B)) lua_remove(L, -2);
}

void luaL_pushresultsize(luaL_Buffer* B, size_t sz) {
    // Used after the caller has written sz bytes directly into the area luaL_prepbuffsize
    // returned.
    B->n += sz;
    luaL_pushresult(B);
}

void luaL_addvalue(luaL_Buffer* B) {
    lua_State* L = B->L;
    size_t l;
    const char* s = lua_tolstring(L, -1, &l);
    // Moving the value under the storage keeps the storage on top, as luaL_prepbuffsize expects,
    // and keeps s alive during the copy.
    if (buffonstack(B)) lua_insert(L, -2); // the value goes below the storage
    luaL_addlstring(B, s, l);
    // The copy may have just moved the storage onto the stack, so buffonstack is checked again.
    // The value is below the storage if there is one, and on top otherwise.
    lua_remove(L, buffonstack(B) ? -2 : -1);
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
    B->L = L;
    B->b = B->initb;
    B->n = 0;
    B->size = LUAL_BUFFERSIZE;
}

char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz) {
    luaL_buffinit(L, B);
    return luaL_prepbuffsize(B, sz);
}

// ---- references ----

int luaL_ref(lua_State* L, int t) {
    // Nil is never stored. LUA_REFNIL stands for it, and luaL_unref ignores it because it is
    // negative.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, FREELIST);
    // An empty chain reads as nil, which converts to 0.
    int ref = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (ref != 0) {
        // Reuses the head slot and makes that slot's stored index the new head. Example: with head
        // 5 and t[5] = 0, the result is ref 5 and the head becomes 0.
        lua_rawgeti(L, t, ref);
        lua_rawseti(L, t, FREELIST);
    } else {
        // With no freed slot, the value is appended after the table's border.
        ref = int(lua_rawlen(L, t)) + 1;
    }
    lua_rawseti(L, t, ref);
    return ref;
}

void luaL_unref(lua_State* L, int t, int ref) {
    if (ref < 0) return;
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, FREELIST);
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, FREELIST);
}

// ---- loading ----

struct LoadF {
    // Counts the bytes already placed in buff by skipBOM and luaL_loadfilex; getF hands these out
    // before reading the file.
    int n; // characters read ahead
    FILE* f;
    char buff[LUAL_BUFFERSIZE];
};

static const char* getF(lua_State*, void* ud, size_t* size) {
    LoadF* lf = static_cast<LoadF*>(ud);
    if (lf->n > 0) { // the characters read ahead come first
        *size = size_t(lf->n);
        lf->n = 0;
    } else {
        if (std::feof(lf->f)) return nullptr;
        *size = std::fread(lf->buff, 1, sizeof(lf->buff), lf->f);
    }
    return lf->buff;
}

static int errfile(lua_State* L, const char* what, int fnameindex) {
    const char* serr = std::strerror(errno);
    // The +1 skips the '@' or '=' that luaL_loadfilex put before the chunk name.
    const char* filename = lua_tostring(L, fnameindex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, filename, serr);
    // Replaces the chunk name with the message, so the message is the only value left.
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
}

static int skipBOM(LoadF* lf) {
    const char* p = "\xEF\xBB\xBF";
    lf->n = 0;
    int c;
    do {
        c = std::getc(lf->f);
        // On a mismatch, the bytes matched so far stay in buff and n counts them. Example: the
        // mark's first two bytes followed by 'x' leave n = 2 and return 'x'.
        if (c == EOF || c != *reinterpret_cast<const unsigned char*>(p)) return c;
        p++;
        lf->buff[lf->n++] = char(c); // kept in case the mark is partial
    } while (*p != '\0');
    lf->n = 0; // a whole mark is dropped
    return std::getc(lf->f);
}

// Skips a first line that starts with '#'; returns whether it did, with the next
// character in *cp.
static int skipcomment(LoadF* lf, int* cp) {
    int c = *cp = skipBOM(lf);
    if (c != '#') return 0;
    do {
        c = std::getc(lf->f);
    } while (c != EOF && c != '\n');
    *cp = std::getc(lf->f);
    return 1;
}

int luaL_loadfilex(lua_State* L, const char* filename, const char* mode) {
    LoadF lf;
    int fnameindex = lua_gettop(L) + 1;
    if (filename == nullptr) {
        lua_pushstring(L, "=stdin");
        lf.f = stdin;
    } else {
        lua_pushfstring(L, "@%s", filename);
        lf.f = std::fopen(filename, "r");
        if (lf.f == nullptr) return errfile(L, "open", fnameindex);
    }
    int c;
    // The skipped line is replaced by a newline so the lines after it keep their numbers.
    if (skipcomment(&lf, &c)) lf.buff[lf.n++] = '\n'; // keeps the line numbers right
    // Only named files are reopened in binary mode. Scanning again from the start resets the
    // read-ahead bytes.
    if (c == 27 && filename) {                        // a binary chunk
        lf.f = std::freopen(filename, "rb", lf.f);
        if (lf.f == nullptr) return errfile(L, "reopen", fnameindex);
        skipcomment(&lf, &c);
    }
    // The character after any mark or comment line is queued so the reader returns it before the
    // rest of the file.
    if (c != EOF) lf.buff[lf.n++] = char(c);
    int status = lua_load(L, getF, &lf, lua_tostring(L, -1), mode);
    int readstatus = std::ferror(lf.f);
    if (filename) std::fclose(lf.f);
    if (readstatus) {
        // Drops whatever lua_load pushed, so the chunk name is on top for errfile.
        lua_settop(L, fnameindex);
        return errfile(L, "read", fnameindex);
    }
    // Removes the chunk name from under the loaded function or error message.
    lua_remove(L, fnameindex);
    return status;
}

struct LoadS {
    const char* s;
    size_t size;
};

static const char* getS(lua_State*, void* ud, size_t* size) {
    LoadS* ls = static_cast<LoadS*>(ud);
    // The whole text is delivered as one piece, and the second call reports the end.
    if (ls->size == 0) return nullptr;
    *size = ls->size;
    ls->size = 0;
    return ls->s;
}

int luaL_loadbufferx(lua_State* L, const char* buff, size_t size, const char* name, const char* mode) {
    LoadS ls{buff, size};
    return lua_load(L, getS, &ls, name, mode);
}

int luaL_loadstring(lua_State* L, const char* s) {
    return luaL_loadbuffer(L, s, std::strlen(s), s);
}

// ---- metafields and conversions ----

int luaL_getmetafield(lua_State* L, int obj, const char* event) {
    // rawget means the metatable's own __index is not consulted. On failure nothing is left
    // pushed.
    if (!lua_getmetatable(L, obj)) return 0;
    lua_pushstring(L, event);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
    obj = lua_absindex(L, obj);
    if (!luaL_getmetafield(L, obj, event)) return 0;
    lua_pushvalue(L, obj);
    // Calls the metamethod with the object as its only argument and leaves its single result on
    // the stack.
    lua_call(L, 1, 1);
    return 1;
}

int luaL_len(lua_State* L, int idx) {
    int isnum;
    lua_len(L, idx);
    // lua_len may run __len, so the result must convert to an integer.
    int l = int(lua_tointegerx(L, -1, &isnum));
    if (!isnum) luaL_error(L, "object length is not a number");
    lua_pop(L, 1);
    return l;
}

const char* luaL_tolstring(lua_State* L, int idx, size_t* len) {
    // A __tostring result is taken as given; otherwise a fallback string is pushed. Either way the
    // string stays on the stack, which keeps the returned pointer valid.
    if (!luaL_callmeta(L, idx, "__tostring")) {
        switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: lua_pushvalue(L, idx); break;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false"); break;
        case LUA_TNIL: lua_pushstring(L, "nil"); break;
        default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx)); break;
        }
    }
    return lua_tolstring(L, -1, len);
}

// Matches are replaced left to right without overlap, and the result is left on the stack.
// Example: s "a.b.c", p ".", r "/" gives "a/b/c".
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) {
    const char* wild;
    size_t l = std::strlen(p);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while ((wild = std::strstr(s, p)) != nullptr) {
        luaL_addlstring(&b, s, size_t(wild - s));
        luaL_addstring(&b, r);
        s = wild + l;
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    return lua_tostring(L, -1);
}

// ---- registration and state ----

void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup) {
    luaL_checkversion(L);
    // The nup upvalues sit on top of the stack, above the target table.
    luaL_checkstack(L, nup, "too many upvalues");
    for (; l->name != nullptr; l++) {
        for (int i = 0; i < nup; i++)
            lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        // After the closure is pushed, the table sits nup + 2 slots down.
        lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
}

int luaL_getsubtable(lua_State* L, int idx, const char* fname) {
    lua_getfield(L, idx, fname);
    if (lua_istable(L, -1)) return 1;
    lua_pop(L, 1);
    // The index is made absolute before pushing, because a relative index would shift.
    idx = lua_absindex(L, idx);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, idx, fname);
    return 0;
}

void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb) {
    lua_pushcfunction(L, openf);
    lua_pushstring(L, modname);
    lua_call(L, 1, 1);
    // Records the module's return value in _LOADED[modname]; the module itself stays on the stack
    // for the caller.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, modname);
    lua_pop(L, 1);
    if (glb) {
        lua_pushvalue(L, -1);
        lua_setglobal(L, modname);
    }
}

void luaL_checkversion_(lua_State* L, lua_Number ver) {
    const lua_Number* v = lua_version(L);
    // Different addresses for the version number raise the multiple-VM error. Only when the
    // addresses match is the value compared with ver.
    if (v != lua_version(nullptr))
        luaL_error(L, "multiple Lua VMs detected");
    else if (*v != ver)
        luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", ver, *v);
}

int luaL_fileresult(lua_State* L, int stat, const char* fname) {
    // errno is read first because the pushes that follow may change it.
    int en = errno;
    if (stat) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    if (fname)
        lua_pushfstring(L, "%s: %s", fname, std::strerror(en));
    else
        lua_pushstring(L, std::strerror(en));
    lua_pushinteger(L, en);
    // On failure the function returns three values: nil, a message and the error number.
    return 3;
}

int luaL_execresult(lua_State* L, int stat) {
    // A stat of -1 is reported through errno, as a file error.
    if (stat == -1) return luaL_fileresult(L, 0, nullptr);
    if (stat == 0)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_pushstring(L, "exit");
    lua_pushinteger(L, stat);
    return 3;
}

static void* l_alloc(void*, void* ptr, size_t, size_t nsize) {
    // A zero size frees the block; any other size goes to realloc.
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, nsize);
}

static int panic(lua_State* L) {
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    std::fflush(stderr);
    return 0;
}

lua_State* luaL_newstate() {
    lua_State* L = lua_newstate(l_alloc, nullptr);
    // The panic handler is installed only when the state was created.
    if (L) lua_atpanic(L, &panic);
    return L;
}
