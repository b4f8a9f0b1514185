#include "drivers/bus/wire_signal.h"

#include <cstring>
#include <strings.h>

#include "base/message.h"

int wire_data_output(const char *signal)
{
    if (strlen(signal) == 3 && strncasecmp(signal, "DB", 2) == 0 && signal[2] >= '0' && signal[2] <= '7')
        return signal[2] - '0';
    return -1;
}

void wire_data_refused(const char *driver, const char *kind, const char *name, const char *signal)
{
    message(0, "%s: unknown signal <%s> for %s <%s>", driver, signal, kind, name);
    message(0, "%s: should be DB0..7 or GND", driver);
}
