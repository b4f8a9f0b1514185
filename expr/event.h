// Data that arrives on its own (a FIFO message, an MQTT publish) rather than
// when an expression asks: plugins declare which of their functions read such
// a source and tell when news came; widgets subscribe their update, and the
// ones whose compiled expressions call those functions run at once.
#pragma once
#include "expr/property.h"

#include <span>

// A source that keeps sending is redrawn at most this often, so a flood
// cannot take the main loop from the timers.
constexpr int EVENT_COALESCE_MS = 10;

using event_fn = void (*)(void *data);

// Declares source (a name of the plugin's choice) as read by the functions
// named, which must be registered already. keyed: their first argument says
// what the news is about (an MQTT topic filter), so a call with another
// constant there is not woken by it. Before any widget subscribes.
void event_source(const char *source, std::span<const char *const> functions, bool keyed);
// update(data) runs whenever a source that props read has news. Nothing is
// kept for a widget that reads none.
void event_subscribe(std::span<PROPERTY *const> props, event_fn update, void *data);
void event_unsubscribe(void *data);
// News from source about key (null: about everything it has). The
// subscribers run now, or EVENT_COALESCE_MS after they last ran for it.
// Called by the plugin's descriptor watch, never inside an evaluation.
void event_notify(const char *source, const char *key);
void event_exit(void);  // forgets sources and subscribers
