// The private tree of a compiled expression: built by the parser, walked by
// the evaluator, handed to everyone else as an opaque pointer.
#pragma once
#include "expr/result.h"
#include "expr/symbols.h"

#include <vector>

enum TOKEN {
    T_UNDEF = 0,  // end of input or nothing
    T_NAME,
    T_NUMBER,
    T_STRING,
    T_OPERATOR,
    T_VARIABLE,
    T_FUNCTION,
};

enum OPERATOR {
    O_UNDEF = 0,
    O_LST,  // ;
    O_SET,  // =
    O_CND,  // ?
    O_COL,  // :
    O_OR,   // |
    O_AND,  // &
    O_NEQ,  // ==
    O_NNE,  // !=
    O_NLT,  // <
    O_NLE,  // <=
    O_NGT,  // >
    O_NGE,  // >=
    O_SEQ,  // eq
    O_SNE,  // ne
    O_SLT,  // lt
    O_SLE,  // le
    O_SGT,  // gt
    O_SGE,  // ge
    O_ADD,  // +
    O_SUB,  // -
    O_SGN,  // unary -, made by the parser from O_SUB
    O_CAT,  // .
    O_MUL,  // *
    O_DIV,  // /
    O_MOD,  // %
    O_POW,  // ^
    O_NOT,  // !
    O_BRO,  // (
    O_COM,  // ,
    O_BRC,  // )
};

struct NODE {
    TOKEN Token = T_UNDEF;
    OPERATOR Operator = O_UNDEF;
    RESULT *Result = nullptr;      // owned: this node's value, reused on every evaluation
    VARIABLE *Variable = nullptr;  // variable references and assignments
    FUNCTION *Function = nullptr;  // calls
    std::vector<NODE *> Child{};   // owned, in source order
    int Depth = 0;                 // height of the subtree below this node
};
