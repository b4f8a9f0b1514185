#include "expr/expression.h"
#include "expr/node.h"

#include "base/message.h"

#include <cmath>
#include <cstring>

namespace {

// The call node passes its operands through a fixed array.
constexpr int MAX_ARGS = 10;

int EvalTree(NODE *node);

int worst(int rc1, int rc2)
{
    return (rc1 < 0 || rc2 < 0) ? -1 : 0;
}

// Both operands, strictly left before right: either may assign or call.
int eval_pair(NODE *a, NODE *b)
{
    int rc = EvalTree(a);
    return worst(rc, EvalTree(b));
}

bool truth(double value)
{
    return value != 0.0;  // a NaN is true
}

const char *text_of(RESULT *result)
{
    const char *text = R2S(result);
    return text ? text : "";
}

void set_number(NODE *node, double value)
{
    SetResult(&node->Result, RESULT_NUMBER, &value);
}

void set_empty(NODE *node)
{
    SetResult(&node->Result, RESULT_STRING, "");
}

double N(NODE *node)
{
    return R2N(node->Result);
}

// The value of a child, kept by its exact type.
int pass_through(NODE *node, NODE *child)
{
    int type = child->Result->type;
    if (type == RESULT_NUMBER || type == RESULT_STRING) {
        CopyResult(&node->Result, child->Result);
        return 0;
    }
    message(0, "Evaluator: internal error: unhandled type <%d>", type);
    set_empty(node);
    return -1;
}

int eval_list(NODE *node)
{
    int rc = eval_pair(node->Child[0], node->Child[1]);
    return worst(rc, pass_through(node, node->Child[1]));
}

int eval_set(NODE *node)
{
    NODE *value = node->Child[0];
    int rc = EvalTree(value);
    if (node->Variable) CopyResult(&node->Variable->value, value->Result);
    return worst(rc, pass_through(node, value));
}

int eval_conditional(NODE *node)
{
    int rc = EvalTree(node->Child[0]);
    NODE *chosen = truth(N(node->Child[0])) ? node->Child[1] : node->Child[2];
    rc = worst(rc, EvalTree(chosen));
    return worst(rc, pass_through(node, chosen));
}

// b is evaluated only when a does not decide the outcome.
int eval_logic(NODE *node)
{
    NODE *a = node->Child[0], *b = node->Child[1];
    int rc = EvalTree(a);
    bool value = truth(N(a));
    bool decided = node->Operator == O_OR ? value : !value;
    if (!decided) {
        rc = worst(rc, EvalTree(b));
        value = truth(N(b));
    }
    set_number(node, value ? 1 : 0);
    return rc;
}

int eval_unary(NODE *node)
{
    int rc = EvalTree(node->Child[0]);
    double a = N(node->Child[0]);
    set_number(node, node->Operator == O_SGN ? -a : (a == 0.0 ? 1 : 0));
    return rc;
}

int eval_concat(NODE *node)
{
    NODE *a = node->Child[0], *b = node->Child[1];
    int rc = eval_pair(a, b);
    const char *left = text_of(a->Result);
    const char *right = text_of(b->Result);
    size_t left_len = strlen(left), right_len = strlen(right);
    char *buffer = result_text(node->Result, int(left_len + right_len));
    if (buffer) {
        memcpy(buffer, left, left_len);
        memcpy(buffer + left_len, right, right_len + 1);
    }
    return rc;
}

int eval_string_compare(NODE *node)
{
    NODE *a = node->Child[0], *b = node->Child[1];
    int rc = eval_pair(a, b);
    int order = strcmp(text_of(a->Result), text_of(b->Result));
    bool value = false;
    switch (node->Operator) {
    case O_SEQ:
        value = order == 0;
        break;
    case O_SNE:
        value = order != 0;
        break;
    case O_SLT:
        value = order < 0;
        break;
    case O_SLE:
        value = order <= 0;
        break;
    case O_SGT:
        value = order > 0;
        break;
    default:
        value = order >= 0;
        break;
    }
    set_number(node, value ? 1 : 0);
    return rc;
}

double divide(OPERATOR op, double a, double b)
{
    if (b == 0.0) {
        message_warning("Evaluator: warning: division by zero");
        return 0;
    }
    return op == O_DIV ? a / b : fmod(a, b);
}

double arithmetic(OPERATOR op, double a, double b)
{
    switch (op) {
    case O_NEQ:
        return a == b;
    case O_NNE:
        return a != b;
    case O_NLT:
        return a < b;
    case O_NLE:
        return a <= b;
    case O_NGT:
        return a > b;
    case O_NGE:
        return a >= b;
    case O_ADD:
        return a + b;
    case O_SUB:
        return a - b;
    case O_MUL:
        return a * b;
    case O_POW:
        return pow(a, b);
    default:
        return divide(op, a, b);
    }
}

int eval_numeric(NODE *node)
{
    NODE *a = node->Child[0], *b = node->Child[1];
    int rc = eval_pair(a, b);
    set_number(node, arithmetic(node->Operator, N(a), N(b)));
    return rc;
}

int eval_operator(NODE *node)
{
    switch (node->Operator) {
    case O_LST:
        return eval_list(node);
    case O_SET:
        return eval_set(node);
    case O_CND:
        return eval_conditional(node);
    case O_OR:
    case O_AND:
        return eval_logic(node);
    case O_SGN:
    case O_NOT:
        return eval_unary(node);
    case O_CAT:
        return eval_concat(node);
    case O_SEQ:
    case O_SNE:
    case O_SLT:
    case O_SLE:
    case O_SGT:
    case O_SGE:
        return eval_string_compare(node);
    case O_NEQ:
    case O_NNE:
    case O_NLT:
    case O_NLE:
    case O_NGT:
    case O_NGE:
    case O_ADD:
    case O_SUB:
    case O_MUL:
    case O_DIV:
    case O_MOD:
    case O_POW:
        return eval_numeric(node);
    default:
        message(0, "Evaluator: internal error: unhandled operator <%d>", node->Operator);
        set_empty(node);
        return -1;
    }
}

int eval_call(NODE *node)
{
    result_clear(node->Result);
    int argc = int(node->Child.size());
    if (argc > MAX_ARGS) {
        message(0, "evaluator: more than 10 children (operands) not supported!");
        argc = MAX_ARGS;
    }
    RESULT *argv[MAX_ARGS];
    int rc = 0;
    for (int i = 0; i < argc; i++) {
        rc = worst(rc, EvalTree(node->Child[i]));
        argv[i] = node->Child[i]->Result;
    }
    CallFunction(node->Function, node->Result, argc, argv);
    return rc;
}

int eval_variable(NODE *node)
{
    // A reference made while the variable table was full has no slot.
    if (node->Variable)
        CopyResult(&node->Result, node->Variable->value);
    else
        set_empty(node);
    return 0;
}

int EvalTree(NODE *node)
{
    switch (node->Token) {
    case T_NUMBER:
    case T_STRING:
        return 0;
    case T_VARIABLE:
        return eval_variable(node);
    case T_FUNCTION:
        return eval_call(node);
    case T_OPERATOR:
        return eval_operator(node);
    default:
        message(0, "Evaluator: internal error: unhandled token <%d>", node->Token);
        set_empty(node);
        return -1;
    }
}

// Gives the caller its own copy of the root's value. The caller's buffer is
// reused when it already has the root's size, which is the steady state of a
// value re-evaluated again and again; it stays as a spare under a value
// without text.
void copy_out(RESULT *root, RESULT *result)
{
    result->type = root->type;
    result->number = root->number;
    if (!(root->type & RESULT_STRING) || root->size <= 0) return;
    if (result->size != root->size && !result_realloc(result, root->size)) {
        result->type &= ~RESULT_STRING;
        return;
    }
    const char *text = root->string ? root->string : "";
    memcpy(result->string, text, strlen(text) + 1);
}

}  // namespace

int Eval(void *tree, RESULT *result)
{
    if (!result) {
        message(0, "Evaluator: internal error: NULL result");
        return -1;
    }
    result_clear(result);
    if (!tree) {
        SetResult(&result, RESULT_STRING, "");
        return 0;
    }
    NODE *root = static_cast<NODE *>(tree);
    int rc = EvalTree(root);
    copy_out(root->Result, result);
    return rc;
}
