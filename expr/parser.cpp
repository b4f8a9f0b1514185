#include "expr/expression.h"
#include "expr/node.h"

#include "base/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

struct PATTERN {
    const char *pattern;
    int len;
    OPERATOR op;
};

// Tried from the last entry to the first, so the two-character operators win
// over their one-character prefixes.
const PATTERN Pattern1[] = {
    {";", 1, O_LST}, {"=", 1, O_SET},  {"?", 1, O_CND},  {":", 1, O_COL},  {"|", 1, O_OR},   {"&", 1, O_AND},
    {"<", 1, O_NLT}, {">", 1, O_NGT},  {"+", 1, O_ADD},  {"-", 1, O_SUB},  {".", 1, O_CAT},  {"*", 1, O_MUL},
    {"/", 1, O_DIV}, {"%", 1, O_MOD},  {"^", 1, O_POW},  {"!", 1, O_NOT},  {"(", 1, O_BRO},  {",", 1, O_COM},
    {")", 1, O_BRC}, {"==", 2, O_NEQ}, {"!=", 2, O_NNE}, {"<=", 2, O_NLE}, {">=", 2, O_NGE},
};

// Reserved words: never a variable or a function.
const PATTERN Pattern2[] = {
    {"eq", 2, O_SEQ}, {"ne", 2, O_SNE}, {"lt", 2, O_SLT}, {"le", 2, O_SLE}, {"gt", 2, O_SGT}, {"ge", 2, O_SGE},
};

// Each level of parentheses or call arguments costs a dozen stack frames and
// each tree level one frame when evaluating and releasing, so both are
// bounded far below what a thread's stack holds.
constexpr int MAX_NESTING = 100;
constexpr int MAX_DEPTH = 1000;

// What one Compile works on, set afresh at its start, so nothing of an
// earlier expression carries over into the next.
struct PARSER {
    const char *Expression = "";  // the whole text, for messages
    const char *ExprPtr = "";     // read position, always at a meaningful character
    std::string Word;             // text of the current token
    TOKEN Token = T_UNDEF;
    OPERATOR Operator = O_UNDEF;
    int Nesting = 0;
    bool TooDeep = false;  // parsing was abandoned: nothing more is reported
};

PARSER P;

// ---- Tokenizer ----

bool is_name_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_name_char(char c)
{
    return is_name_start(c) || is_digit(c);
}

void skip_blanks()
{
    while (*P.ExprPtr == ' ' || *P.ExprPtr == '\t') P.ExprPtr++;
}

void skip_name_part()
{
    while (is_name_char(*P.ExprPtr)) P.ExprPtr++;
}

void skip_digits()
{
    while (is_digit(*P.ExprPtr)) P.ExprPtr++;
}

void parse_name()
{
    const char *start = P.ExprPtr;
    skip_name_part();
    if (P.ExprPtr[0] == ':' && P.ExprPtr[1] == ':' && is_name_start(P.ExprPtr[2])) {
        P.ExprPtr += 2;
        skip_name_part();
    }
    P.Word.assign(start, P.ExprPtr);
    P.Token = T_NAME;
    for (const PATTERN &word : Pattern2) {
        if (P.Word == word.pattern) {
            P.Token = T_OPERATOR;
            P.Operator = word.op;
        }
    }
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// No sign and no exponent: "-" is an operator, and "1e5" is 1 followed by a name.
// "0x27" is hexadecimal, an integer: "0x1.8" is 1 followed by ".8".
void parse_number()
{
    const char *start = P.ExprPtr;
    if (P.ExprPtr[0] == '0' && (P.ExprPtr[1] == 'x' || P.ExprPtr[1] == 'X') && is_hex_digit(P.ExprPtr[2])) {
        P.ExprPtr += 2;
        while (is_hex_digit(*P.ExprPtr)) P.ExprPtr++;
        P.Word.assign(start, P.ExprPtr);
        P.Token = T_NUMBER;
        return;
    }
    skip_digits();
    if (*P.ExprPtr == '.') {
        P.ExprPtr++;
        skip_digits();
    }
    P.Word.assign(start, P.ExprPtr);
    P.Token = T_NUMBER;
}

// No escapes, and a missing closing quote ends the string at the end of input.
void parse_string()
{
    const char *start = ++P.ExprPtr;
    while (*P.ExprPtr != '\0' && *P.ExprPtr != '\'') P.ExprPtr++;
    P.Word.assign(start, P.ExprPtr);
    if (*P.ExprPtr == '\'') P.ExprPtr++;
    P.Token = T_STRING;
}

bool parse_operator()
{
    for (int i = int(std::size(Pattern1)) - 1; i >= 0; i--) {
        const PATTERN &pattern = Pattern1[i];
        if (strncmp(P.ExprPtr, pattern.pattern, pattern.len) == 0) {
            P.Word = pattern.pattern;
            P.Token = T_OPERATOR;
            P.Operator = pattern.op;
            P.ExprPtr += pattern.len;
            return true;
        }
    }
    return false;
}

void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...)
{
    if (P.TooDeep) return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    message(0, "%s", text);
}

// Reads the next token. An unreadable character stops reading: the read
// position stays on it, every further token is T_UNDEF and each further read
// reports it again.
void Parse()
{
    P.Word.clear();
    P.Token = T_UNDEF;
    P.Operator = O_UNDEF;
    skip_blanks();
    char c = *P.ExprPtr;
    if (is_name_start(c)) {
        parse_name();
    } else if (is_digit(c) || (c == '.' && is_digit(P.ExprPtr[1]))) {
        parse_number();
    } else if (c == '\'') {
        parse_string();
    } else if (!parse_operator() && c != '\0') {
        report("Evaluator: parse error in <%s>: garbage <%s>", P.Expression, P.ExprPtr);
    }
    skip_blanks();
}

bool is_op(OPERATOR op)
{
    return P.Token == T_OPERATOR && P.Operator == op;
}

bool is_one_of(std::initializer_list<OPERATOR> ops)
{
    for (OPERATOR op : ops)
        if (is_op(op)) return true;
    return false;
}

// Abandons the expression: reading stops and Compile fails.
void too_deep()
{
    report("Evaluator: expression nested too deeply in <%s>", P.Expression);
    P.TooDeep = true;
    P.ExprPtr += strlen(P.ExprPtr);
    P.Word.clear();
    P.Token = T_UNDEF;
    P.Operator = O_UNDEF;
}

// ---- Nodes ----

NODE *new_node(TOKEN token, OPERATOR op)
{
    return new NODE{.Token = token, .Operator = op, .Result = NewResult()};
}

// A node of the current token.
NODE *current_node()
{
    return new_node(P.Token, P.Operator);
}

NODE *string_node(const char *text)
{
    NODE *node = new_node(T_STRING, O_UNDEF);
    SetResult(&node->Result, RESULT_STRING, text);
    return node;
}

// Stands in wherever a parse error leaves a hole.
NODE *filler()
{
    return string_node("");
}

void add_child(NODE *parent, NODE *child)
{
    parent->Child.push_back(child);
    if (child->Depth + 1 > parent->Depth) parent->Depth = child->Depth + 1;
    if (parent->Depth > MAX_DEPTH && !P.TooDeep) too_deep();
}

// ---- Grammar, loosest binding first ----

NODE *Level01();

// A left-associative level: next { op next }
NODE *parse_left(NODE *(*next)(), std::initializer_list<OPERATOR> ops)
{
    NODE *root = next();
    while (is_one_of(ops)) {
        NODE *node = current_node();
        add_child(node, root);
        Parse();
        add_child(node, next());
        root = node;
    }
    return root;
}

// args -> [ Level01 ] { ',' [ Level01 ] }      (an empty argument is a filler)
void parse_arguments(NODE *call)
{
    for (;;) {
        Parse();
        if (is_op(O_BRC)) return;
        if (is_op(O_COM)) {
            report("Evaluator: empty argument in <%s>", P.Expression);
            add_child(call, filler());
            continue;
        }
        add_child(call, Level01());
        if (is_op(O_COM)) continue;
        if (!is_op(O_BRC)) report("Evaluator: missing closing brace in <%s>", P.Expression);
        return;
    }
}

// call -> NAME '(' args ')'
NODE *parse_call()
{
    NODE *call = new_node(T_FUNCTION, O_UNDEF);
    call->Function = FindFunction(P.Word.c_str());
    if (!call->Function) {
        // Its arguments are still parsed, so the rest of the text lines up.
        report("Evaluator: unknown function '%s' in <%s>", P.Word.c_str(), P.Expression);
        call->Token = T_STRING;
        SetResult(&call->Result, RESULT_STRING, "");
    }
    Parse();
    parse_arguments(call);
    if (!call->Function) return call;
    int argc = FunctionArgc(call->Function);
    if (argc < 0 || int(call->Child.size()) == argc) return call;
    report("Evaluator: wrong number of arguments in <%s>", P.Expression);
    while (int(call->Child.size()) < argc) add_child(call, filler());
    return call;
}

// '(' Level01 ')'
NODE *parse_parenthesis()
{
    Parse();
    NODE *node = Level01();
    if (!is_op(O_BRC)) {
        report("Evaluator: unbalanced parentheses in <%s>", P.Expression);
        add_child(node, filler());
    }
    return node;
}

NODE *parse_variable()
{
    NODE *node = new_node(T_VARIABLE, O_UNDEF);
    node->Variable = GetVariable(P.Word.c_str());
    return node;
}

// strtod reads "0x27" as hexadecimal too.
NODE *parse_number_literal()
{
    NODE *node = new_node(T_NUMBER, O_UNDEF);
    double value = strtod(P.Word.c_str(), nullptr);
    SetResult(&node->Result, RESULT_NUMBER, &value);
    return node;
}

// Level12 -> '(' Level01 ')' | NUMBER | STRING | NAME '(' args ')' | NAME
NODE *Level12()
{
    NODE *node;
    if (is_op(O_BRO)) {
        node = parse_parenthesis();
    } else if (P.Token == T_NUMBER) {
        node = parse_number_literal();
    } else if (P.Token == T_STRING) {
        node = string_node(P.Word.c_str());
    } else if (P.Token == T_NAME && *P.ExprPtr == '(') {
        node = parse_call();
    } else if (P.Token == T_NAME) {
        node = parse_variable();
    } else {
        report("Evaluator: syntax error in <%s>: <%s>", P.Expression, P.Word.c_str());
        node = filler();
    }
    Parse();
    return node;
}

// Level11 -> [ '-' | '+' | '!' ] Level12
NODE *Level11()
{
    if (!is_one_of({O_SUB, O_ADD, O_NOT})) return Level12();
    OPERATOR op = P.Operator == O_SUB ? O_SGN : P.Operator;
    Parse();
    NODE *primary = Level12();
    if (op == O_ADD) return primary;
    NODE *node = new_node(T_OPERATOR, op);
    add_child(node, primary);
    return node;
}

// Level10 -> Level11 { '^' Level11 }
NODE *Level10()
{
    return parse_left(Level11, {O_POW});
}

// Level09 -> Level10 { ('*' | '/' | '%') Level10 }
NODE *Level09()
{
    return parse_left(Level10, {O_MUL, O_DIV, O_MOD});
}

// Level08 -> Level09 { ('+' | '-' | '.') Level09 }
NODE *Level08()
{
    return parse_left(Level09, {O_ADD, O_SUB, O_CAT});
}

// Level07 -> Level08 { ('<' | '<=' | '>' | '>=' | 'lt' | 'le' | 'gt' | 'ge') Level08 }
NODE *Level07()
{
    return parse_left(Level08, {O_NLT, O_NLE, O_NGT, O_NGE, O_SLT, O_SLE, O_SGT, O_SGE});
}

// Level06 -> Level07 { ('==' | '!=' | 'eq' | 'ne') Level07 }
NODE *Level06()
{
    return parse_left(Level07, {O_NEQ, O_NNE, O_SEQ, O_SNE});
}

// Level05 -> Level06 { '&' Level06 }
NODE *Level05()
{
    return parse_left(Level06, {O_AND});
}

// Level04 -> Level05 { '|' Level05 }
NODE *Level04()
{
    return parse_left(Level05, {O_OR});
}

// Level03 -> Level04 [ '?' Level04 ':' Level04 ]
NODE *Level03()
{
    NODE *condition = Level04();
    if (!is_op(O_CND)) return condition;
    NODE *node = current_node();
    add_child(node, condition);
    Parse();
    add_child(node, Level04());
    if (is_op(O_COL)) {
        Parse();
        add_child(node, Level04());
    } else {
        report("Evaluator: syntax error in <%s>: expecting ':' got '%s'", P.Expression, P.Word.c_str());
        add_child(node, filler());
    }
    return node;
}

// Level02 -> NAME '=' Level03 | Level03
NODE *Level02()
{
    if (P.Token != T_NAME || P.ExprPtr[0] != '=' || P.ExprPtr[1] == '=') return Level03();
    VARIABLE *variable = GetVariable(P.Word.c_str());
    Parse();
    NODE *node = current_node();
    node->Variable = variable;
    Parse();
    add_child(node, Level03());
    return node;
}

// Level01 -> Level02 { ';' Level02 }
NODE *Level01()
{
    if (P.Nesting >= MAX_NESTING) {
        too_deep();
        return filler();
    }
    P.Nesting++;
    NODE *node = parse_left(Level02, {O_LST});
    P.Nesting--;
    return node;
}

void start(const char *expression)
{
    P = PARSER{.Expression = expression,
               .ExprPtr = expression,
               .Word = {},
               .Token = T_UNDEF,
               .Operator = O_UNDEF,
               .Nesting = 0,
               .TooDeep = false};
}

}  // namespace

int Compile(const char *expression, void **tree)
{
    *tree = nullptr;
    start(expression ? expression : "");
    Parse();
    if (P.Word.empty()) return -1;
    NODE *root = Level01();
    // A token is left over (an empty string literal is one too, with no text).
    bool leftover = P.Token != T_UNDEF;
    if (leftover) report("Evaluator: syntax error in <%s>: garbage <%s>", P.Expression, P.Word.c_str());
    bool failed = P.TooDeep || leftover;
    P.Word.clear();
    if (failed) {
        DelTree(root);
        return -1;
    }
    *tree = root;
    return 0;
}

void DelTree(void *tree)
{
    NODE *node = static_cast<NODE *>(tree);
    if (!node) return;
    for (NODE *child : node->Child) DelTree(child);
    FreeResult(node->Result);
    delete node;
}
