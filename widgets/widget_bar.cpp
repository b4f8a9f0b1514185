// Bar widget: values, limits and fractions of a bar.
#include "widgets/widget_bar.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/cfg.h"
#include "base/message.h"
#include "expr/event.h"
#include "runtime/timer.h"

namespace {

// A bar longer than this could only come from a typo; it would grow the layout without bound.
constexpr int BAR_LENGTH_MAX = 1024;

char first_letter(const char *value)
{
    return static_cast<char>(toupper(static_cast<unsigned char>(value != nullptr ? value[0] : '\0')));
}

DIRECTION bar_direction(const char *section, const char *name)
{
    CFG_TEXT value = cfg_text(section, "direction", "E");
    CFG_PLACE place(section, "direction");
    DIRECTION dir = DIR_EAST;
    switch (first_letter(value.get())) {
    case 'N':
        dir = DIR_NORTH;
        break;
    case 'S':
        dir = DIR_SOUTH;
        break;
    case 'W':
        dir = DIR_WEST;
        break;
    case 'E':
        dir = DIR_EAST;
        break;
    default:
        message_warning("widget %s has unknown direction '%s'; known directions: 'E', 'W', 'N', 'S'; using 'E(ast)'",
                        name, value != nullptr ? value.get() : "");
    }
    return dir;
}

int bar_style(const char *section, const char *name, DIRECTION dir)
{
    CFG_TEXT value = cfg_text(section, "style", "0");
    CFG_PLACE place(section, "style");
    int style = 0;
    switch (first_letter(value.get())) {
    case '0':
        break;
    case 'H':
        if (dir == DIR_EAST || dir == DIR_WEST)
            style = STYLE_HOLLOW;
        else
            message(0, "widget %s with style \"hollow\" not implemented for other directions than E(ast) or W(est)",
                    name);
        break;
    default:
        message_warning("widget %s has unknown style '%s'; known styles: '0' or 'H'; using '0'", name,
                        value != nullptr ? value.get() : "");
    }
    return style;
}

// The configured limit, or the current one widened to cover both values.
double bar_limit(PROPERTY *limit, double current, double x1, double x2, bool lower)
{
    if (property_valid(limit)) {
        property_eval(limit);
        return P2N(limit);
    }
    if (lower) return std::fmin(current, std::fmin(x1, x2));
    return std::fmax(current, std::fmax(x1, x2));
}

}  // namespace

int widget_bar_init(WIDGET *Self)
{
    const std::string name = widget_section(Self->name);
    const char *section = name.c_str();
    WIDGET_BAR *B = new WIDGET_BAR{};
    widget_expression_load(section, nullptr, &B->expression1);
    property_load(section, "expression2", nullptr, &B->expression2);
    property_load(section, "min", nullptr, &B->expr_min);
    property_load(section, "max", nullptr, &B->expr_max);
    cfg_number(section, "length", 1, 0, BAR_LENGTH_MAX, &B->length);
    B->direction = bar_direction(section, Self->name);
    B->style = bar_style(section, Self->name, B->direction);
    cfg_number(section, "update", 1000, 10, -1, &B->update);
    B->color_valid[0] = widget_color(section, Self->name, "barcolor0", &B->color[0]);
    B->color_valid[1] = widget_color(section, Self->name, "barcolor1", &B->color[1]);
    Self->data = B;
    timer_add(widget_bar_update, Self, B->update, 0);
    PROPERTY *const read[] = {&B->expression1, &B->expression2, &B->expr_min, &B->expr_max};
    event_subscribe(read, widget_bar_update, Self);
    return 0;
}

void widget_bar_update(void *Self)
{
    WIDGET *W = static_cast<WIDGET *>(Self);
    WIDGET_BAR *B = static_cast<WIDGET_BAR *>(W->data);
    property_eval(&B->expression1);
    double x1 = P2N(&B->expression1);
    double x2 = x1;
    if (property_valid(&B->expression2)) {
        property_eval(&B->expression2);
        x2 = P2N(&B->expression2);
    }
    double min = bar_limit(&B->expr_min, B->min, x1, x2, true);
    double max = bar_limit(&B->expr_max, B->max, x1, x2, false);
    if (min != B->min || max != B->max) message(2, "widget_bar: Bar '%s': new scale %G - %G", W->name, min, max);
    B->min = min;
    B->max = max;
    if (min < max) {
        B->val1 = (x1 - min) / (max - min);
        B->val2 = (x2 - min) / (max - min);
    } else {
        B->val1 = B->val2 = 0;
    }
    if (W->Class->draw != nullptr) W->Class->draw(W);
}

int widget_bar_quit(WIDGET *Self)
{
    WIDGET_BAR *B = static_cast<WIDGET_BAR *>(Self->data);
    if (B == nullptr) return 0;
    event_unsubscribe(Self);
    property_free(&B->expression1);
    property_free(&B->expression2);
    property_free(&B->expr_min);
    property_free(&B->expr_max);
    delete B;
    Self->data = nullptr;
    return 0;
}

const WIDGET_CLASS Widget_Bar = {
    .name = "bar",
    .type = WIDGET_TYPE_RC,
    .init = widget_bar_init,
    .draw = nullptr,
    .find = nullptr,
    .quit = widget_bar_quit,
};
