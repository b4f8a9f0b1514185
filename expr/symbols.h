// The process-wide variable and function tables that expression names bind
// to. Plugins and drivers register functions here; the parser looks names up.
#pragma once
#include "expr/result.h"

// Expression functions, one signature per arity so calls stay type-safe.
// A fixed-arity function receives the result to fill and then its arguments
// in source order; a variadic one (registered with argc -1) receives the
// number of arguments given (0..10) and an array of them.
using FUNC0 = void (*)(RESULT *result);
using FUNC1 = void (*)(RESULT *result, RESULT *arg1);
using FUNC2 = void (*)(RESULT *result, RESULT *arg1, RESULT *arg2);
using FUNC3 = void (*)(RESULT *result, RESULT *arg1, RESULT *arg2, RESULT *arg3);
using FUNC4 = void (*)(RESULT *result, RESULT *arg1, RESULT *arg2, RESULT *arg3, RESULT *arg4);
using FUNCV = void (*)(RESULT *result, int argc, RESULT *argv[]);

// argc must match the signature (-1 for FUNCV); 0 always.
int AddFunction(const char *name, int argc, FUNC0 func);
int AddFunction(const char *name, int argc, FUNC1 func);
int AddFunction(const char *name, int argc, FUNC2 func);
int AddFunction(const char *name, int argc, FUNC3 func);
int AddFunction(const char *name, int argc, FUNC4 func);
int AddFunction(const char *name, int argc, FUNCV func);
void DeleteFunctions(void);

// 0 new variable, 1 overwritten, -1 table full (255 slots).
int SetVariable(const char *name, RESULT *value);
int SetVariableNumeric(const char *name, double value);
int SetVariableString(const char *name, const char *value);
void DeleteVariables(void);
