// The README shows the options exactly as the program's --help prints them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string help_text() {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("'" LUMINAX_BINARY "' --help", "r"), pclose);
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        text.append(buffer.data(), n);
    }
    return text;
}

TEST(Readme, OptionsAreTheHelpText) {
    std::ifstream in(LUMINAX_SOURCE_DIR "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t section = readme.find("\n## Options\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = readme.find("```\n", section);
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = readme.find("\n```\n", open + 4);
    ASSERT_NE(close, std::string::npos);
    const std::string block = readme.substr(open + 4, close - open - 4);
    std::string help = help_text();
    while (!help.empty() && help.back() == '\n')
        help.pop_back();
    EXPECT_EQ(block, help) << "update the Options section of README.md from luminax --help";
}

}  // namespace
