// netinfo::exists, ::hwaddr, ::ipaddr, ::netmask, ::bcaddr: an interface's
// presence and addresses, asked of the kernel over one datagram socket.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"
