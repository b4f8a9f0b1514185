#include "expr/expression.h"
#include "expr/node.h"

#include "base/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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
    // Where messages point: the current and the previous token, and the
    // opening quote of a string that runs to the end of the text.
    const char *TokenStart = "";
    const char *PreviousStart = "";
    std::string PreviousWord;
    TOKEN PreviousToken = T_UNDEF;
    const char *OpenQuote = nullptr;
    bool UnclosedReported = false;  // a missing ")" is said once per text
};

PARSER P;

// A variable read where nothing may ever set it, with the message place of
// the moment (the key being compiled); kept while the check notes them.
struct READ_NOTE {
    VARIABLE *variable;
    std::string key, where, expression;
};
bool Noting = false;
std::vector<READ_NOTE> Notes;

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
    const char *quote = P.ExprPtr;
    const char *start = ++P.ExprPtr;
    while (*P.ExprPtr != '\0' && *P.ExprPtr != '\'') P.ExprPtr++;
    P.Word.assign(start, P.ExprPtr);
    if (*P.ExprPtr == '\'')
        P.ExprPtr++;
    else
        P.OpenQuote = quote;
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

// Columns count from 1, as an editor shows them.
int column(const char *at)
{
    return int(at - P.Expression) + 1;
}

// Reads the next token. An unreadable character stops reading: the read
// position stays on it, every further token is T_UNDEF and each further read
// reports it again.
void Parse()
{
    P.PreviousStart = P.TokenStart;
    P.PreviousWord = P.Word;
    P.PreviousToken = P.Token;
    P.Word.clear();
    P.Token = T_UNDEF;
    P.Operator = O_UNDEF;
    skip_blanks();
    P.TokenStart = P.ExprPtr;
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

// A "(" whose ")" never came. A quote that is never closed takes the rest of
// the text into its string, ")" included: that is then the mistake to name.
void report_unclosed(const char *what, const char *expected)
{
    if (P.UnclosedReported) return;
    P.UnclosedReported = true;
    if (P.OpenQuote)
        report("Evaluator: %s in <%s>: the quote at column %d is never closed", what, P.Expression,
               column(P.OpenQuote));
    else if (P.Word.empty())
        report("Evaluator: %s in <%s>: %s expected at the end", what, P.Expression, expected);
    else
        report("Evaluator: %s in <%s>: %s expected at column %d, before '%s'", what, P.Expression, expected,
               column(P.TokenStart), P.Word.c_str());
}

// An operand is missing: after an operator at the end of the text ("1 +"),
// or an operator stands where an operand belongs ("*2").
void report_no_operand()
{
    if (P.Word.empty() && P.PreviousToken == T_OPERATOR)
        report("Evaluator: syntax error in <%s>: <>: nothing follows '%s' at column %d", P.Expression,
               P.PreviousWord.c_str(), column(P.PreviousStart));
    else if (P.Word.empty())
        report("Evaluator: syntax error in <%s>: <>", P.Expression);
    else
        report("Evaluator: syntax error in <%s>: <%s>: '%s' at column %d stands where an operand belongs", P.Expression,
               P.Word.c_str(), P.Word.c_str(), column(P.TokenStart));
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
        if (!is_op(O_BRC)) report_unclosed("missing closing brace", "',' or ')'");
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
        report_unclosed("unbalanced parentheses", "')'");
        add_child(node, filler());
    }
    return node;
}

NODE *parse_variable()
{
    NODE *node = new_node(T_VARIABLE, O_UNDEF);
    node->Variable = GetVariable(P.Word.c_str());
    if (Noting && node->Variable && !node->Variable->set) {
        const char *key = message_place_key(), *where = message_place_where();
        Notes.push_back(READ_NOTE{.variable = node->Variable,
                                  .key = key ? key : "",
                                  .where = where ? where : "",
                                  .expression = P.Expression});
    }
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
        report_no_operand();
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
    if (variable) variable->set = true;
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
               .TooDeep = false,
               .TokenStart = expression,
               .PreviousStart = expression,
               .PreviousWord = {},
               .PreviousToken = T_UNDEF,
               .OpenQuote = nullptr,
               .UnclosedReported = false};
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

void expr_note_reads(bool on)
{
    Noting = on;
    if (!on) Notes.clear();
}

int expr_report_unset(void)
{
    const char *outer_key = message_place_key(), *outer_where = message_place_where();
    int reported = 0;
    for (size_t i = 0; i < Notes.size(); i++) {
        const READ_NOTE &n = Notes[i];
        bool again = false;
        for (size_t j = 0; j < i && !again; j++) again = Notes[j].variable == n.variable && Notes[j].key == n.key;
        // A key with an error of its own has been told about already.
        if (again || n.variable->set || (!n.key.empty() && message_error_in(n.key.c_str()))) continue;
        message_set_place(n.key.empty() ? nullptr : n.key.c_str(), n.where.c_str());
        message(0,
                "Evaluator: unknown variable '%s' in <%s>: nothing sets it; a text is written in quotes, such as '%s'",
                n.variable->name, n.expression.c_str(), n.variable->name);
        reported++;
    }
    message_set_place(outer_key, outer_where);
    expr_note_reads(false);
    return reported;
}

void DelTree(void *tree)
{
    NODE *node = static_cast<NODE *>(tree);
    if (!node) return;
    for (NODE *child : node->Child) DelTree(child);
    FreeResult(node->Result);
    delete node;
}
