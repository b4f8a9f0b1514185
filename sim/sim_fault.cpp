#include "sim/sim_fault.h"

#include <cstdlib>
#include <cstring>

namespace {

struct ERRNO_NAME {
    const char *name;
    int value;
};

// What the kernel's bus drivers answer when the device is gone or silent
// (Documentation/i2c/fault-codes.rst; ENODEV for an unplugged USB adapter).
const ERRNO_NAME Errno_Names[] = {
    {"ENODEV", ENODEV}, {"EIO", EIO}, {"ENXIO", ENXIO}, {"EREMOTEIO", EREMOTEIO}, {"ETIMEDOUT", ETIMEDOUT},
};

// "123" -> 123; the rest of the text after it in *end. False unless a
// non-negative number starts the text.
bool number(const char *text, long *value, const char **end)
{
    if (!text || *text < '0' || *text > '9') return false;
    char *e = nullptr;
    *value = strtol(text, &e, 10);
    *end = e;
    return *value >= 0;
}

// The whole text is a number.
bool count(const char *text, long *value)
{
    const char *end;
    return number(text, value, &end) && *end == '\0';
}

// Nothing, or ":ERR" with a known name.
bool optional_errno(const char *rest, int *err)
{
    if (*rest == '\0') return true;
    const int e = *rest == ':' ? sim_fault_errno(rest + 1) : 0;
    if (e) *err = e;
    return e != 0;
}

bool parse_vanish(const char *text, SIM_FAULTS *f)
{
    const char *rest;
    return number(text, &f->vanish_after, &rest) && optional_errno(rest, &f->vanish_errno);
}

bool parse_return(const char *text, SIM_FAULTS *f)
{
    return count(text, &f->return_ms);
}

bool parse_absent(const char *text, SIM_FAULTS *f)
{
    return count(text, &f->absent_ms);
}

bool parse_lose(const char *text, SIM_FAULTS *f)
{
    return count(text, &f->lose_after);
}

bool parse_power(const char *text, SIM_FAULTS *f)
{
    return count(text, &f->power_after);
}

// "N:MS[:ERR]"
bool parse_no_ack(const char *text, SIM_FAULTS *f)
{
    const char *rest;
    if (!number(text, &f->no_ack_after, &rest) || *rest != ':') return false;
    return number(rest + 1, &f->no_ack_ms, &rest) && optional_errno(rest, &f->no_ack_errno);
}

std::string with_errno(long n, int err)
{
    return std::to_string(n) + ":" + sim_fault_errno_name(err);
}

std::string format_vanish(const SIM_FAULTS &f)
{
    return f.vanish_after < 0 ? "" : with_errno(f.vanish_after, f.vanish_errno);
}

std::string format_return(const SIM_FAULTS &f)
{
    return f.return_ms < 0 ? "" : std::to_string(f.return_ms);
}

std::string format_absent(const SIM_FAULTS &f)
{
    return f.absent_ms < 0 ? "" : std::to_string(f.absent_ms);
}

std::string format_lose(const SIM_FAULTS &f)
{
    return f.lose_after < 0 ? "" : std::to_string(f.lose_after);
}

std::string format_power(const SIM_FAULTS &f)
{
    return f.power_after < 0 ? "" : std::to_string(f.power_after);
}

std::string format_no_ack(const SIM_FAULTS &f)
{
    return f.no_ack_after < 0 ? "" : std::to_string(f.no_ack_after) + ":" + with_errno(f.no_ack_ms, f.no_ack_errno);
}

}  // namespace

const SIM_FAULT_OPTION Sim_Fault_Options[] = {
    {"--vanish", "VITRELUNE_SIM_VANISH", parse_vanish, format_vanish},
    {"--return", "VITRELUNE_SIM_RETURN", parse_return, format_return},
    {"--absent", "VITRELUNE_SIM_ABSENT", parse_absent, format_absent},
    {"--lose", "VITRELUNE_SIM_LOSE", parse_lose, format_lose},
    {"--power-loss", "VITRELUNE_SIM_POWER_LOSS", parse_power, format_power},
    {"--no-ack", "VITRELUNE_SIM_NO_ACK", parse_no_ack, format_no_ack},
};
const int Sim_Fault_Option_Count = int(sizeof Sim_Fault_Options / sizeof Sim_Fault_Options[0]);

int sim_fault_errno(const char *name)
{
    for (const ERRNO_NAME &e : Errno_Names)
        if (strcmp(name, e.name) == 0) return e.value;
    return 0;
}

const char *sim_fault_errno_name(int err)
{
    for (const ERRNO_NAME &e : Errno_Names)
        if (e.value == err) return e.name;
    return "ENODEV";
}

std::vector<std::string> sim_fault_args(const SIM_FAULTS &f)
{
    std::vector<std::string> args;
    for (const SIM_FAULT_OPTION &o : Sim_Fault_Options)
        if (std::string value = o.format(f); !value.empty()) args.insert(args.end(), {o.option, value});
    return args;
}
