// Arithmetic functions and the constants Pi and e.
#include "expr/plugin.h"
#include "expr/symbols.h"

#include "base/message.h"

#include <cmath>

namespace {

void my_sqrt(RESULT *result, RESULT *x)
{
    result_number(result, sqrt(R2N(x)));
}
void my_exp(RESULT *result, RESULT *x)
{
    result_number(result, exp(R2N(x)));
}
void my_ln(RESULT *result, RESULT *x)
{
    result_number(result, log(R2N(x)));
}
void my_log(RESULT *result, RESULT *x)
{
    result_number(result, log10(R2N(x)));
}
void my_sin(RESULT *result, RESULT *x)
{
    result_number(result, sin(R2N(x)));
}
void my_cos(RESULT *result, RESULT *x)
{
    result_number(result, cos(R2N(x)));
}
void my_tan(RESULT *result, RESULT *x)
{
    result_number(result, tan(R2N(x)));
}
void my_floor(RESULT *result, RESULT *x)
{
    result_number(result, floor(R2N(x)));
}
void my_ceil(RESULT *result, RESULT *x)
{
    result_number(result, ceil(R2N(x)));
}

// On a tie both return the second argument.
void my_min(RESULT *result, RESULT *a, RESULT *b)
{
    double x = R2N(a), y = R2N(b);
    result_number(result, x < y ? x : y);
}

void my_max(RESULT *result, RESULT *a, RESULT *b)
{
    double x = R2N(a), y = R2N(b);
    result_number(result, x > y ? x : y);
}

// decode(index, value0, value1, ...): the value at index, keeping its type.
void my_decode(RESULT *result, int argc, RESULT *argv[])
{
    if (argc < 2) {
        message(0, "decode(): wrong number of parameters");
        result_string(result, "");
        return;
    }
    double index = trunc(R2N(argv[0]));
    if (index >= 0 && index < argc - 1)
        CopyResult(&result, argv[1 + int(index)]);
    else
        result_string(result, "");
}

const PLUGIN_FUNCTION Functions[] = {
    {"sqrt", my_sqrt}, {"exp", my_exp},     {"ln", my_ln},     {"log", my_log}, {"sin", my_sin}, {"cos", my_cos},
    {"tan", my_tan},   {"floor", my_floor}, {"ceil", my_ceil}, {"min", my_min}, {"max", my_max}, {"decode", my_decode},
};

}  // namespace

int plugin_init_math(void)
{
    SetVariableNumeric("Pi", 3.141592653589793);
    SetVariableNumeric("e", 2.718281828459045);
    return AddFunctions(Functions);
}

void plugin_exit_math(void) {}
