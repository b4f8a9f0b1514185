#include "plugins/plugin_proc_stat.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "plugins/proc_file.h"
#include "runtime/hash.h"
#include "runtime/qprintf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr const char *STAT_FILE = "/proc/stat";
constexpr int REUSE_MS = 10;  // one read serves every widget of a pass
constexpr size_t LINE_SIZE = 1024;
constexpr size_t KEY_SIZE = 32;
constexpr const char *BLANKS = " \t\n";

std::string path = STAT_FILE;
FILE *stream = nullptr;
HASH Stat;

// Lines whose numbers are stored as "<first word>.<name>", in file order.
struct STAT_LINE {
    const char *start;
    const char *const *names;
    int count;
};

const char *const CPU_FIELDS[] = {"user", "nice", "system", "idle", "iow", "irq", "sirq"};
const char *const IO_FIELDS[] = {"in", "out"};
const char *const INTR_FIELDS[] = {"sum", "0", "1",  "2",  "3",  "4",  "5",  "6", "7",
                                   "8",   "9", "10", "11", "12", "13", "14", "15"};
const char *const DISK_FIELDS[] = {"io", "rio", "rblk", "wio", "wblk"};

const STAT_LINE STAT_LINES[] = {
    {.start = "cpu", .names = CPU_FIELDS, .count = 7},
    {.start = "page ", .names = IO_FIELDS, .count = 2},
    {.start = "swap ", .names = IO_FIELDS, .count = 2},
    {.start = "intr ", .names = INTR_FIELDS, .count = 17},
};

void put_field(const char *prefix, const char *name, const char *value)
{
    char key[KEY_SIZE];
    qprintf(key, sizeof(key), "%s.%s", prefix, name);
    hash_put_delta(&Stat, key, value);
}

// Stores the numbers after the first word, as many as the line has.
void parse_named(char *line, const STAT_LINE &kind)
{
    char *save = nullptr;
    char *word = strtok_r(line, BLANKS, &save);
    if (!word) return;
    for (int i = 0; i < kind.count; i++) {
        char *value = strtok_r(nullptr, BLANKS, &save);
        if (!value) return;
        put_field(word, kind.names[i], value);
    }
}

// "(3,0):(10,5,20,5,30)" stores disk_io.3:0.io = 10 ... disk_io.3:0.wblk = 30.
void parse_disk_entry(char *device, char *values)
{
    for (char *p = device; *p; p++)
        if (*p == ',') *p = ':';
    char prefix[KEY_SIZE];
    qprintf(prefix, sizeof(prefix), "disk_io.%s", device);
    char *save = nullptr;
    char *value = strtok_r(values, ", \t", &save);
    for (int i = 0; i < 5 && value; i++, value = strtok_r(nullptr, ", \t", &save))
        put_field(prefix, DISK_FIELDS[i], value);
}

void parse_disk_io(char *line)
{
    char *p = line + strlen("disk_io:");
    while ((p = strchr(p, '('))) {
        char *device = p + 1;
        char *close = strchr(device, ')');
        if (!close) return;
        *close = '\0';
        p = close + 1;
        if (p[0] != ':' || p[1] != '(') continue;
        char *values = p + 2;
        char *end = strchr(values, ')');
        if (end) *end = '\0';
        parse_disk_entry(device, values);
        if (!end) return;
        p = end + 1;
    }
}

// ctxt, btime, processes ...: the first word holds the second.
void parse_other(char *line)
{
    char *save = nullptr;
    char *key = strtok_r(line, BLANKS, &save);
    char *value = key ? strtok_r(nullptr, BLANKS, &save) : nullptr;
    if (value) hash_put_delta(&Stat, key, value);
}

void parse_line(char *line)
{
    for (const STAT_LINE &kind : STAT_LINES) {
        if (strncmp(line, kind.start, strlen(kind.start)) == 0) return parse_named(line, kind);
    }
    if (strncmp(line, "disk_io:", 8) == 0) return parse_disk_io(line);
    parse_other(line);
}

int parse_proc_stat(void)
{
    if (cache_fresh(hash_age(&Stat, nullptr), REUSE_MS)) return 0;
    if (!proc_file_rewind(&stream, path.c_str(), STAT_FILE)) return -1;
    char line[LINE_SIZE];
    while (proc_file_line(stream, line, sizeof(line))) parse_line(line);
    return 0;
}

void my_proc_stat(RESULT *result, int argc, RESULT *argv[])
{
    if (argc != 1 && argc != 2) {
        message(0, "proc_stat(): wrong number of parameters");
        return result_string(result, "");
    }
    if (parse_proc_stat() < 0) return result_string(result, "");
    const char *key = arg_string(argv[0]);
    if (argc == 2) return result_number(result, hash_get_delta(&Stat, key, nullptr, R2I(argv[1])));
    result_string(result, hash_get(&Stat, key, nullptr));
}

// The choices of proc_stat::cpu and the rate each one selects; "busy" is
// everything but idle.
struct CPU_CHOICE {
    const char *name;
    int field;  // index into CPU_FIELDS, -1 for busy
};

const CPU_CHOICE CPU_CHOICES[] = {
    {.name = "user", .field = 0},    {.name = "nice", .field = 1},   {.name = "system", .field = 2},
    {.name = "idle", .field = 3},    {.name = "iowait", .field = 4}, {.name = "irq", .field = 5},
    {.name = "softirq", .field = 6}, {.name = "busy", .field = -1},
};

const char *const CPU_KEYS[] = {"cpu.user", "cpu.nice", "cpu.system", "cpu.idle", "cpu.iow", "cpu.irq", "cpu.sirq"};

void my_cpu(RESULT *result, RESULT *arg1, RESULT *arg2)
{
    if (parse_proc_stat() < 0) return result_string(result, "");
    const char *which = arg_string(arg1);
    int delay = R2I(arg2);
    double rate[7];
    double total = 0;
    for (int i = 0; i < 7; i++) total += rate[i] = hash_get_delta(&Stat, CPU_KEYS[i], nullptr, delay);

    const CPU_CHOICE *choice = nullptr;
    for (const CPU_CHOICE &c : CPU_CHOICES)
        if (strcasecmp(c.name, which) == 0) choice = &c;
    if (!choice) {
        message(0, "proc_stat::cpu(): unknown choice '%s'", which);
        return result_number(result, 0);
    }
    double selected = choice->field < 0 ? total - rate[3] : rate[choice->field];
    // Rounding may push a fully busy CPU a hair past 100.
    result_number(result, total > 0 ? std::clamp(100.0 * selected / total, 0.0, 100.0) : 0.0);
}

void my_disk(RESULT *result, RESULT *arg1, RESULT *arg2, RESULT *arg3)
{
    if (parse_proc_stat() < 0) return result_string(result, "");
    char regex[KEY_SIZE];
    qprintf(regex, sizeof(regex), "disk_io\\.%s\\.%s", arg_string(arg1), arg_string(arg2));
    result_number(result, hash_get_regex(&Stat, regex, nullptr, R2I(arg3)));
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "proc_stat", .func = my_proc_stat},
    {.name = "proc_stat::cpu", .func = my_cpu},
    {.name = "proc_stat::disk", .func = my_disk},
};

}  // namespace

void plugin_proc_stat_set_path(const char *file)
{
    path = file ? file : STAT_FILE;
}

int plugin_init_proc_stat(void)
{
    hash_create(&Stat);
    AddFunctions(functions);
    return 0;
}

void plugin_exit_proc_stat(void)
{
    proc_file_close(&stream);
    hash_destroy(&Stat);
}
