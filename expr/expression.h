// Compile an expression text into a tree once, evaluate it many times.
#pragma once
#include "expr/result.h"

// 0 with *tree set, or -1 with *tree null.
int Compile(const char *expression, void **tree);
// Fills result (emptied first); a null tree gives the empty string. 0 or -1.
int Eval(void *tree, RESULT *result);
void DelTree(void *tree);
