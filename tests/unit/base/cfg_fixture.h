// Test fixture for the configuration store: writes configuration text into
// a private temporary directory, reads it, and releases the store afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "base/cfg.h"
#include "core_test_util.h"
#include "support/capture.h"

class CfgTest : public ::testing::Test {
protected:
    void TearDown() override { cfg_exit(); }

    // Writes text as the file, owned by us with mode 0600.
    void write(const std::string &text, mode_t mode = 0600) const
    {
        std::ofstream(file, std::ios::binary) << text;
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }
    int load(const std::string &text)
    {
        write(text);
        return cfg_init(file.c_str());
    }
    // The error line the reader logs for this file.
    std::string error(int line, const std::string &text) const
    {
        return "error in config file '" + file + "' line " + std::to_string(line) + ": " + text;
    }
    static std::string raw(const char *section, const char *key)
    {
        const char *v = cfg_get_raw(section, key, nullptr);
        return v ? v : "<absent>";
    }
    static std::string list(const char *section)
    {
        char *l = cfg_list(section);
        std::string s = l;
        free(l);
        return s;
    }

    TempDir temp;
    const std::string &dir = temp.dir;
    std::string file = temp.path("test.conf");
    MessageCapture log;
};
