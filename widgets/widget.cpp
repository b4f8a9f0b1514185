// Widget class and instance registry.
#include "widgets/widget.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "base/cfg.h"
#include "base/message.h"

namespace {

// A deque keeps class records in place while the table grows, so instances
// may point at them.
std::deque<WIDGET_CLASS> Classes;
std::unique_ptr<WIDGET[]> Widgets;
int nWidgets = 0;

WIDGET_CLASS *class_lookup(const char *name)
{
    for (WIDGET_CLASS &c : Classes)
        if (strcasecmp(c.name, name) == 0) return &c;
    return nullptr;
}

WIDGET *parent_lookup(const char *name)
{
    for (int i = 0; i < nWidgets; i++)
        if (strcmp(Widgets[i].name, name) == 0) return &Widgets[i];
    return nullptr;
}

void not_applicable(const char *name, const WIDGET_CLASS *c)
{
    message(0, "widget '%s': class '%s' not applicable", name, c->name);
    if (c->type == WIDGET_TYPE_RC)
        message(0, "  Widgetclass %s is placed by Row/Column", c->name);
    else if (c->type == WIDGET_TYPE_XY)
        message(0, "  Widgetclass %s is placed by X/Y", c->name);
    else
        message(0, "  Widgetclass %s has unknown type %d", c->name, c->type);
}

// The class named in a widget section, if it exists and is placed this way.
WIDGET_CLASS *widget_class(const char *name, const char *class_name, int type)
{
    WIDGET_CLASS *c = class_lookup(class_name);
    if (c == nullptr) {
        message(0, "widget '%s': class '%s' not supported", name, class_name);
        return nullptr;
    }
    if (c->type != type) {
        not_applicable(name, c);
        return nullptr;
    }
    return c;
}

bool widget_slot_free(void)
{
    if (!Widgets) Widgets.reset(new (std::nothrow) WIDGET[WIDGET_MAX]());
    if (!Widgets) {
        // new (std::nothrow) fails only for want of memory
        message(0, "internal error: allocation of widget buffer failed: %s", strerror(ENOMEM));
        return false;
    }
    if (nWidgets < WIDGET_MAX) return true;
    message(0, "internal error: widget buffer full! Tried to allocate %d widgets (max: %d)", nWidgets, WIDGET_MAX);
    return false;
}

// Positions as the file writes them, counted from 1.
void widget_log(const WIDGET *w)
{
    bool xy = w->Class->type == WIDGET_TYPE_XY;
    message(1, " widget '%s': Class '%s', Parent '%s', Layer %d, %s %d, %s %d", w->name, w->Class->name,
            w->parent != nullptr ? w->parent->name : "<root>", w->layer, xy ? "Y" : "Row", w->row + 1, xy ? "X" : "Col",
            w->col + 1);
}

}  // namespace

int widget_register(const WIDGET_CLASS *widget)
{
    if (class_lookup(widget->name) != nullptr) {
        message(0, "internal error: widget '%s' already exists!", widget->name);
        return -1;
    }
    Classes.push_back(*widget);
    return 0;
}

int widget_register_drawn(const WIDGET_CLASS *standard, int (*draw)(WIDGET *Self))
{
    WIDGET_CLASS drawn = *standard;
    drawn.draw = draw;
    return widget_register(&drawn);
}

int widget_add(const char *name, int type, int layer, int row, int col)
{
    const std::string section = widget_section(name);
    CFG_TEXT class_name = cfg_text(section.c_str(), "class", nullptr);
    if (class_name == nullptr || *class_name == '\0') {
        CFG_PLACE place(section.c_str(), "class");
        if (!cfg_empty_text(section.c_str(), "class")) message(0, "error: widget '%s' has no class!", name);
        return -1;
    }
    RGBA fg, bg;
    int fg_valid = widget_color(section.c_str(), name, "foreground", &fg);
    int bg_valid = widget_color(section.c_str(), name, "background", &bg);
    WIDGET_CLASS *c = nullptr;
    {
        CFG_PLACE place(section.c_str(), "class");
        c = widget_class(name, class_name.get(), type);
    }
    if (c == nullptr || !widget_slot_free()) return -1;
    WIDGET *parent = parent_lookup(name);
    WIDGET *w = &Widgets[nWidgets++];
    *w = WIDGET{
        .name = strdup(name),
        .Class = c,
        .parent = parent,
        .fg_color = fg,
        .bg_color = bg,
        .fg_valid = fg_valid,
        .bg_valid = bg_valid,
        .layer = layer,
        .row = row,
        .col = col,
        .data = nullptr,
    };
    widget_log(w);
    if (c->init != nullptr) c->init(w);
    return 0;
}

std::string widget_section(const char *name)
{
    return std::string("Widget:") + name;
}

int widget_expression_load(const char *section, const char *defval, PROPERTY *prop)
{
    const int result = property_load(section, "expression", defval, prop);
    if (!property_valid(prop)) {
        CFG_PLACE place(section, "expression");
        // A start only warns and shows nothing; the check fails on it, so
        // there it is an error and not labelled as a warning.
        if (cfg_checking())
            message(0, "widget %s has no expression, should have an entry such as expression 'Hello'", section);
        else
            message_warning("Warning: widget %s has no expression", section);
    }
    return result;
}

WIDGET *widget_find(int type, void *needle)
{
    for (int i = 0; i < nWidgets; i++) {
        WIDGET *w = &Widgets[i];
        if (w->Class->type == type && w->Class->find != nullptr && w->Class->find(w, needle) == 0) return w;
    }
    return nullptr;
}

void widget_unregister(void)
{
    for (int i = 0; i < nWidgets; i++) {
        WIDGET *w = &Widgets[i];
        if (w->Class->quit != nullptr) w->Class->quit(w);
        free(w->name);
    }
    Widgets.reset();
    nWidgets = 0;
    Classes.clear();
}
