// Test fixture of the expression language: compiles and evaluates texts,
// captures every message, writes a private configuration file on demand,
// and empties the configuration, function and variable tables afterwards.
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

// What one compile-and-evaluate of a text gave.
struct Outcome {
    int compiled;   // Compile's result
    int evaluated;  // Eval's result (0 when nothing compiled)
    int type;
    double number;
    std::string text;  // R2S of the value, "<null>" when it has none
};

class ExprTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        cfg_exit();
        DeleteFunctions();
        DeleteVariables();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    static Outcome run(const char *expression)
    {
        Outcome outcome{};
        void *tree = nullptr;
        outcome.compiled = Compile(expression, &tree);
        RESULT result{};
        outcome.evaluated = Eval(tree, &result);
        outcome.type = result.type;
        outcome.number = result.number;
        const char *text = R2S(&result);
        outcome.text = text ? text : "<null>";
        DelResult(&result);
        DelTree(tree);
        return outcome;
    }
    static std::string text(const char *expression) { return run(expression).text; }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto &line : capture.lines()) texts.push_back(line.text);
        return texts;
    }

    // Reads text as the configuration file (mode 0600 in a private directory).
    int configure(const std::string &text)
    {
        char tmpl[] = "/tmp/vitrelune-expr-XXXXXX";
        if (!mkdtemp(tmpl)) return -1;
        dir = tmpl;
        file = dir + "/test.conf";
        std::ofstream(file) << text;
        chmod(file.c_str(), 0600);
        return cfg_init(file.c_str());
    }

    MessageCapture capture;
    std::string dir;
    std::string file;
};

using Messages = std::vector<std::string>;
