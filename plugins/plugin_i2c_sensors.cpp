#include "plugins/plugin_i2c_sensors.h"

#include "base/cfg.h"
#include "base/message.h"
#include "plugins/plugin_support.h"
#include "runtime/hash.h"
#include "runtime/qprintf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char *SYSFS_BASE = "/sys/bus/i2c/devices/";
constexpr const char *PROCFS_BASE = "/proc/sys/dev/sensors/";
constexpr int REREAD_MS = 250;
constexpr size_t LINE_SIZE = 32;  // a reading: at most 31 characters
constexpr size_t KEY_SIZE = 32;

enum { UNCONFIGURED = 0, CONFIGURED = 1, FAILED = -1 };

const char *const BASES[] = {SYSFS_BASE, PROCFS_BASE};
std::string root;
std::string path;
int state = UNCONFIGURED;
void (*parse_i2c_sensors)(const char *name) = nullptr;
HASH I2Csensors;

// The procfs files and the values each line holds, in file order.
const char *const procfs_tokens[4][3] = {
    {"temp_hyst", "temp_max", "temp_input"},
    {"in_min", "in_max", "in_input"},
    {"fan_div1", "fan_div2", "fan_div3"},
    {"fan_min", "fan_input", nullptr},
};

// The first line of path + file, or false after logging why not.
bool read_sensor(const std::string &file, char *line)
{
    FILE *stream = fopen((root + file).c_str(), "re");
    if (!stream) {
        message(0, "i2c_sensors: fopen(%s) failed: %s", file.c_str(), strerror(errno));
        return false;
    }
    bool got = fgets(line, int(LINE_SIZE), stream) && line[0];
    fclose(stream);
    if (!got) message(0, "i2c_sensors: %s empty ?!", file.c_str());
    return got;
}

bool starts_with(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// temp, curr, in and vid files hold thousandths: 45500 is stored as
// 45.500000; fans and the rest as the text read.
void parse_i2c_sensors_sysfs(const char *name)
{
    char line[LINE_SIZE];
    if (!read_sensor(path + name, line)) return;
    if (starts_with(name, "temp") || starts_with(name, "curr") || starts_with(name, "in") || starts_with(name, "vid")) {
        char value[64];
        snprintf(value, sizeof(value), "%f", strtod(line, nullptr) / 1000.0);
        return hash_put(&I2Csensors, name, value);
    }
    line[strcspn(line, "\n")] = '\0';
    hash_put(&I2Csensors, name, line);
}

// temp_input1 reads the file temp1 ("60.0 55.0 42.5") and stores all three
// of its values: temp_hyst1, temp_max1, temp_input1.
void parse_i2c_sensors_procfs(const char *name)
{
    size_t len = strlen(name);
    char number[2] = {len ? name[len - 1] : '\0', '\0'};
    int row;
    std::string file;
    if (starts_with(name, "temp_"))
        row = 0, file = std::string("temp") + number;
    else if (starts_with(name, "in_"))
        row = 1, file = std::string("in") + number;
    else if (starts_with(name, "fan_div"))
        row = 2, file = "fan_div", number[0] = '\0';
    else if (starts_with(name, "fan_"))
        row = 3, file = std::string("fan") + number;
    else
        return;

    char line[LINE_SIZE];
    if (!read_sensor(path + file, line)) return;
    char *save = nullptr;
    char *value = strtok_r(line, " \n", &save);
    for (int i = 0; i < 3 && value && procfs_tokens[row][i]; i++, value = strtok_r(nullptr, " \n", &save)) {
        char key[KEY_SIZE];
        qprintf(key, sizeof(key), "%s%s", procfs_tokens[row][i], number);
        hash_put(&I2Csensors, key, value);
    }
}

bool holds_sensor(const std::string &dir)
{
    DIR *d = opendir((root + dir).c_str());
    if (!d) return false;
    bool found = false;
    while (struct dirent *entry = readdir(d)) {
        const char *n = entry->d_name;
        if (strcmp(n, "temp_input1") == 0 || strcmp(n, "temp1_input") == 0 || strcmp(n, "temp1") == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

bool is_dir_or_link(const std::string &entry)
{
    struct stat st;
    if (lstat((root + entry).c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

// The first entry of base (in listing order) whose directory holds a
// temperature file, as base + entry + "/"; "" if none.
std::string search(const std::string &base)
{
    DIR *d = opendir((root + base).c_str());
    if (!d) return "";
    std::string found;
    while (struct dirent *entry = readdir(d)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        std::string dir = base + entry->d_name;
        if (is_dir_or_link(dir) && holds_sensor(dir)) {
            found = dir + "/";
            break;
        }
    }
    closedir(d);
    return found;
}

bool locate(void)
{
    char *configured = cfg_get(nullptr, "i2c_sensors-path", "");
    path = configured ? configured : "";
    free(configured);
    if (!path.empty()) {
        if (path.back() != '/') {
            message(0, "i2c_sensors: please add a trailing slash to %s from %s", path.c_str(), cfg_source());
            path += '/';
        }
        message(2, "plugin_i2c_sensors: using i2c sensors at %s (from %s)", path.c_str(), cfg_source());
        return true;
    }
    for (const char *base : BASES)
        if (!(path = search(base)).empty()) break;
    if (path.empty()) {
        message(0, "i2c_sensors: unable to autodetect i2c sensors!");
        return false;
    }
    message(2, "plugin_i2c_sensors: using i2c sensors at %s (autodetected)", path.c_str());
    return true;
}

int configure(void)
{
    if (!locate()) return FAILED;
    if (starts_with(path.c_str(), "/sys")) {
        parse_i2c_sensors = parse_i2c_sensors_sysfs;
    } else if (starts_with(path.c_str(), "/proc")) {
        parse_i2c_sensors = parse_i2c_sensors_procfs;
    } else {
        message(0, "i2c_sensors: unknown path %s, should start with /sys or /proc", path.c_str());
        return FAILED;
    }
    hash_create(&I2Csensors);
    return CONFIGURED;
}

void my_i2c_sensors(RESULT *result, RESULT *arg)
{
    if (state == UNCONFIGURED) state = configure();
    if (state == FAILED) return result_string(result, "??");
    const char *name = arg_string(arg);
    int age = hash_age(&I2Csensors, name);
    if (age < 0 || age > REREAD_MS) parse_i2c_sensors(name);
    const char *value = hash_get(&I2Csensors, name, nullptr);
    result_string(result, value ? value : "??");
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "i2c_sensors", .func = my_i2c_sensors},
};

}  // namespace

void plugin_i2c_sensors_set_root(const char *dir)
{
    root = dir ? dir : "";
}

int plugin_init_i2c_sensors(void)
{
    AddFunctions(functions);
    return 0;
}

void plugin_exit_i2c_sensors(void)
{
    hash_destroy(&I2Csensors);
    path.clear();
    parse_i2c_sensors = nullptr;
    state = UNCONFIGURED;
}
