#include "core/vitrelune.h"

int vitrelune_main(int, char *[])
{
    return 0;
}
