#include "expr/result.h"

#include "base/message.h"

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// "%g" of a double needs at most 13 characters ("-1.23457e+308"), so one
// 16-byte step always holds it.
constexpr int NUMBER_TEXT_SIZE = 16;

void report_out_of_memory()
{
    message(0, "Evaluator: cannot allocate result: out of memory!");
}

void report_invalid_type(int type)
{
    message(0, "Evaluator: internal error: invalid result type %d", type);
}

RESULT *result_target(RESULT **result)
{
    if (!*result) *result = NewResult();
    if (!*result) report_out_of_memory();
    return *result;
}

}  // namespace

bool result_realloc(RESULT *result, int size)
{
    free(result->string);
    result->string = static_cast<char *>(malloc(size));
    result->size = result->string ? size : 0;
    if (!result->string) report_out_of_memory();
    return result->string != nullptr;
}

RESULT *NewResult(void)
{
    return static_cast<RESULT *>(calloc(1, sizeof(RESULT)));
}

void FreeResult(RESULT *result)
{
    if (!result) return;
    DelResult(result);
    free(result);
}

void DelResult(RESULT *result)
{
    free(result->string);
    *result = RESULT{};
}

void result_clear(RESULT *result)
{
    result->type = 0;
    result->number = 0;
    if (result->string) result->string[0] = '\0';
}

char *result_text(RESULT *result, int len)
{
    result->type = RESULT_STRING;
    result->number = 0;
    // 0..14 characters take 16 bytes, 15..30 take 32, and so on.
    if (!result->string || len >= result->size) {
        if (!result_realloc(result, (len + 1) / 16 * 16 + 16)) {
            result->type = 0;
            return nullptr;
        }
    }
    return result->string;
}

RESULT *SetResult(RESULT **result, int type, const void *value)
{
    if (type != RESULT_NUMBER && type != RESULT_STRING) {
        report_invalid_type(type);
        return nullptr;
    }
    RESULT *target = result_target(result);
    if (!target) return nullptr;
    if (type == RESULT_NUMBER) {
        result_clear(target);
        target->type = RESULT_NUMBER;
        target->number = *static_cast<const double *>(value);
        return target;
    }
    const char *text = static_cast<const char *>(value);
    size_t len = strlen(text);
    char *buffer = result_text(target, int(len));
    if (!buffer) return nullptr;
    memcpy(buffer, text, len + 1);
    return target;
}

RESULT *CopyResult(RESULT **result, RESULT *value)
{
    if (!value) {
        message(0, "Evaluator: internal error: NULL result");
        return nullptr;
    }
    RESULT *target = result_target(result);
    if (!target || target == value) return target;
    target->type = value->type;
    target->number = value->number;
    if (!(value->type & RESULT_STRING) || !value->string) {
        if (target->string) target->string[0] = '\0';
        return target;
    }
    if (!target->string || target->size < value->size) {
        if (!result_realloc(target, value->size)) {
            target->type &= ~RESULT_STRING;
            return nullptr;
        }
    }
    memcpy(target->string, value->string, strlen(value->string) + 1);
    return target;
}

double R2N(RESULT *result)
{
    if (!result) {
        message(0, "Evaluator: internal error: NULL result");
        return 0;
    }
    if (result->type == 0) return 0;
    if (result->type & RESULT_NUMBER) return result->number;
    if (result->type & RESULT_STRING) {
        result->number = result->string ? strtod(result->string, nullptr) : 0;
        result->type |= RESULT_NUMBER;
        return result->number;
    }
    report_invalid_type(result->type);
    return 0;
}

char *R2S(RESULT *result)
{
    if (!result) {
        message(0, "Evaluator: internal error: NULL result");
        return nullptr;
    }
    if (result->type == 0) return nullptr;
    if (result->type & RESULT_STRING) return result->string;
    if (result->type & RESULT_NUMBER) {
        if (result->size < NUMBER_TEXT_SIZE && !result_realloc(result, NUMBER_TEXT_SIZE)) return nullptr;
        snprintf(result->string, NUMBER_TEXT_SIZE, "%g", result->number);
        result->type |= RESULT_STRING;
        return result->string;
    }
    report_invalid_type(result->type);
    return nullptr;
}

int N2I(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return int(value);
}

int R2I(RESULT *result)
{
    return N2I(R2N(result));
}

void result_number(RESULT *result, double value)
{
    SetResult(&result, RESULT_NUMBER, &value);
}

void result_string(RESULT *result, const char *text)
{
    SetResult(&result, RESULT_STRING, text ? text : "");
}

const char *arg_string(RESULT *arg)
{
    const char *text = R2S(arg);
    return text ? text : "";
}
