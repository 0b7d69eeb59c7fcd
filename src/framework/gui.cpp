// GUI elements: the pool, adding and removing elements, focus, messages and broadcasts,
// and the frame's mouse pass with its clicks, double clicks, drags, wheel and drop. The
// player adds no element, so the pass returns at once.
#include "tesk.h"

#include <cstring>

// Keeps GUI elements as fixed-size tguie records in the pod tesk_gui, where a slot number names an
// element and order[] lists live slots by position. Every event reaches an element through its one
// handler, as x, y, buttons and a message code. Key, broadcast and message calls send to handlers
// directly. tesk_process_gui turns one mouse reading per frame into enter, leave, hover, press,
// click, drag, drop and wheel messages, using click and button state kept in file-level variables
// between passes.
tpod* tesk_gui = nullptr;

namespace {

// The last press and release click, the last double click, and the buttons of the
// previous pass.
int32_t click1_x, click1_y, click1_t;
// Time of the last press that made a double click; a press within CLICK_MS of it also sends a
// triple click.
int32_t click1b_t;
int32_t click2_x, click2_y, click2_t;
// Buttons seen by the previous pass: lmb gates new presses and can also come from a host-reported
// release, while lmb_drop only feeds drops.
int32_t lmb, lmb_drop;

constexpr int64_t CLICK_MS = 400;

// A slot is live when it is in range, not marked free and its recorded position lies below the
// live count.
bool in_use(int32_t slot) {
    return tesk_gui && slot >= 0 && slot < tesk_gui->capacity && tesk_gui->types[slot] != TPOD_FREE &&
           tesk_gui->positions[slot] < tesk_gui->count;
}

tguie* record(int32_t slot) {
    return static_cast<tguie*>(tesk_gui->items[slot]);
}

// The element at position i of the order, or null past the end (handlers may remove
// elements while a pass runs).
tguie* at(int32_t i) {
    if (!tesk_gui || i < 0 || i >= tesk_gui->count) return nullptr;
    return record(tesk_gui->order[i]);
}

void send(tguie* e, int32_t x, int32_t y, int32_t buttons, int32_t message) {
    if (e && e->handler) e->handler(e, x, y, buttons, message);
}

int64_t since(int32_t now, int32_t then) {
    return (int64_t)now - then;
}

// Squared distance in 64 bits: dx 3 and dy 4 give 25, and the limit 400 used below is a 20-pixel
// radius.
int64_t squared(int32_t dx, int32_t dy) {
    return (int64_t)dx * dx + (int64_t)dy * dy;
}

bool contains(const tguie* e, int32_t mx, int32_t my) {
    // Half-open and summed in 64 bits, so x 10 with w 20 covers 10 to 29 and x + w cannot wrap.
    return mx >= e->x && (int64_t)mx < (int64_t)e->x + e->w && my >= e->y &&
           (int64_t)my < (int64_t)e->y + e->h;
}

void read_mouse(int32_t* x, int32_t* y, int32_t* b) {
    *x = *y = *b = 0;
    tesk_get_mouse(x, y, b);
}

} // namespace

int tesk_gui_init() {
    if (!tesk_gui) tesk_gui = tesk_create_pea_pod(GUI_POOL_SIZE, (int32_t)sizeof(tguie));
    return 0;
}

int tesk_gui_exit() {
    tesk_destroy_pod(tesk_gui);
    tesk_gui = nullptr;
    return 0;
}

int32_t tesk_add_guie(tbitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id,
                      tguie_handler handler) {
    if (!tesk_gui) return -1;
    int32_t slot = tpod_get_free_item(tesk_gui);
    if (slot < 0) return -1;
    tguie* e = record(slot);
    // A reused slot may still hold an old element's data, so the record is zeroed before it is
    // filled.
    memset(e, 0, sizeof *e);
    e->id = id;
    e->x = x, e->y = y, e->w = w, e->h = h;
    e->target = target;
    e->handler = handler;
    return slot;
}

void tesk_delete_guie(int32_t slot) {
    if (!in_use(slot)) return;
    // tesk_get_gui_element does not check use, so a deleted record is left reading with no flags
    // set.
    record(slot)->flags = 0;
    tpod_delete_item(tesk_gui, slot);
}

void tesk_gui_clear() {
    if (tesk_gui) {
        for (int32_t i = 0; i < tesk_gui->count; i++)
            record(tesk_gui->order[i])->flags = 0;
        tpod_clear(tesk_gui);
    }
    // A press needs lmb to be 0, so after a clear no press registers until a pass has seen the
    // buttons up.
    lmb = 1;
    lmb_drop = 0;
}

tguie* tesk_get_gui_element(int32_t slot) {
    if (!tesk_gui || slot < 0 || slot >= GUI_POOL_SIZE || slot >= tesk_gui->capacity) return nullptr;
    return record(slot);
}

int32_t tesk_gui_num_elements() {
    return tesk_gui ? tesk_gui->count : 0;
}

int32_t tesk_gui_cursor_element() {
    for (int32_t slot = tesk_gui_num_elements() - 1; slot >= 0; slot--)
        if (in_use(slot) && (record(slot)->flags & GUIE_HOVERED)) return slot;
    return -1;
}

void tesk_gui_elevate_element(tguie* e) {
    // The flag wins the overlap test in tesk_process_gui until a pass in which this element is not
    // the target.
    if (e) e->flags |= GUIE_ON_TOP;
}

void tesk_gui_set_keyboard_focus(tguie* e) {
    // Focus is cleared on every live element first, so at most one holds it; a null e only removes
    // focus.
    for (int32_t i = 0; tguie* other = at(i); i++)
        other->flags &= ~GUIE_FOCUS;
    if (e) e->flags |= GUIE_FOCUS;
}

tguie* tesk_gui_get_keyboard_focus() {
    for (int32_t i = 0; tguie* e = at(i); i++)
        if (e->flags & GUIE_FOCUS) return e;
    return nullptr;
}

void tesk_gui_key_event(int32_t key) {
    // The key travels as x; GUIE_ALL_KEYS elements get every key, text fields only while focused.
    for (int32_t i = 0; tguie* e = at(i); i++)
        if (e->id == GUIE_ALL_KEYS || (e->id == GUIE_TEXT_FIELD && (e->flags & GUIE_FOCUS)))
            send(e, key, 0, 0, GUI_KEY);
}

void tesk_gui_broadcast(int32_t message, int32_t id) {
    if (!tesk_gui_num_elements()) return;
    int32_t mx, my, b;
    read_mouse(&mx, &my, &b);
    for (int32_t i = 0; tguie* e = at(i); i++)
        if (id == 0 || e->id == id) send(e, mx, my, b, message);
}

void tesk_gui_message_ex(int32_t slot, int32_t message, int32_t x, int32_t y, int32_t buttons) {
    if (slot >= tesk_gui_num_elements() || !in_use(slot)) return;
    send(record(slot), x, y, buttons, message);
}

void tesk_gui_message(int32_t slot, int32_t message) {
    if (slot >= tesk_gui_num_elements() || !in_use(slot)) return;
    int32_t mx, my, b;
    read_mouse(&mx, &my, &b);
    send(record(slot), mx, my, b, message);
}

int tesk_process_gui() {
    if (!tesk_gui_num_elements()) return 0;
    int32_t mx, my, b;
    read_mouse(&mx, &my, &b);
    // Squared distance from the last press; it gates double clicks and clicks, and second_release
    // replaces it for the rest of the pass.
    int64_t d = squared(mx - click1_x, my - click1_y);
    // Handlers run while the audio lock is held, until the unlock at the end of the pass.
    tesk_lock_audio();

    // The later of overlapping elements wins, unless an earlier one is on top.
    tguie* target = nullptr;
    for (int32_t i = 0; tguie* e = at(i); i++)
        if (contains(e, mx, my) && !(target && (target->flags & GUIE_ON_TOP))) target = e;

    // A click that counts as a second one within the time and distance.
    auto second_release = [&](tguie* e, int32_t now) {
        int64_t d2 = squared(mx - click2_x, my - click2_y);
        // The point and time are updated whether or not the second release fired.
        if (since(now, click2_t) < CLICK_MS && d2 < 400) send(e, mx, my, lmb, GUI_SECOND_RELEASE);
        click2_x = mx, click2_y = my, click2_t = now;
        d = d2;
    };

    // Walks positions from last to first; at() gives null for positions past a count a handler has
    // shrunk.
    for (int32_t i = tesk_gui_num_elements() - 1; i >= 0; i--) {
        tguie* e = at(i);
        if (!e) continue;
        int32_t now = tesk_get_time();
        if (e == target) {
            if (b) {
                // Only a pass that sees a button after one that saw none counts as a press, so
                // holding does not repeat it.
                if (!(e->flags & GUIE_PRESSED) && lmb == 0) {
                    e->flags |= GUIE_PRESSED;
                    send(e, mx, my, b, GUI_PRESS);
                    // The radius scales with the target bitmap: 640 wide gives r 10, so d must be
                    // under 100; with no bitmap r is 0 and no double or triple click fires.
                    int64_t r = e->target ? e->target->w / 64 : 0;
                    // Checked first, against the last double click, so a third quick press sends
                    // both a triple and a double click.
                    if (since(now, click1b_t) < CLICK_MS && d < r * r) send(e, mx, my, b, GUI_TRIPLE_CLICK);
                    if (since(now, click1_t) < CLICK_MS && d < r * r) {
                        send(e, mx, my, b, GUI_DOUBLE_CLICK);
                        click1b_t = now;
                    }
                    click1_x = mx, click1_y = my, click1_t = now;
                }
            } else if (!(e->flags & GUIE_PRESSED)) {
                send(e, mx, my, 0, GUI_HOVER);
            }
            if (!(e->flags & GUIE_HOVERED)) {
                e->flags |= GUIE_HOVERED;
                send(e, mx, my, b, GUI_ENTER);
            }
            if (tesk_state.wheel_x || tesk_state.wheel_y) {
                int32_t wx = tesk_state.wheel_x, wy = tesk_state.wheel_y;
                // Consumed here so only the target gets the wheel, with x and y carrying its
                // amounts.
                tesk_state.wheel_x = tesk_state.wheel_y = 0;
                send(e, wx, wy, b, GUI_WHEEL);
            }
        } else {
            if (e->flags & GUIE_HOVERED) {
                e->flags &= ~GUIE_HOVERED;
                send(e, mx, my, b, GUI_LEAVE);
            }
            e->flags &= ~GUIE_ON_TOP;
        }

        // A release and a release the host reported are one click, never two.
        if ((e->flags & GUIE_PRESSED) && !b) {
            e->flags &= ~GUIE_PRESSED;
            send(e, mx, my, 0, GUI_RELEASE);
            // A click needs the release within 400 ms of the press and 20 pixels of it.
            if (d < 400 && since(now, click1_t) < CLICK_MS) send(e, mx, my, lmb, GUI_CLICK);
            second_release(e, now);
        } else if ((e->flags & GUIE_HOVERED) && tesk_state.mouse_up_button &&
                   since(now, tesk_state.mouse_up_time) <= 499) {
            // Otherwise a release the host reported in the last 499 ms clicks the hovered element
            // with the reported button.
            lmb = tesk_state.mouse_up_button;
            send(e, mx, my, lmb, GUI_CLICK);
            second_release(e, now);
        }
        if ((e->flags & GUIE_PRESSED) && b) send(e, mx, my, b, GUI_DRAG);
        // A drop needs a button down last pass and none now.
        if ((e->flags & GUIE_HOVERED) && lmb_drop && !b) send(e, mx, my, 0, GUI_DROP);
    }

    lmb = b;
    lmb_drop = b;
    // The host's release report is used once.
    tesk_state.mouse_up_button = 0;
    tesk_state.mouse_up_time = 0;
    tesk_unlock_audio();
    return 0;
}
