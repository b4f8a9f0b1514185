// Arithmetic functions and the constants Pi and e.
#include "expr/plugin.h"
#include "expr/symbols.h"

#include "base/message.h"

#include <cmath>

namespace {

// A function of one number as the C library has it.
template <double (*F)(double)>
void number_function(RESULT *result, RESULT *x)
{
    result_number(result, F(R2N(x)));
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
    {"sqrt", number_function<sqrt>},
    {"exp", number_function<exp>},
    {"ln", number_function<log>},
    {"log", number_function<log10>},
    {"sin", number_function<sin>},
    {"cos", number_function<cos>},
    {"tan", number_function<tan>},
    {"floor", number_function<floor>},
    {"ceil", number_function<ceil>},
    {"min", my_min},
    {"max", my_max},
    {"decode", my_decode},
};

}  // namespace

int plugin_init_math(void)
{
    SetVariableNumeric("Pi", 3.141592653589793);
    SetVariableNumeric("e", 2.718281828459045);
    return AddFunctions(Functions);
}

void plugin_exit_math(void) {}
