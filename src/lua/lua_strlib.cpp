// The string library, carried but never opened: byte access, binary dumps, the pattern
// matcher (whose letter classes know the dialect's extra name letters), formatting of
// 16.16 numbers and repetition. Positions, lengths and counts are integers as the
// embedding interface makes them: 16.16 values that wrap past 32767.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lua_lib.h"

namespace {

constexpr char L_ESC = '%';
// The characters that make nospecials send a pattern to the matcher instead of a plain search.
constexpr const char* SPECIALS = "^$*+?.([%-";
constexpr int MAXCAPTURES = 32;
constexpr int MAXMATCHDEPTH = 200; // nested matcher calls before "pattern too complex"
// Both markers are negative, so neither can be mistaken for a real capture length.
constexpr ptrdiff_t CAP_UNFINISHED = -1;
constexpr ptrdiff_t CAP_POSITION = -2;

// The ctype functions need the byte as an unsigned value; a char above 127 may otherwise arrive
// negative.
unsigned char uchar(char c) {
    return static_cast<unsigned char>(c);
}

// An integer for a message: the formatter's %d reads 16.16 values.
lua_Number msgint(int n) {
    // Shifting puts n in the integer half of the raw 16.16 word: 3 becomes 0x30000, which the
    // formatter's %d prints as 3.
    return lua_Number(uint32_t(n) << 16);
}

// A position relative to the string: negative positions count from the end.
size_t posrelat(lua_Integer pos, size_t len) {
    // For a 5-byte string, -1 gives 5, -5 gives 1 and -7 gives 0, which callers then raise to 1.
    if (pos >= 0) return size_t(pos);
    size_t back = size_t(0) - size_t(pos);
    return back > len ? 0 : len - back + 1;
}

int str_len(lua_State* L) {
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, lua_Integer(l));
    return 1;
}

int str_sub(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    // For example, sub("hello", 2, -2) gives start 2 and end 4, so the result is "ell". A start
    // past the end gives the empty string.
    size_t start = posrelat(luaL_checkinteger(L, 2), l);
    size_t end = posrelat(luaL_optinteger(L, 3, -1), l);
    if (start < 1) start = 1;
    if (end > l) end = l;
    if (start <= end)
        lua_pushlstring(L, s + start - 1, end - start + 1);
    else
        lua_pushlstring(L, "", 0);
    return 1;
}

// reverse, lower and upper: a new string of the same length, byte for byte.
template <typename F> int mapbytes(lua_State* L, F f) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, l);
    for (size_t i = 0; i < l; i++)
        p[i] = f(s, l, i);
    luaL_pushresultsize(&b, l);
    return 1;
}

int str_reverse(lua_State* L) {
    // Byte i of the result is byte l - i - 1 of the source.
    return mapbytes(L, [](const char* s, size_t l, size_t i) { return s[l - i - 1]; });
}

int str_lower(lua_State* L) {
    return mapbytes(L, [](const char* s, size_t, size_t i) { return char(std::tolower(uchar(s[i]))); });
}

int str_upper(lua_State* L) {
    return mapbytes(L, [](const char* s, size_t, size_t i) { return char(std::toupper(uchar(s[i]))); });
}

int str_rep(lua_State* L) {
    size_t l, lsep;
    const char* s = luaL_checklstring(L, 1, &l);
    lua_Integer n = luaL_checkinteger(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0) {
        lua_pushlstring(L, "", 0);
        return 1;
    }
    constexpr size_t MAXSIZE = size_t(PTRDIFF_MAX);
    // The first test catches l + lsep wrapping. The second keeps n * (l + lsep) within
    // PTRDIFF_MAX, which bounds total, since total has one separator fewer.
    if (l + lsep < l || l + lsep > MAXSIZE / size_t(n)) return luaL_error(L, "resulting string too large");
    // The whole result is one block: a size past the memory limit is the memory error.
    size_t total = size_t(n) * l + size_t(n - 1) * lsep;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, total);
    // Writes n - 1 copies, each followed by a separator, then the last copy alone. For example,
    // rep("ab", 3, ",") fills 3 * 2 + 2 * 1 = 8 bytes: "ab,ab,ab".
    for (; n > 1; n--) {
        std::memcpy(p, s, l);
        p += l;
        std::memcpy(p, sep, lsep);
        p += lsep;
    }
    std::memcpy(p, s, l);
    luaL_pushresultsize(&b, total);
    return 1;
}

int str_byte(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    size_t posi = posrelat(luaL_optinteger(L, 2, 1), l);
    // The end defaults to the start, so byte(s, i) returns one value.
    size_t pose = posrelat(luaL_optinteger(L, 3, lua_Integer(posi)), l);
    if (posi < 1) posi = 1;
    if (pose > l) pose = l;
    if (posi > pose) return 0;
    // Checked before the count is narrowed to int and used as a stack size.
    if (pose - posi >= size_t(INT32_MAX)) return luaL_error(L, "string slice too long");
    int n = int(pose - posi) + 1;
    luaL_checkstack(L, n, "string slice too long");
    for (int i = 0; i < n; i++)
        lua_pushinteger(L, uchar(s[posi + size_t(i) - 1]));
    return n;
}

int str_char(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, size_t(n));
    for (int i = 1; i <= n; i++) {
        lua_Integer c = luaL_checkinteger(L, i);
        if (c < 0 || c > 255) luaL_argerror(L, i, "value out of range");
        p[i - 1] = char(c);
    }
    luaL_pushresultsize(&b, size_t(n));
    return 1;
}

int writer(lua_State*, const void* b, size_t size, void* B) {
    luaL_addlstring(static_cast<luaL_Buffer*>(B), static_cast<const char*>(b), size);
    // A zero return tells lua_dump to keep writing.
    return 0;
}

int str_dump(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // lua_dump works on the value at the top, so only the function is kept.
    lua_settop(L, 1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (lua_dump(L, writer, &b) != 0) return luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// ---- the pattern matcher ----

struct MatchState {
    // Counts down from MAXMATCHDEPTH as match calls nest; reaching zero stops the match with an
    // error.
    int matchdepth;
    const char* src_init;
    const char* src_end;
    const char* p_end;
    lua_State* L;
    int level; // captures made so far
    struct {
        // len is CAP_UNFINISHED while the capture is open, CAP_POSITION for "()", and otherwise
        // the captured length.
        const char* init;
        ptrdiff_t len;
    } capture[MAXCAPTURES];
};

void startmatch(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->matchdepth = MAXMATCHDEPTH;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->level = 0;
}

void rematch(MatchState* ms) {
    // Reset for each starting position, so captures from a failed attempt are not seen by the next
    // one.
    ms->level = 0;
    ms->matchdepth = MAXMATCHDEPTH;
}

const char* match(MatchState* ms, const char* s, const char* p);

int check_capture(MatchState* ms, int l) {
    // l arrives as the digit character, so '1' names capture 0.
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index %%%d", msgint(l + 1));
    return l;
}

int capture_to_close(MatchState* ms) {
    // The innermost open capture is the one that a ')' closes.
    for (int level = ms->level - 1; level >= 0; level--)
        if (ms->capture[level].len == CAP_UNFINISHED) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// The end of the single-character item at p. Patterns are strings, so *p_end is a zero.
const char* classEnd(MatchState* ms, const char* p) {
    switch (*p++) {
    // An escape item covers the escape and the byte after it.
    case L_ESC:
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^') p++;
        do { // the first byte after the bracket is never its end
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
            // An escaped byte is skipped, so "[%]]" ends at its second ']'.
            if (*(p++) == L_ESC && p < ms->p_end) p++;
        } while (*p != ']');
        return p + 1;
    default: return p;
    }
}

// The dialect's extra letters (bytes 30, 31 and 128-255) are letters to %a, %l and %w
// and match no other class, no complement class and no escaped copy of themselves.
bool isextraletter(int c) {
    return c == 30 || c == 31 || c >= 128;
}

bool match_class(int c, int cl) {
    // An upper-case class letter complements, so %A matches what %a does not. Any other byte
    // matches itself, so "%." matches a dot.
    if (isextraletter(c)) return cl == 'a' || cl == 'l' || cl == 'w';
    bool res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = c == 0; break;
    default: return cl == c;
    }
    return std::isupper(cl) ? !res : res;
}

// p is the '[' of a set, ec its ']'.
bool matchbracketclass(int c, const char* p, const char* ec) {
    // sig is what a hit returns; "[^...]" inverts it.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == L_ESC) {
            p++;
            if (match_class(c, uchar(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool singlematch(MatchState* ms, const char* s, const char* p, const char* ep) {
    // Nothing matches past the end of the subject, which keeps every caller inside the string.
    if (s >= ms->src_end) return false;
    int c = uchar(*s);
    switch (*p) {
    case '.': return true;
    case L_ESC: return match_class(c, uchar(*(p + 1)));
    // ep - 1 is the set's closing ']'.
    case '[': return matchbracketclass(c, p, ep - 1);
    default: return uchar(*p) == c;
    }
}

const char* matchbalance(MatchState* ms, const char* s, const char* p) {
    // "%b" needs two bytes after it.
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->src_end || *s != *p) return nullptr;
    char b = *p, e = *(p + 1);
    int cont = 1;
    // For example, "%b()" on "(a(b))c" returns the position of 'c'.
    while (++s < ms->src_end) {
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    // Counts how many items match in a row, then tries the rest of the pattern at each end point.
    ptrdiff_t i = 0;
    while (singlematch(ms, s + i, p, ep))
        i++;
    for (; i >= 0; i--) { // the longest run first, then shorter ones
        const char* res = match(ms, s + i, ep + 1);
        if (res) return res;
    }
    return nullptr;
}

// The lazy form: the rest of the pattern is tried before each further item is consumed.
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = match(ms, s, ep + 1);
        if (res) return res;
        if (!singlematch(ms, s, p, ep)) return nullptr;
        s++;
    }
}

const char* start_capture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    if (ms->level >= MAXCAPTURES) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    // what is CAP_UNFINISHED for "(" and CAP_POSITION for "()".
    ms->capture[ms->level].len = what;
    ms->level++;
    const char* res = match(ms, s, p);
    if (res == nullptr) ms->level--; // undo the capture
    return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p) {
    int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    // A failure in the rest of the pattern reopens the capture, so backtracking sees it as it was.
    if (res == nullptr) ms->capture[l].len = CAP_UNFINISHED;
    return res;
}

const char* match_capture(MatchState* ms, const char* s, int l) {
    l = check_capture(ms, l);
    size_t len = size_t(ms->capture[l].len);
    // The remaining subject must be at least as long as the capture before its bytes are compared.
    if (size_t(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Items that need no backtracking are matched in the loop; only the others recurse, and
// the depth of that recursion is limited.
const char* match(MatchState* ms, const char* s, const char* p) {
    // The depth is given back at the end, so it measures nesting, not total calls.
    if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
    while (s != nullptr && p != ms->p_end) {
        // A capture item hands the rest of the pattern to start_capture, and its result ends this
        // loop.
        if (*p == '(') {
            s = *(p + 1) == ')' ? start_capture(ms, s, p + 2, CAP_POSITION)
                                : start_capture(ms, s, p + 1, CAP_UNFINISHED);
            break;
        }
        if (*p == ')') {
            s = end_capture(ms, s, p + 1);
            break;
        }
        // '$' anchors only as the pattern's last byte; elsewhere it is a plain byte.
        if (*p == '$' && p + 1 == ms->p_end) {
            if (s != ms->src_end) s = nullptr;
            break;
        }
        if (*p == L_ESC && *(p + 1) == 'b') {
            s = matchbalance(ms, s, p + 2);
            // Skips "%b" and its two delimiter bytes.
            p += 4;
            continue;
        }
        if (*p == L_ESC && *(p + 1) == 'f') {
            p += 2;
            if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
            const char* ep = classEnd(ms, p);
            // Before the start and past the end the frontier sees a zero byte, so "%f[%w]" matches
            // at the start of a subject that begins with a letter.
            int previous = s == ms->src_init ? 0 : uchar(*(s - 1));
            int current = s < ms->src_end ? uchar(*s) : 0;
            if (matchbracketclass(previous, p, ep - 1) || !matchbracketclass(current, p, ep - 1)) s = nullptr;
            p = ep;
            continue;
        }
        if (*p == L_ESC && std::isdigit(uchar(*(p + 1)))) {
            s = match_capture(ms, s, uchar(*(p + 1)));
            p += 2;
            continue;
        }
        const char* ep = classEnd(ms, p);
        if (!singlematch(ms, s, p, ep)) {
            if (*ep == '*' || *ep == '?' || *ep == '-') { // these accept no match at all
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        // With '?', the rest of the pattern is tried after one match, then without it.
        if (*ep == '?') {
            const char* res = match(ms, s + 1, ep + 1);
            if (res != nullptr) {
                s = res;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (*ep == '+') {
            // '+' has already used one match here; the rest works like '*'.
            s = max_expand(ms, s + 1, p, ep);
            break;
        }
        if (*ep == '*') {
            s = max_expand(ms, s, p, ep);
            break;
        }
        if (*ep == '-') {
            s = min_expand(ms, s, p, ep);
            break;
        }
        // A plain single item: both pointers advance and the loop goes on without recursion.
        s++;
        p = ep;
    }
    ms->matchdepth++;
    return s;
}

void push_onecapture(MatchState* ms, int i, const char* s, const char* e) {
    // Index 0 with no captures stands for the whole match from s to e.
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index");
        lua_pushlstring(ms->L, s, size_t(e - s)); // the whole match
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
    // A position capture yields the 1-based offset where it stood.
    if (l == CAP_POSITION)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->src_init + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int push_captures(MatchState* ms, const char* s, const char* e) {
    // With no captures, one value (the whole match) is pushed, unless s is null, as find passes,
    // in which case none is.
    int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++)
        push_onecapture(ms, i, s, e);
    return nlevels;
}

// Whether a pattern (which may hold zero bytes) has no special character.
bool nospecials(const char* p, size_t l) {
    size_t upto = 0;
    do {
        // strpbrk stops at a zero byte, so each zero-terminated segment is searched in turn. The
        // terminator at p[l] ends the last segment.
        if (std::strpbrk(p + upto, SPECIALS)) return false;
        upto += std::strlen(p + upto) + 1; // past the next zero byte
    } while (upto <= l);
    return true;
}

const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    // l1 becomes the number of positions where the rest of s2 still fits. For "lo" in "hello", l2
    // = 1 and l1 = 4: the 'l' at index 2 fails, and the one at index 3 matches and is returned.
    l2--; // the first byte is found with memchr
    l1 -= l2;
    while (l1 > 0) {
        const char* init = static_cast<const char*>(std::memchr(s1, *s2, l1));
        if (init == nullptr) return nullptr;
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
        l1 -= size_t(init - s1);
        s1 = init;
    }
    return nullptr;
}

int str_find_aux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = posrelat(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) {
        init = 1;
    } else if (init > ls + 1) { // starts after the end
        lua_pushnil(L);
        return 1;
    }
    // A true fourth argument, or a pattern with no special characters, means a plain search.
    if (find && (lua_toboolean(L, 4) || nospecials(p, lp))) {
        const char* s2 = lmemfind(s + init - 1, ls - init + 1, p, lp);
        if (s2) {
            lua_pushinteger(L, s2 - s + 1);
            // The end is inclusive: the offset of the match plus lp.
            lua_pushinteger(L, lua_Integer(size_t(s2 - s) + lp));
            return 2;
        }
    } else {
        bool anchor = *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        MatchState ms;
        startmatch(&ms, L, s, ls, p, lp);
        const char* s1 = s + init - 1;
        // The post-increment in the test also tries the position at the very end, where an empty
        // match is possible. An anchored pattern is tried at init only.
        do {
            rematch(&ms);
            const char* res = match(&ms, s1, p);
            if (res) {
                if (!find) return push_captures(&ms, s1, res);
                lua_pushinteger(L, s1 - s + 1);
                // res - s is the 1-based index of the last matched byte; the captures follow the
                // two positions.
                lua_pushinteger(L, res - s);
                return push_captures(&ms, nullptr, nullptr) + 2;
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int str_find(lua_State* L) {
    return str_find_aux(L, true);
}

int str_match(lua_State* L) {
    return str_find_aux(L, false);
}

// The iterator keeps its position in a block of its own: as an integer it would wrap
// past 32767 and point before the string.
int gmatch_aux(lua_State* L) {
    size_t ls, lp;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    size_t* pos = static_cast<size_t*>(lua_touserdata(L, lua_upvalueindex(3)));
    MatchState ms;
    startmatch(&ms, L, s, ls, p, lp);
    // pos is a 0-based offset. start may equal ls, so an empty match at the end is found once;
    // after that pos becomes ls + 1 and later calls return nothing.
    for (size_t start = *pos; start <= ls; start++) {
        rematch(&ms);
        const char* src = s + start;
        const char* e = match(&ms, src, p);
        if (e) {
            // An empty match moves on by one, so the same place is not found again.
            *pos = e == src ? start + 1 : size_t(e - s);
            return push_captures(&ms, src, e);
        }
    }
    *pos = ls + 1;
    return 0;
}

int gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // The string and the pattern stay at 1 and 2; with the position block pushed, the three become
    // the closure's upvalues.
    lua_settop(L, 2);
    *static_cast<size_t*>(lua_newuserdata(L, sizeof(size_t))) = 0;
    lua_pushcclosure(L, gmatch_aux, 3);
    return 1;
}

void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != L_ESC) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++; // the byte after the escape; news[l] is the terminating zero
        if (std::isdigit(uchar(news[i]))) {
            // "%0" is the whole match. "%1" to "%9" go through push_onecapture, which for "%1"
            // with no captures also gives the whole match.
            if (news[i] == '0') {
                luaL_addlstring(b, s, size_t(e - s));
            } else {
                push_onecapture(ms, news[i] - '1', s, e);
                luaL_addvalue(b);
            }
        } else {
            // The only other byte allowed after the escape is another escape, which stands for
            // itself.
            if (news[i] != L_ESC) luaL_error(ms->L, "invalid use of '%c' in replacement string", L_ESC);
            luaL_addchar(b, news[i]);
        }
    }
}

void add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    // A function gets every capture as arguments. A table is indexed by the first capture, or by
    // the whole match when there is none.
    switch (lua_type(L, 3)) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = push_captures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        push_onecapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: add_s(ms, b, s, e); return; // a number or a string
    }
    if (!lua_toboolean(L, -1)) { // nil or false: the match stays as it was
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int str_gsub(lua_State* L) {
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    int tr = lua_type(L, 3);
    // The default, srcl + 1, allows a match at every position including the end.
    lua_Integer max_s = luaL_optinteger(L, 4, lua_Integer(srcl) + 1);
    if (tr != LUA_TNUMBER && tr != LUA_TSTRING && tr != LUA_TFUNCTION && tr != LUA_TTABLE)
        luaL_argerror(L, 3, "string/function/table expected");
    bool anchor = *p == '^';
    if (anchor) {
        p++;
        lp--;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    startmatch(&ms, L, src, srcl, p, lp);
    lua_Integer n = 0;
    while (n < max_s) {
        rematch(&ms);
        const char* e = match(&ms, src, p);
        if (e) {
            n++;
            add_value(&ms, &b, src, e);
        }
        // A non-empty match moves past itself; an empty match or a miss copies one byte and moves
        // on, so the loop always advances. For example, gsub("abc", "", "-") gives "-a-b-c-" with
        // n = 4.
        if (e && e > src)
            src = e;
        else if (src < ms.src_end)
            luaL_addchar(&b, *src++);
        else
            break;
        // An anchored pattern is tried at the first position only.
        if (anchor) break;
    }
    // The part that was not scanned is copied unchanged.
    luaL_addlstring(&b, src, size_t(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// ---- format ----

constexpr const char* FLAGS = "-+ #0";
constexpr size_t MAXFLAGS = 5;
constexpr int MAX_ITEM = 512; // one formatted item; widths and precisions stay below 100
// Room for '%', five flags, two width digits, '.', two precision digits, the conversion, the 'l'
// from addlongmod and the zero byte: 14 bytes.
constexpr int MAX_FORMAT = 32;

void addquoted(lua_State* L, luaL_Buffer* b, int arg) {
    size_t l;
    const char* s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    for (; l > 0; l--, s++) {
        // A quote, a backslash or a newline gets a backslash before it, and the byte itself is
        // kept.
        if (*s == '"' || *s == '\\' || *s == '\n') {
            luaL_addchar(b, '\\');
            luaL_addchar(b, *s);
        } else if (*s == '\0' || std::iscntrl(uchar(*s))) {
            // Three digits when a digit follows, so that it does not join the escape.
            char buff[8];
            std::snprintf(buff, sizeof buff, std::isdigit(uchar(*(s + 1))) ? "\\%03d" : "\\%d",
                          int(uchar(*s)));
            luaL_addstring(b, buff);
        } else {
            luaL_addchar(b, *s);
        }
    }
    luaL_addchar(b, '"');
}

// Copies one directive ("%", flags, width, precision, conversion) into form.
const char* scanformat(lua_State* L, const char* strfrmt, char* form) {
    const char* p = strfrmt;
    while (*p != '\0' && std::strchr(FLAGS, *p) != nullptr)
        p++;
    // More than five flag bytes must repeat a flag.
    if (size_t(p - strfrmt) > MAXFLAGS) luaL_error(L, "invalid format (repeated flags)");
    for (int digits = 0; digits < 2 && std::isdigit(uchar(*p)); digits++)
        p++;
    if (*p == '.') {
        p++;
        for (int digits = 0; digits < 2 && std::isdigit(uchar(*p)); digits++)
            p++;
    }
    // A third digit in the width or the precision is refused.
    if (std::isdigit(uchar(*p))) luaL_error(L, "invalid format (width or precision too long)");
    *form++ = '%';
    // For example, "5.2f" copies 5 bytes and form becomes "%5.2f".
    size_t n = size_t(p - strfrmt) + 1; // with the conversion
    std::memcpy(form, strfrmt, n);
    form[n] = '\0';
    return p;
}

// Puts the length modifier l before the conversion letter.
void addlongmod(char* form) {
    // For example, "%5d" becomes "%5ld".
    size_t l = std::strlen(form);
    form[l] = form[l - 1];
    form[l - 1] = 'l';
    form[l + 1] = '\0';
}

int str_format(lua_State* L) {
    int top = lua_gettop(L);
    int arg = 1;
    size_t sfl;
    const char* strfrmt = luaL_checklstring(L, arg, &sfl);
    const char* strfrmt_end = strfrmt + sfl;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmt_end) {
        if (*strfrmt != L_ESC) {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        // "%%" emits one '%' and uses no argument.
        if (*++strfrmt == L_ESC) {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        char form[MAX_FORMAT];
        // Each directive uses the next argument; running out raises an argument error.
        if (++arg > top) luaL_argerror(L, arg, "no value");
        strfrmt = scanformat(L, strfrmt, form);
        char conversion = *strfrmt++;
        // Each item is written straight into the buffer's free space and counted in b.n below.
        char* buff = luaL_prepbuffsize(&b, MAX_ITEM);
        int nb = 0;
        switch (conversion) {
        case 'c': nb = std::snprintf(buff, MAX_ITEM, form, int(luaL_checkinteger(L, arg))); break;
        case 'd':
        case 'i': {
            // The raw 16.16 word, sign-extended: 1 prints as 65536.
            long n = luaL_checknumber(L, arg);
            addlongmod(form);
            nb = std::snprintf(buff, MAX_ITEM, form, n);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            // The same raw word, read as unsigned.
            long n = luaL_checknumber(L, arg);
            addlongmod(form);
            nb = std::snprintf(buff, MAX_ITEM, form, static_cast<unsigned long>(n));
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': nb = std::snprintf(buff, MAX_ITEM, form, double(luaL_checknumber(L, arg))); break;
        case 'q': addquoted(L, &b, arg); break;
        case 's': {
            size_t l;
            // luaL_tolstring leaves the string on the stack. Both branches remove it:
            // luaL_addvalue by adding it, the other by popping it.
            const char* s = luaL_tolstring(L, arg, &l);
            if (std::strchr(form, '.') == nullptr && l >= 100) {
                luaL_addvalue(&b); // too long to format, and no precision cuts it: whole
            } else {
                nb = std::snprintf(buff, MAX_ITEM, form, s);
                lua_pop(L, 1);
            }
            break;
        }
        default: return luaL_error(L, "invalid option '%%%c' to 'format'", conversion);
        }
        // snprintf returns the length it wanted, but only MAX_ITEM - 1 bytes were stored.
        if (nb >= MAX_ITEM) nb = MAX_ITEM - 1;
        // 'q' and the long 's' case add through the buffer functions and leave nb at 0.
        if (nb > 0) b.n += size_t(nb);
    }
    luaL_pushresult(&b);
    return 1;
}

// The null pair ends the list; luaopen_string sizes the table without it.
const luaL_Reg strlib[] = {
    {"byte", str_byte},     {"char", str_char},   {"dump", str_dump}, {"find", str_find},
    {"format", str_format}, {"gmatch", gmatch},   {"gsub", str_gsub}, {"len", str_len},
    {"lower", str_lower},   {"match", str_match}, {"rep", str_rep},   {"reverse", str_reverse},
    {"sub", str_sub},       {"upper", str_upper}, {nullptr, nullptr},
};

} // namespace

int luaopen_string(lua_State* L) {
    lua_createtable(L, 0, int(sizeof strlib / sizeof strlib[0]) - 1);
    luaL_setfuncs(L, strlib, 0);
    // The metatable of strings, whose __index is the library. The virtual machine never
    // looks at it; the embedding interface and the debug library see it.
    lua_createtable(L, 0, 1);
    // The stack becomes library, metatable, empty string, metatable. Setting the metatable on the
    // string makes it the metatable of strings.
    lua_pushlstring(L, "", 0);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    // The library is copied in as __index and the metatable is popped, leaving the library as the
    // result.
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return 1;
}
