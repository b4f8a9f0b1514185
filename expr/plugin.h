// The plugin registry: starts and ends every plugin in a fixed order and
// lists their names for -l.
#pragma once

int plugin_init(void);   // 0
void plugin_exit(void);  // ends all plugins, then empties both tables
int plugin_list(void);   // 0
