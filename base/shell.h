// The interactive expression shell of -i and -ii: reads expressions from
// standard input, prints their values. The program entry runs it.
#pragma once
#include <cstdio>

// Until end of input; 0.
int interactive_mode(FILE *in, FILE *out);
