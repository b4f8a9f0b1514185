#include "drivers/bus/wire_signal.h"

#include <cstring>
#include <strings.h>

int wire_data_output(const char *signal)
{
    if (strlen(signal) == 3 && strncasecmp(signal, "DB", 2) == 0 && signal[2] >= '0' && signal[2] <= '7')
        return signal[2] - '0';
    return -1;
}
