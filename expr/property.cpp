#include "expr/property.h"

#include "expr/expression.h"

#include "base/cfg.h"
#include "base/message.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The previous text while a property is re-evaluated; its capacity is kept so
// a steady-state evaluation allocates nothing.
std::string OldText;

void report_null()
{
    message(0, "Property: internal error: NULL property");
}

}  // namespace

int property_load(const char *section, const char *name, const char *defval, PROPERTY *prop)
{
    *prop = PROPERTY{};
    prop->name = strdup(name);
    const char *expression = cfg_get_raw(section, name, nullptr);
    if (expression) {
        prop->valid = 1;
    } else {
        expression = defval;
        if (defval && *defval)
            message(2, "property: Notice: using default value <%s> for property '%s.%s'", defval, section, name);
    }
    prop->expression = expression;
    if (!prop->valid) return Compile(expression, &prop->compiled);
    CFG_PLACE place(section, name);
    return Compile(expression, &prop->compiled);
}

int property_eval(PROPERTY *prop)
{
    if (!prop) {
        report_null();
        return 0;
    }
    RESULT *result = &prop->result;
    int old_type = result->type;
    int old_size = result->size;
    double old_number = result->number;
    bool had_text = (old_type & RESULT_STRING) && result->string;
    if (had_text) OldText.assign(result->string);

    Eval(prop->compiled, result);

    int changed = 1;
    if ((result->type & RESULT_NUMBER) && (old_type & RESULT_NUMBER))
        changed = result->number != old_number;  // a NaN never equals itself
    if ((result->type & RESULT_STRING) && (old_type & RESULT_STRING) && result->size == old_size) {
        bool has_text = result->string != nullptr;
        if (has_text && had_text)
            changed = changed && OldText != result->string;
        else if (!has_text && !had_text)
            changed = 0;
    }
    return changed;
}

double P2N(PROPERTY *prop)
{
    if (!prop) {
        report_null();
        return 0;
    }
    return R2N(&prop->result);
}

char *P2S(PROPERTY *prop)
{
    if (!prop) {
        report_null();
        return nullptr;
    }
    return R2S(&prop->result);
}

int property_valid(PROPERTY *prop)
{
    return prop ? prop->valid : 0;
}

void property_free(PROPERTY *prop)
{
    free(prop->name);
    DelTree(prop->compiled);
    DelResult(&prop->result);
    *prop = PROPERTY{};
}
