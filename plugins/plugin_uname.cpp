#include "plugins/plugin_uname.h"

#include "base/message.h"
#include "plugins/plugin_support.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/utsname.h>

namespace {

struct UNAME_FIELD {
    const char *name;
    const char *(*value)(const struct utsname &);
};

const UNAME_FIELD FIELDS[] = {
    {"sysname", [](const struct utsname &u) -> const char * { return u.sysname; }},
    {"nodename", [](const struct utsname &u) -> const char * { return u.nodename; }},
    {"release", [](const struct utsname &u) -> const char * { return u.release; }},
    {"version", [](const struct utsname &u) -> const char * { return u.version; }},
    {"machine", [](const struct utsname &u) -> const char * { return u.machine; }},
    {"domainname", [](const struct utsname &u) -> const char * { return u.domainname; }},
};

void my_uname(RESULT *result, RESULT *arg)
{
    const char *field = arg_string(arg);
    struct utsname buf;
    if (uname(&buf) != 0) {
        message(0, "uname() failed: %s", strerror(errno));
        return result_string(result, "");
    }
    for (const UNAME_FIELD &f : FIELDS)
        if (strcasecmp(f.name, field) == 0) return result_string(result, f.value(buf));
    message(0, "uname: unknown field '%s'", field);
    result_string(result, "");
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "uname", .func = my_uname},
};

}  // namespace

int plugin_init_uname(void)
{
    AddFunctions(functions);
    return 0;
}

void plugin_exit_uname(void) {}
