// Test fixture of the data-source plugins: evaluates expression texts,
// captures messages, writes files into a private directory and empties the
// configuration and function tables afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/cfg.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "support/capture.h"

inline std::string fixture(const std::string &name)
{
    return std::string(VITRELUNE_FIXTURES) + "/plugins/" + name;
}

// The value of an expression text: its text form ("<null>" without one)
// and its number.
struct Value {
    int type;
    double number;
    std::string text;
};

inline Value eval(const std::string &expression)
{
    void *tree = nullptr;
    EXPECT_EQ(Compile(expression.c_str(), &tree), 0) << expression;
    RESULT result{};
    EXPECT_EQ(Eval(tree, &result), 0) << expression;
    Value value{.type = result.type, .number = result.number, .text = {}};
    const char *text = R2S(&result);
    value.text = text ? text : "<null>";
    DelResult(&result);
    DelTree(tree);
    return value;
}

inline std::string text(const std::string &expression)
{
    return eval(expression).text;
}

inline double number(const std::string &expression)
{
    return eval(expression).number;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PluginTest : public ::testing::Test {
protected:
    PluginTest()
    {
        char tmpl[] = "/tmp/vitrelune-plugins-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
    }
    ~PluginTest() override
    {
        cfg_exit();
        DeleteFunctions();
        DeleteVariables();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Writes text to name in the private directory; returns the full path.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    // Reads text as the configuration file (mode 0600, private directory).
    int configure(const std::string &text)
    {
        std::string file = write("test.conf", text);
        chmod(file.c_str(), 0600);
        return cfg_init(file.c_str());
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto &line : capture.lines()) texts.push_back(line.text);
        return texts;
    }

    // The error lines (level 0) only.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> texts;
        for (const auto &line : capture.lines())
            if (line.level == 0) texts.push_back(line.text);
        return texts;
    }

    MessageCapture capture;
    std::string dir;
};

using Messages = std::vector<std::string>;
