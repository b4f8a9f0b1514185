// Arithmetic functions and the constants Pi and e.
#include "expr/plugin.h"
#include "expr/symbols.h"

#include "core/message.h"

#include <cmath>

namespace {

void number_result(RESULT *result, double value)
{
    SetResult(&result, RESULT_NUMBER, &value);
}

void my_sqrt(RESULT *result, RESULT *x) { number_result(result, sqrt(R2N(x))); }
void my_exp(RESULT *result, RESULT *x) { number_result(result, exp(R2N(x))); }
void my_ln(RESULT *result, RESULT *x) { number_result(result, log(R2N(x))); }
void my_log(RESULT *result, RESULT *x) { number_result(result, log10(R2N(x))); }
void my_sin(RESULT *result, RESULT *x) { number_result(result, sin(R2N(x))); }
void my_cos(RESULT *result, RESULT *x) { number_result(result, cos(R2N(x))); }
void my_tan(RESULT *result, RESULT *x) { number_result(result, tan(R2N(x))); }
void my_floor(RESULT *result, RESULT *x) { number_result(result, floor(R2N(x))); }
void my_ceil(RESULT *result, RESULT *x) { number_result(result, ceil(R2N(x))); }

// On a tie both return the second argument.
void my_min(RESULT *result, RESULT *a, RESULT *b)
{
    double x = R2N(a), y = R2N(b);
    number_result(result, x < y ? x : y);
}

void my_max(RESULT *result, RESULT *a, RESULT *b)
{
    double x = R2N(a), y = R2N(b);
    number_result(result, x > y ? x : y);
}

// decode(index, value0, value1, ...): the value at index, keeping its type.
void my_decode(RESULT *result, int argc, RESULT *argv[])
{
    if (argc < 2) {
        message(0, "decode(): wrong number of parameters");
        SetResult(&result, RESULT_STRING, "");
        return;
    }
    double index = trunc(R2N(argv[0]));
    if (index >= 0 && index < argc - 1)
        CopyResult(&result, argv[1 + static_cast<int>(index)]);
    else
        SetResult(&result, RESULT_STRING, "");
}

const FUNCTION_DEF Functions[] = {
    {"sqrt", 1, my_sqrt}, {"exp", 1, my_exp},     {"ln", 1, my_ln},       {"log", 1, my_log},
    {"sin", 1, my_sin},   {"cos", 1, my_cos},     {"tan", 1, my_tan},     {"floor", 1, my_floor},
    {"ceil", 1, my_ceil}, {"min", 2, my_min},     {"max", 2, my_max},     {"decode", -1, my_decode},
};

}  // namespace

int plugin_init_math(void)
{
    SetVariableNumeric("Pi", 3.141592653589793);
    SetVariableNumeric("e", 2.718281828459045);
    return AddFunctions(Functions);
}

void plugin_exit_math(void)
{
}
