// Text functions: length, upper case, search and substrings.
#include "expr/plugin.h"
#include "expr/symbols.h"

#include "core/message.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

const char *text_of(RESULT *arg)
{
    const char *text = R2S(arg);
    return text ? text : "";
}

void number_result(RESULT *result, double value)
{
    SetResult(&result, RESULT_NUMBER, &value);
}

// A string-only result of len bytes from text, built in the result's own buffer.
char *text_result(RESULT *result, const char *text, size_t len)
{
    char *buffer = result_text(result, static_cast<int>(len));
    if (!buffer) return nullptr;
    memcpy(buffer, text, len);
    buffer[len] = '\0';
    return buffer;
}

void my_strlen(RESULT *result, RESULT *arg)
{
    number_result(result, static_cast<double>(strlen(text_of(arg))));
}

void my_strupper(RESULT *result, RESULT *arg)
{
    const char *text = text_of(arg);
    char *upper = text_result(result, text, strlen(text));
    for (char *c = upper; c && *c; c++) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
}

void my_strstr(RESULT *result, RESULT *haystack, RESULT *needle)
{
    const char *text = text_of(haystack);
    const char *found = strstr(text, text_of(needle));
    number_result(result, found ? static_cast<double>(found - text) : -1);
}

// The integer part of a count, raised to 0 if negative (or not a number).
size_t whole(double value, size_t limit)
{
    value = trunc(value);
    if (!(value > 0)) return 0;
    return value >= static_cast<double>(limit) ? limit : static_cast<size_t>(value);
}

// substr(text, start[, length])
void my_substr(RESULT *result, int argc, RESULT *argv[])
{
    if (argc != 2 && argc != 3) {
        message(0, "substr(): wrong number of parameters");
        SetResult(&result, RESULT_STRING, "");
        return;
    }
    const char *text = text_of(argv[0]);
    size_t len = strlen(text);
    size_t start = whole(R2N(argv[1]), len);
    size_t rest = len - start;
    size_t count = argc == 3 ? whole(R2N(argv[2]), rest) : rest;
    text_result(result, text + start, count);
}

const FUNCTION_DEF Functions[] = {
    {"strlen", 1, my_strlen},
    {"strupper", 1, my_strupper},
    {"strstr", 2, my_strstr},
    {"substr", -1, my_substr},
};

}  // namespace

int plugin_init_string(void)
{
    return AddFunctions(Functions);
}

void plugin_exit_string(void)
{
}
