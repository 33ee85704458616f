// The README shows the options exactly as the program's --help prints them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "run_program.h"

namespace {

// Runs the program with --help and compares its output with the fenced block under the README's
// Options heading, so a change to either one alone fails the test.
std::string help_text() {
    const luminax::testing::Finished help = luminax::testing::run_luminax({"--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    return help.out;
}

TEST(Readme, OptionsAreTheHelpText) {
    std::ifstream in(LUMINAX_SOURCE_DIR "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t section = readme.find("\n## Options\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = readme.find("```\n", section);
    ASSERT_NE(open, std::string::npos);
    // The search starts after the opening fence's four characters, and the match includes the
    // newline before the closing fence, so the block ends without one.
    const std::size_t close = readme.find("\n```\n", open + 4);
    ASSERT_NE(close, std::string::npos);
    const std::string block = readme.substr(open + 4, close - open - 4);
    std::string help = help_text();
    // The help's trailing newlines go for that reason; other differences in spacing still count.
    while (!help.empty() && help.back() == '\n')
        help.pop_back();
    EXPECT_EQ(block, help) << "update the Options section of README.md from luminax --help";
}

}  // namespace
