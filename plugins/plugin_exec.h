// The command runner: exec(command, delay) yields the latest output of a
// shell command that a worker process re-runs every delay ms. Started and
// ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// The store key of a command: CRC-16 (reflected 0x8408, initial 0xFFFF, no
// final XOR, bytes sign-extended) as "%x". "123456789" gives "6f91".
void exec_key(const char *command, char key[5]);
