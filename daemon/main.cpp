#include "daemon/vitrelune.h"

int main(int argc, char *argv[])
{
    return vitrelune_main(argc, argv);
}
