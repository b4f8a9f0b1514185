// Descriptors the main loop watches while it sleeps until the next timer:
// a ready descriptor wakes it at once. Used by the client protocol server,
// the FIFO and the MQTT inbox.
#pragma once
#include <ctime>

using fdwatch_fn = void (*)(int fd, short revents, void *data);

// Watches fd for events (POLLIN, POLLOUT) from now on; 0, or -1 when the
// table is full. Watching a descriptor again replaces its events and callback.
int fdwatch_add(int fd, short events, fdwatch_fn callback, void *data);
void fdwatch_remove(int fd);
// Sleeps until timeout has passed, a watched descriptor is ready or a signal
// arrives, then runs the callbacks of the ready descriptors.
void fdwatch_wait(const struct timespec *timeout);
void fdwatch_exit(void);  // forgets every descriptor
// Called after the callbacks of ready descriptors ran (one hook; null none):
// what sleeps until a descriptor brings work wakes here.
void fdwatch_set_served(void (*served)(void));
