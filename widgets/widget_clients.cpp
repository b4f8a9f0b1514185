#include "widgets/widget_clients.h"

#include "base/cfg.h"
#include "base/message.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "runtime/fdwatch.h"
#include "runtime/timer.h"

namespace {

// The protocol's frame: rotation and scrolling count in eighths of a second.
constexpr int FRAME_MS = 125;
// While the screens rest (nothing moves, nothing is timed) nothing of the
// clients' is due until a descriptor or a key brings it; since the main
// loop ends without a timer, one stays armed this far ahead.
constexpr int REST_MS = 3'600'000;

WIDGET *Taken = nullptr;  // one area per display: the first instance has it

void clients_update(void *self);

// Frames come from one one-shot timer, each frame setting the next, so that
// at rest none wakes the main loop; a wake-up sets it to now.
void arm(WIDGET *W, int ms)
{
    timer_set(clients_update, W, ms);
}

// A descriptor was served (perhaps a client connected or spoke), or a key
// walked the menu.
void wake(void)
{
    auto *C = Taken ? static_cast<WIDGET_CLIENTS *>(Taken->data) : nullptr;
    if (!C || !C->resting) return;
    C->resting = false;
    arm(Taken, 0);
}

// The backlight as the clients want it, through the display's own function
// (a display without a switched backlight has none: nothing to do). When
// they no longer care, it goes back on.
void light(WIDGET_CLIENTS *C)
{
    int want = clients_backlight();
    if (want < 0) want = C->lit < 0 ? -1 : 1;
    if (want < 0 || want == C->lit || !C->light[want]) return;
    RESULT result{};
    Eval(C->light[want], &result);
    DelResult(&result);
    C->lit = want;
}

void clients_update(void *self)
{
    WIDGET *W = static_cast<WIDGET *>(self);
    WIDGET_CLIENTS *C = static_cast<WIDGET_CLIENTS *>(W->data);
    if (!C) return;
    // Listening starts with the main loop, so a check of the file never binds.
    if (!C->started) {
        C->started = true;
        if (clients_server_start(C->settings) != 0) {
            C->resting = true;
            return arm(W, REST_MS);
        }
    }
    bool changed = clients_tick();
    clients_server_reap();
    light(C);
    int bits;
    std::optional<int> outputs = clients_outputs(&bits) ? std::optional<int>(bits) : std::nullopt;
    if (changed || outputs != C->outputs) {
        C->outputs = outputs;
        if (changed) clients_frame(&C->rows, &C->bars);
        if (W->Class->draw) W->Class->draw(W);
    }
    C->resting = !changed && clients_resting() && clients_server_quiet();
    arm(W, C->resting ? REST_MS : FRAME_MS);
}

}  // namespace

const WIDGET_CLASS Widget_Clients = {
    .name = "Clients",
    .type = WIDGET_TYPE_RC,
    .init = widget_clients_init,
    .draw = nullptr,
    .find = nullptr,
    .quit = widget_clients_quit,
};

int widget_clients_init(WIDGET *Self)
{
    std::string section = std::string("Widget:") + Self->name;
    if (Taken) {
        message(0, "widget '%s': only one Clients widget may be placed; this one is left out", Self->name);
        return -1;
    }
    auto *C = new WIDGET_CLIENTS{};
    cfg_number(section.c_str(), "width", 20, 1, 256, &C->width);
    cfg_number(section.c_str(), "height", 4, 1, 64, &C->height);
    if (clients_server_configure(&C->settings) != 0) {
        delete C;
        return -1;
    }
    clients_protocol_init(C->width, C->height, C->settings.limits, C->settings.keys, C->settings.style);
    C->lit = -1;
    // Only a display with a switched backlight has the function.
    if (FindFunction("LCD::backlight")) {
        Compile("LCD::backlight(0)", &C->light[0]);
        Compile("LCD::backlight(1)", &C->light[1]);
    }
    Self->data = C;
    Taken = Self;
    fdwatch_set_served(wake);
    clients_set_wake(wake);
    arm(Self, 0);
    return 0;
}

int widget_clients_quit(WIDGET *Self)
{
    auto *C = static_cast<WIDGET_CLIENTS *>(Self->data);
    if (!C) return 0;
    clients_server_stop();
    clients_protocol_exit();
    for (void *tree : C->light) DelTree(tree);
    delete C;
    Self->data = nullptr;
    Taken = nullptr;
    fdwatch_set_served(nullptr);
    return 0;
}
