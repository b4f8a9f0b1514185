// Expression values: a RESULT holds a number, a string, or both forms of the
// same value, with conversions cached through its type mask. Used by the
// evaluator and by every expression function.
#pragma once

enum { RESULT_NUMBER = 1, RESULT_STRING = 2 };

struct RESULT {
    int type;       // mask of RESULT_NUMBER / RESULT_STRING; 0 = empty
    int size;       // bytes allocated for string; 0 without a buffer
    double number;
    char *string;   // owned; grows in 16-byte steps and is reused
};

// value points to a double for RESULT_NUMBER, to a NUL-terminated text for
// RESULT_STRING. Allocates *result when it is null. Returns it, or null.
RESULT *SetResult(RESULT **result, int type, const void *value);
RESULT *CopyResult(RESULT **result, RESULT *value);
void DelResult(RESULT *result);
double R2N(RESULT *result);
char *R2S(RESULT *result);   // owned by the RESULT

RESULT *NewResult(void);
void FreeResult(RESULT *result);
