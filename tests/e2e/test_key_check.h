// The configuration check on one bad key of a display section, for the
// drivers' tables of such cases: the file, the line and what is expected.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct KEY_CHECK {
    const char *name;
    const char *keys;     // from line 4 of the file on
    int line;             // where the message places it
    const char *message;  // the start of the error line after the place; @ stands for the file
};

void PrintTo(const KEY_CHECK &c, std::ostream *os);
std::string key_check_name(const ::testing::TestParamInfo<KEY_CHECK> &info);

// Checks a file whose display section (named section, of the driver) holds
// the case's keys and shows one text widget: the check fails and names the
// key at its line.
void expect_check_names_the_key(const std::string &section, const std::string &driver, const KEY_CHECK &c);
