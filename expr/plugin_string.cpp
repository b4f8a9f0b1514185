// Text functions: length, upper case, search and substrings.
#include "expr/plugin.h"
#include "expr/symbols.h"

#include "base/message.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// A string-only result of len bytes from text, built in the result's own buffer.
char *text_result(RESULT *result, const char *text, size_t len)
{
    char *buffer = result_text(result, int(len));
    if (!buffer) return nullptr;
    memcpy(buffer, text, len);
    buffer[len] = '\0';
    return buffer;
}

void my_strlen(RESULT *result, RESULT *arg)
{
    result_number(result, double(strlen(arg_string(arg))));
}

void my_strupper(RESULT *result, RESULT *arg)
{
    const char *text = arg_string(arg);
    char *upper = text_result(result, text, strlen(text));
    for (char *c = upper; c && *c; c++) *c = char(toupper(static_cast<unsigned char>(*c)));
}

void my_strstr(RESULT *result, RESULT *haystack, RESULT *needle)
{
    const char *text = arg_string(haystack);
    const char *found = strstr(text, arg_string(needle));
    result_number(result, found ? double(found - text) : -1);
}

// The integer part of a count, raised to 0 if negative (or not a number).
size_t whole(double value, size_t limit)
{
    value = trunc(value);
    if (!(value > 0)) return 0;
    return value >= double(limit) ? limit : size_t(value);
}

// substr(text, start[, length])
void my_substr(RESULT *result, int argc, RESULT *argv[])
{
    if (argc != 2 && argc != 3) {
        message(0, "substr(): wrong number of parameters");
        result_string(result, "");
        return;
    }
    const char *text = arg_string(argv[0]);
    size_t len = strlen(text);
    size_t start = whole(R2N(argv[1]), len);
    size_t rest = len - start;
    size_t count = argc == 3 ? whole(R2N(argv[2]), rest) : rest;
    text_result(result, text + start, count);
}

const PLUGIN_FUNCTION Functions[] = {
    {"strlen", my_strlen},
    {"strupper", my_strupper},
    {"strstr", my_strstr},
    {"substr", my_substr},
};

}  // namespace

int plugin_init_string(void)
{
    return AddFunctions(Functions);
}

void plugin_exit_string(void) {}
