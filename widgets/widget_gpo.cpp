// GPO widget: an expression driving one general-purpose output.
#include "widgets/widget_gpo.h"

#include "base/message.h"
#include "runtime/timer.h"

int widget_gpo_init(WIDGET *Self)
{
    const std::string section = widget_section(Self->name);
    WIDGET_GPO *G = new WIDGET_GPO{};
    widget_expression_load(section.c_str(), nullptr, &G->expression);
    property_load(section.c_str(), "update", "1000", &G->update);
    Self->data = G;
    widget_gpo_update(Self);
    return 0;
}

void widget_gpo_update(void *Self)
{
    WIDGET *W = static_cast<WIDGET *>(Self);
    WIDGET_GPO *G = static_cast<WIDGET_GPO *>(W->data);
    if (G == nullptr) return;
    property_eval(&G->expression);
    property_eval(&G->update);
    if (W->Class->draw != nullptr) W->Class->draw(W);
    int update = N2I(P2N(&G->update));
    if (update > 0) timer_add(widget_gpo_update, Self, update, 1);
}

int widget_gpo_quit(WIDGET *Self)
{
    WIDGET_GPO *G = static_cast<WIDGET_GPO *>(Self->data);
    if (G == nullptr) return 0;
    property_free(&G->expression);
    property_free(&G->update);
    delete G;
    Self->data = nullptr;
    return 0;
}

const WIDGET_CLASS Widget_GPO = {
    .name = "gpo",
    .type = WIDGET_TYPE_GPO,
    .init = widget_gpo_init,
    .draw = nullptr,
    .find = nullptr,
    .quit = widget_gpo_quit,
};
