// Compile an expression text into a tree once, evaluate it many times.
#pragma once
#include "expr/result.h"

// 0 with *tree set, or -1 with *tree null.
int Compile(const char *expression, void **tree);
// Fills result (emptied first); a null tree gives the empty string. 0 or -1.
int Eval(void *tree, RESULT *result);
void DelTree(void *tree);

// The check's notes of variables that are read and set nowhere. While on,
// each variable an expression reads before anything set it is noted with
// the message place of the moment (the key being compiled); a Variables
// entry, an assignment in any expression or a plugin may still set it.
void expr_note_reads(bool on);
// Reports each noted variable that nothing has set since, at its place, and
// ends the noting. The number reported.
int expr_report_unset(void);
