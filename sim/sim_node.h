// The emulated device node's owner, group and mode (--device-node), so that
// a program that leaves root meets the kernel's permission check: an open
// the mode does not grant fails with EACCES, and stat() shows the node as a
// character device of that owner and group.
#pragma once
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct SIM_NODE {
    bool set = false;  // unset: anyone may open the node (root's, mode 0666)
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // permission bits only
};

// "OWNER:GROUP:MODE", names or numbers, MODE in octal (root:lp:0660); false
// when a name is unknown or the mode is not 0..0777.
bool sim_node_parse(const std::string &text, SIM_NODE *node);
// The same node as numbers ("0:7:660"), for the shim, which looks up nothing.
std::string sim_node_numeric(const SIM_NODE &node);
// 0 when the calling process may open the node with these open() flags,
// else EACCES, decided as the kernel does: root passes, then the owner's,
// the group's (effective or supplementary) or the others' bits.
int sim_node_open_error(const SIM_NODE &node, int flags);
// What stat() shows of the node.
void sim_node_stat(const SIM_NODE &node, struct stat *st);
