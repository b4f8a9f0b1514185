#include "plugins/plugin_netinfo.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "runtime/qprintf.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *NAME = "plugin_netinfo";
constexpr int THROTTLE = 1000;  // failures not reported between two reports
constexpr size_t IFCONF_SIZE = 10240;

int socknr = -2;  // -2 not yet created, -3 unavailable: plugin deactivated

// One address request: its ioctl, how its failure is named, and how often
// it failed so far.
struct ADDRESS_REQUEST {
    unsigned long request;
    const char *shown;
    int failures;
};

ADDRESS_REQUEST ipaddr = {.request = SIOCGIFADDR, .shown = "IFADDR", .failures = 0};
ADDRESS_REQUEST netmask = {.request = SIOCGIFNETMASK, .shown = "IFNETMASK", .failures = 0};
ADDRESS_REQUEST bcaddr = {.request = SIOCGIFBRDADDR, .shown = "IFBRDADDR", .failures = 0};
ADDRESS_REQUEST hwaddr = {.request = SIOCGIFHWADDR, .shown = "IFHWADDR", .failures = 0};

// Fills ifr for the interface; false (reported on the 1st, 1001st ...
// failure) when the kernel refuses.
bool ask(ADDRESS_REQUEST &req, const char *interface, struct ifreq &ifr)
{
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, interface, IFNAMSIZ);
    if (ioctl(socknr, req.request, &ifr) == 0) return true;
    if (req.failures++ % THROTTLE == 0) {
        message(0, "%s: ioctl(%s %s) failed: %s", NAME, req.shown, interface, strerror(errno));
        message(0, "  (skip next %d errors)", THROTTLE);
    }
    return false;
}

// The kernel answers every IPv4 request in the same union member.
void ipv4(RESULT *result, ADDRESS_REQUEST &req, RESULT *arg)
{
    struct ifreq ifr;
    if (socknr < 0 || !ask(req, arg_string(arg), ifr)) return result_string(result, "");
    struct sockaddr_in sin;
    memcpy(&sin, &ifr.ifr_addr, sizeof(sin));
    char text[16];
    qprintf(text, sizeof(text), "%s", inet_ntoa(sin.sin_addr));
    result_string(result, text);
}

void my_ipaddr(RESULT *result, RESULT *arg)
{
    ipv4(result, ipaddr, arg);
}

void my_netmask(RESULT *result, RESULT *arg)
{
    ipv4(result, netmask, arg);
}

void my_bcaddr(RESULT *result, RESULT *arg)
{
    ipv4(result, bcaddr, arg);
}

void my_hwaddr(RESULT *result, RESULT *arg)
{
    struct ifreq ifr;
    if (socknr < 0 || !ask(hwaddr, arg_string(arg), ifr)) return result_string(result, "");
    const unsigned char *b = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    result_string(result, text);
}

// Only interfaces with an IPv4 address are listed by the kernel; a name of
// 16 characters or more can never match one.
void my_exists(RESULT *result, RESULT *arg)
{
    if (socknr < 0) return result_number(result, 0);
    const char *name = arg_string(arg);
    alignas(struct ifreq) char buffer[IFCONF_SIZE];
    struct ifconf ifc = {};
    ifc.ifc_len = sizeof(buffer);
    ifc.ifc_buf = buffer;
    if (ioctl(socknr, SIOCGIFCONF, &ifc) < 0) {
        message(0, "%s: ioctl(IFCONF) for %s failed: %s", NAME, name, strerror(errno));
        return result_number(result, 0);
    }
    bool found = false;
    size_t len = strlen(name);
    for (int off = 0; !found && off + int(sizeof(struct ifreq)) <= ifc.ifc_len; off += sizeof(struct ifreq)) {
        const struct ifreq *ifr = reinterpret_cast<const struct ifreq *>(buffer + off);
        if (ifr->ifr_name[0] == '\0') break;
        found = len < IFNAMSIZ && strncmp(ifr->ifr_name, name, IFNAMSIZ) == 0;
    }
    result_number(result, found ? 1 : 0);
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "netinfo::exists", .func = my_exists}, {.name = "netinfo::hwaddr", .func = my_hwaddr},
    {.name = "netinfo::ipaddr", .func = my_ipaddr}, {.name = "netinfo::netmask", .func = my_netmask},
    {.name = "netinfo::bcaddr", .func = my_bcaddr},
};

}  // namespace

int plugin_init_netinfo(void)
{
    if (socknr == -2) {
        socknr = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socknr < 0) {
            message(0, "%s: socket(PF_INET, SOCK_DGRAM, 0) failed: %s", NAME, strerror(errno));
            message(0, "  deactivate plugin netinfo");
            socknr = -3;
        }
    }
    AddFunctions(functions);
    return 0;
}

void plugin_exit_netinfo(void)
{
    if (socknr >= 0) close(socknr);
    socknr = -2;
    for (ADDRESS_REQUEST *req : {&ipaddr, &netmask, &bcaddr, &hwaddr}) req->failures = 0;
}
