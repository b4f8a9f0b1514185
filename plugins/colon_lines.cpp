#include "plugins/colon_lines.h"

#include "plugins/plugin_support.h"
#include "plugins/proc_file.h"

#include <cctype>
#include <cstring>

namespace {

constexpr size_t LINE_SIZE = 256;
constexpr const char *KB_UNIT = " kB";

char *trim(char *text)
{
    while (isspace(static_cast<unsigned char>(*text))) text++;
    size_t len = strlen(text);
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1]))) text[--len] = '\0';
    return text;
}

// "MemTotal:  16316412 kB" stores MemTotal = 16316412; with kb_only a value
// without the unit (HugePages_Total: 0) is skipped.
void parse_line(COLON_FILE *file, char *line)
{
    char *colon = strchr(line, ':');
    if (!colon) return;
    *colon = '\0';
    char *key = trim(line);
    char *value = trim(colon + 1);
    if (file->kb_only) {
        size_t len = strlen(value), unit = strlen(KB_UNIT);
        if (len < unit || strcmp(value + len - unit, KB_UNIT) != 0) return;
        value[len - unit] = '\0';
    }
    hash_put(file->store, key, value);
}

}  // namespace

int colon_file_refresh(COLON_FILE *file)
{
    if (cache_fresh(hash_age(file->store, nullptr), file->reuse_ms)) return 0;
    if (!proc_file_rewind(&file->stream, file->path.c_str(), file->shown)) return -1;
    char line[LINE_SIZE];
    while (proc_file_line(file->stream, line, sizeof(line))) parse_line(file, line);
    return 0;
}

void colon_file_result(COLON_FILE *file, RESULT *result, RESULT *name)
{
    result_string(result, colon_file_refresh(file) < 0 ? nullptr : hash_get(file->store, arg_string(name), nullptr));
}

void colon_file_close(COLON_FILE *file)
{
    proc_file_close(&file->stream);
    hash_destroy(file->store);
}
