// The PID file: one detached instance per file, holding the daemon's process
// id for service scripts. The program entry calls it after detaching.
#pragma once

// 0 when this process holds the file (now or already), the process id found
// in it when another live process holds it, -1 on any other failure (logged).
int pid_init(const char *pidfile);
// Removes the file.
int pid_exit(const char *pidfile);
