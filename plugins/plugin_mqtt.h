// mqtt::value, mqtt::age, mqtt::json and mqtt::publish: data from an MQTT
// broker (section Plugin:MQTT) and commands to it. The network runs in a
// thread of its own, started on the first call, so no display update ever
// waits for the broker. The plugin is a module of its own (with it the
// client library and TLS), loaded by plugin_mqtt_loader only for a
// configuration that has the section; the plugin registry starts and ends
// it through the loader.
#pragma once
#include "expr/plugin.h"

// The module's entry points, looked up by these names once it is loaded.
extern "C" int vitrelune_mqtt_init(void);
extern "C" void vitrelune_mqtt_exit(void);
constexpr const char *MQTT_MODULE_INIT = "vitrelune_mqtt_init";
constexpr const char *MQTT_MODULE_EXIT = "vitrelune_mqtt_exit";
constexpr const char *MQTT_MODULE_FILE = "mqtt.so";
