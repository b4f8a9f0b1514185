#include "expr/symbols.h"

#include "base/message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct FUNCTION {
    std::string name;
    int argc;
    FUNC func;
};

namespace {

constexpr int MAX_VARIABLES = 255;

VARIABLE Variable[MAX_VARIABLES];
int nVariable = 0;

// Entries are held by pointer so that sorting and growth never move the
// FUNCTION a compiled call node points at.
std::vector<std::unique_ptr<FUNCTION>> Function;

// The number of arguments each operation type takes; FUNCV (index 5) -1.
int func_arity(const FUNC &func)
{
    return func.index() == 5 ? -1 : int(func.index());
}

int add_function(const char *name, int argc, FUNC func)
{
    int arity = func_arity(func);
    if ((arity < 0) ? argc >= 0 : argc != arity) {
        message(0, "Evaluator: internal error: function '%s' registered with %d arguments, its operation takes %d",
                name, argc, arity);
        return 0;
    }
    // Placed at its sorted position, for the binary search of FindFunction.
    auto at = std::upper_bound(Function.begin(), Function.end(), name,
                               [](const char *key, const auto &entry) { return key < entry->name; });
    Function.insert(at, std::make_unique<FUNCTION>(FUNCTION{.name = name, .argc = arity, .func = func}));
    return 0;
}

}  // namespace

int AddFunction(const char *name, int argc, FUNC0 func)
{
    return add_function(name, argc, func);
}
int AddFunction(const char *name, int argc, FUNC1 func)
{
    return add_function(name, argc, func);
}
int AddFunction(const char *name, int argc, FUNC2 func)
{
    return add_function(name, argc, func);
}
int AddFunction(const char *name, int argc, FUNC3 func)
{
    return add_function(name, argc, func);
}
int AddFunction(const char *name, int argc, FUNC4 func)
{
    return add_function(name, argc, func);
}
int AddFunction(const char *name, int argc, FUNCV func)
{
    return add_function(name, argc, func);
}

int AddFunctions(std::span<const PLUGIN_FUNCTION> table)
{
    for (const PLUGIN_FUNCTION &entry : table) add_function(entry.name, func_arity(entry.func), entry.func);
    return 0;
}

void DeleteFunctions(void)
{
    Function.clear();
    Function.shrink_to_fit();
}

FUNCTION *FindFunction(const char *name)
{
    // std::string compares bytes as unsigned, the same order as strcmp.
    auto it = std::lower_bound(Function.begin(), Function.end(), name,
                               [](const auto &entry, const char *key) { return entry->name < key; });
    if (it == Function.end() || (*it)->name != name) return nullptr;
    return it->get();
}

int FunctionArgc(const FUNCTION *function)
{
    return function->argc;
}

void CallFunction(const FUNCTION *function, RESULT *result, int argc, RESULT *argv[])
{
    struct Caller {
        RESULT *r;
        int argc;
        RESULT **v;
        void operator()(FUNC0 f) const { f(r); }
        void operator()(FUNC1 f) const { f(r, v[0]); }
        void operator()(FUNC2 f) const { f(r, v[0], v[1]); }
        void operator()(FUNC3 f) const { f(r, v[0], v[1], v[2]); }
        void operator()(FUNC4 f) const { f(r, v[0], v[1], v[2], v[3]); }
        void operator()(FUNCV f) const { f(r, argc, v); }
    };
    std::visit(Caller{.r = result, .argc = argc, .v = argv}, function->func);
}

VARIABLE *FindVariable(const char *name)
{
    for (int i = 0; i < nVariable; i++)
        if (strcmp(Variable[i].name, name) == 0) return &Variable[i];
    return nullptr;
}

VARIABLE *GetVariable(const char *name)
{
    VARIABLE *variable = FindVariable(name);
    if (variable || SetVariableString(name, "") < 0) return variable;
    Variable[nVariable - 1].set = false;
    return &Variable[nVariable - 1];
}

int SetVariable(const char *name, RESULT *value)
{
    if (VARIABLE *variable = FindVariable(name)) {
        CopyResult(&variable->value, value);
        variable->set = true;
        return 1;
    }
    if (nVariable >= MAX_VARIABLES) {
        message(0, "Evaluator: cannot set variable <%s>: out of slots", name);
        return -1;
    }
    RESULT *copy = nullptr;
    if (!CopyResult(&copy, value)) {
        FreeResult(copy);
        return -1;
    }
    Variable[nVariable++] = VARIABLE{.name = strdup(name), .value = copy, .set = true};
    return 0;
}

namespace {

int set_variable_as(const char *name, int type, const void *value)
{
    RESULT result{};
    RESULT *temporary = &result;
    int rc = SetResult(&temporary, type, value) ? SetVariable(name, &result) : -1;
    DelResult(&result);
    return rc;
}

}  // namespace

int SetVariableNumeric(const char *name, double value)
{
    return set_variable_as(name, RESULT_NUMBER, &value);
}

int SetVariableString(const char *name, const char *value)
{
    return set_variable_as(name, RESULT_STRING, value);
}

void DeleteVariables(void)
{
    for (int i = 0; i < nVariable; i++) {
        free(Variable[i].name);
        FreeResult(Variable[i].value);
        Variable[i] = VARIABLE{};
    }
    nVariable = 0;
}
