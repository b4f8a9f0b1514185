// fifo::read(): the last message other programs wrote into the FIFO this
// plugin creates (Plugin:FIFO.fifopath, default /tmp/vitrelune.fifo).
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"
