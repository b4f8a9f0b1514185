// The process-wide variable and function tables that expression names bind
// to. Plugins and drivers register functions here; the parser looks names up.
#pragma once
#include "expr/result.h"

#include <span>
#include <variant>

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

// One row of a function table, registered with AddFunctions. The number of
// arguments follows from the operation's type: FUNC0..FUNC4 take 0..4,
// FUNCV any number. Plugins and drivers declare their functions as one
// table of these.
using FUNC = std::variant<FUNC0, FUNC1, FUNC2, FUNC3, FUNC4, FUNCV>;
struct PLUGIN_FUNCTION {
    const char *name;
    FUNC func;
};
int AddFunctions(std::span<const PLUGIN_FUNCTION> table);  // 0 always

// 0 new variable, 1 overwritten, -1 table full (255 slots).
int SetVariable(const char *name, RESULT *value);
int SetVariableNumeric(const char *name, double value);
int SetVariableString(const char *name, const char *value);
void DeleteVariables(void);

// ---- Used by the parser and the evaluator ----

struct VARIABLE {
    char *name;     // owned
    RESULT *value;  // owned
    bool set;       // by SetVariable or an assignment in some expression, not only read
};

struct FUNCTION;

// The slot of that exact name, or null. A slot never moves.
VARIABLE *FindVariable(const char *name);
// The slot of that name, created with the empty string when absent; null
// (after the out-of-slots message) when the table is full.
VARIABLE *GetVariable(const char *name);
// The entry of that exact name, or null. An entry never moves while the
// table lives, even when later registrations re-sort it.
FUNCTION *FindFunction(const char *name);
int FunctionArgc(const FUNCTION *function);  // -1 for a variadic one
// Calls the function with result (already emptied) and argc arguments; a
// fixed-arity function receives exactly its own count from argv.
void CallFunction(const FUNCTION *function, RESULT *result, int argc, RESULT *argv[]);
