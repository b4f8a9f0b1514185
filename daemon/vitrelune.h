// Program entry: options, start-up, main loop, shutdown and restart.
#pragma once

int vitrelune_main(int argc, char *argv[]);
