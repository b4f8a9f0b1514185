// What would let this user open a device node the kernel refused: the group
// that owns it, or, for one that only root may open, the group the udev
// rules installed with the daemon give such nodes. Shared by every bus.
#pragma once
#include <string>

// "" unless err is EACCES or EPERM; else a clause to append to the message:
// "; join group 'lp' (it owns /dev/parport0) or run as root", or for a node
// of root's group "; /dev/i2c-1 is root's alone: give it group 'i2c' (the
// udev rule installed with vitrelune does) and join that group, or run as root".
std::string device_access_hint(int err, const char *path, const char *usual_group);
