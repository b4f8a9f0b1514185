#include "base/shell.h"

#include <cstring>

#include "expr/expression.h"

namespace {

void shell_print(FILE *out, RESULT *result)
{
    switch (result->type) {
    case RESULT_NUMBER:
        fprintf(out, "%g\n", R2N(result));
        break;
    case RESULT_STRING:
        fprintf(out, "'%s'\n", R2S(result));
        break;
    case RESULT_NUMBER | RESULT_STRING:
        fprintf(out, "'%s' (%g)\n", R2S(result), R2N(result));
        break;
    default:
        fprintf(out, "internal error: unknown result type %d\n", result->type);
        break;
    }
}

void shell_eval(FILE *out, const char *line)
{
    void *tree = nullptr;
    if (Compile(line, &tree) == 0) {
        RESULT result{};
        Eval(tree, &result);
        shell_print(out, &result);
        DelResult(&result);
    }
    DelTree(tree);
}

}  // namespace

int interactive_mode(FILE *in, FILE *out)
{
    char line[1024];  // 1023 characters and the NUL
    fprintf(out, "\neval> ");
    fflush(out);
    while (fgets(line, sizeof(line), in)) {
        size_t len = strlen(line);
        if (len && line[len - 1] == '\n') line[--len] = '\0';
        if (len) shell_eval(out, line);
        fprintf(out, "eval> ");
        fflush(out);
    }
    fprintf(out, "\n");
    fflush(out);
    return 0;
}
