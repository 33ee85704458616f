// The include layers of src/: every file includes only files of its own layer or of layers
// below it, stand-ins of the same layer do not include each other, nothing forms a loop, and
// the core includes no host library. Checked on the real tree and shown to fail on small
// trees that break each rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// Bottom up. A file belongs to the layer of the longest prefix that matches its path under
// src/. Layers of equal rank are peers: a file may include a peer's file only when both
// belong to the same group.
struct Layer {
    int rank;
    const char* group;
    const char* prefix;
};

constexpr Layer layers[] = {
    {0, "seam", "platform/machine.h"},
    {1, "state", "state/"},
    {2, "numbers", "numbers/"},
    {3, "display", "display/"},
    {4, "drawing", "drawing/"},
    {5, "scenes", "scenes/"},
    {6, "music", "music/"},
    {7, "run_intro", "driver/"},
    {8, "pc", "platform/pc/"},
    {8, "dos", "platform/dos/"},
    {8, "pc", "platform/files/"},
    {9, "study", "platform/study/"},
    {10, "outputs", "platform/outputs/"},
    {10, "player", "platform/player/"},
    {11, "overlay", "platform/overlay/"},
    {12, "headless", "platform/headless/"},
    {12, "audio", "platform/audio/"},
    {12, "web", "platform/web/"},
    {13, "window", "platform/window/"},
    {13, "export", "platform/export/"},
    {14, "app", "app/"},
};
constexpr int top_of_core = 7;

const Layer* layer_of(const std::string& relative) {
    const Layer* best = nullptr;
    for (const Layer& layer : layers) {
        const std::string prefix = layer.prefix;
        if (relative.compare(0, prefix.size(), prefix) == 0 &&
            (best == nullptr || prefix.size() > std::string(best->prefix).size())) {
            best = &layer;
        }
    }
    return best;
}

bool is_source(const fs::path& path) {
    return path.extension() == ".h" || path.extension() == ".cpp";
}

// What an #include line names, with its opening delimiter ('"' or '<'); nothing for any
// other line. Written by hand: GCC 12 warns falsely inside std::regex at -O2.
struct Included {
    char delimiter;
    std::string path;
};
std::optional<Included> included_by(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<'))
        return std::nullopt;
    const char close = line[i] == '"' ? '"' : '>';
    const std::size_t end = line.find(close, i + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return Included{line[i], line.substr(i + 1, end - i - 1)};
}

bool is_host_library(const std::string& path) {
    for (const char* library : {"SDL", "fluidsynth", "zlib", "zconf", "png", "pngconf"}) {
        if (path.rfind(library, 0) == 0)
            return true;
    }
    return false;
}

// Every rule broken under `src`, one line each; empty when the tree is sound.
std::vector<std::string> layer_faults(const fs::path& src) {
    std::vector<std::string> faults;
    std::map<std::string, std::vector<std::string>> includes;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !is_source(entry.path()))
            continue;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        const Layer* own = layer_of(file);
        if (own == nullptr) {
            faults.push_back(file + ": belongs to no layer");
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        auto& edges = includes[file];
        while (std::getline(in, line)) {
            const std::optional<Included> included = included_by(line);
            if (!included)
                continue;
            if (own->rank <= top_of_core && is_host_library(included->path)) {
                faults.push_back(file + ": the core includes a host library: " + line);
            }
            if (included->delimiter != '"')
                continue;
            const std::string target = included->path;
            if (!fs::exists(src / target))
                continue;  // a generated or a test's header
            edges.push_back(target);
            const Layer* other = layer_of(target);
            if (other == nullptr)
                continue;  // reported as the file's own fault
            if (other->rank > own->rank) {
                faults.push_back(file + ": includes " + target + " of a higher layer (" +
                                 other->group + " above " + own->group + ")");
            } else if (other->rank == own->rank && std::string(other->group) != own->group) {
                faults.push_back(file + ": includes " + target + " of its peer " + other->group);
            }
        }
    }
    // Loops: a depth-first walk that meets a file still on its path.
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::set<std::string> reported;
    auto walk = [&](auto& self, const std::string& file) -> void {
        state[file] = 1;
        path.push_back(file);
        for (const std::string& next : includes[file]) {
            if (state[next] == 1) {
                const auto from = std::find(path.begin(), path.end(), next);
                std::string loop;
                for (auto it = from; it != path.end(); ++it)
                    loop += *it + " -> ";
                if (reported.insert(next).second)
                    faults.push_back("include loop: " + loop + next);
            } else if (state[next] == 0) {
                self(self, next);
            }
        }
        path.pop_back();
        state[file] = 2;
    };
    for (const auto& [file, edges] : includes) {
        if (state[file] == 0)
            walk(walk, file);
    }
    return faults;
}

TEST(Layers, TheSourceTreeKeepsItsLayers) {
    const std::vector<std::string> faults = layer_faults(fs::path(LUMINAX_SOURCE_DIR) / "src");
    std::string text;
    for (const std::string& fault : faults)
        text += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << text;
}

// Every front end runs the intro on the one emulated PC: no other class in src/ stands in for
// the machine (the tests' and benchmarks' scripted fakes live outside it).
TEST(Layers, OneClassImplementsTheMachine) {
    const fs::path src = fs::path(LUMINAX_SOURCE_DIR) / "src";
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !is_source(entry.path()))
            continue;
        // The DOS program's machine is the real PC's own services, not an emulation of them.
        if (fs::relative(entry.path(), src).generic_string().rfind("platform/dos/", 0) == 0)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.find("public Machine") != std::string::npos)
                found.push_back(fs::relative(entry.path(), src).generic_string() + ": " + line);
        }
    }
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0].rfind("platform/pc/emulated_pc.h: class EmulatedPc", 0), 0u) << found[0];
}

// Each file opens with a line or two saying what it is for.
TEST(Layers, EveryFileSaysWhatItIsFor) {
    const fs::path src = fs::path(LUMINAX_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !is_source(entry.path()))
            continue;
        std::ifstream in(entry.path());
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first.rfind("// ", 0), 0u) << fs::relative(entry.path(), src).generic_string();
    }
}

TEST(Layers, EachBrokenRuleIsFound) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* expected;  // a part of the one fault
    };
    const Case cases[] = {
        {"a scene includes the sequence above it",
         {{"driver/driver.h", ""}, {"scenes/blob_scene.cpp", "#include \"driver/driver.h\"\n"}},
         "scenes/blob_scene.cpp: includes driver/driver.h of a higher layer"},
        {"the platform reaches up into the application",
         {{"app/options.h", ""}, {"platform/window/view.h", "  #  include \"app/options.h\"\n"}},
         "platform/window/view.h: includes app/options.h of a higher layer"},
        {"one stand-in includes another",
         {{"platform/audio/player.h", ""},
          {"platform/headless/run.cpp", "#include \"platform/audio/player.h\"\n"}},
         "includes platform/audio/player.h of its peer audio"},
        {"two files of one layer include each other",
         {{"scenes/a.h", "#include \"scenes/b.h\"\n"}, {"scenes/b.h", "#include \"scenes/a.h\"\n"}},
         "include loop: scenes/a.h -> scenes/b.h -> scenes/a.h"},
        {"the core includes SDL",
         {{"display/display.cpp", "#include <SDL.h>\n"}},
         "display/display.cpp: the core includes a host library"},
        {"a folder of no layer", {{"extras/x.cpp", ""}}, "extras/x.cpp: belongs to no layer"},
    };
    for (const Case& c : cases) {
        testing::TempFolder tree;
        for (const auto& [name, content] : c.files)
            tree.file(name, content);
        const std::vector<std::string> faults = layer_faults(tree.path());
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults[0].find(c.expected), std::string::npos) << c.what << ": " << faults[0];
    }
}

TEST(Layers, IncludesDownwardAndWithinALayerAreSound) {
    testing::TempFolder tree;
    tree.file("platform/machine.h");
    tree.file("state/intro_state.h", "#include \"platform/machine.h\"\n");
    tree.file("scenes/a.h", "#include \"state/intro_state.h\"\n");
    tree.file("scenes/a.cpp", "#include \"scenes/a.h\"\n#include <vector>\n");
    tree.file("app/main.cpp",
              "#include \"scenes/a.h\"\n#include \"generated.h\"\n#include <SDL.h>\n");
    EXPECT_TRUE(layer_faults(tree.path()).empty());
}

}  // namespace
}  // namespace luminax
