// The check that holds every include of the tool, the simulator and the companions against the
// layer table (layers.cmake), which also gives each target of the build its include folders: an
// include against the table fails here also where this build does not compile it (another
// machine's driver, a header no target includes, a file that no part holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One part of the tree: the files it holds (a folder, "link/", or single files, "cli/state.h")
// and the parts whose files it may include. A file belongs to the part that names it most
// closely: a file named alone before its folder. Within its own part a file includes freely.
struct Part {
    std::string_view name;
    std::vector<std::string_view> holds;
    std::vector<std::string_view> may_use;
};

// The table of layers.cmake, which the build holds every target of the tool to (LAYERS, bottom
// up), and the folders of the tree that hold no part of the tool, none of whose includes is
// checked (UNCHECKED_FOLDERS).
#include "layer_table.inc"

bool holds(std::string_view place, std::string_view file) {
    if (place.ends_with('/')) return file.starts_with(place);
    return file == place;
}

// The part that holds file, or null.
const Part* part_of(std::string_view file) {
    const Part* found = nullptr;
    bool alone = false;
    for (const Part& part : LAYERS) {
        for (std::string_view place : part.holds) {
            if (!holds(place, file)) continue;
            const bool by_name = !place.ends_with('/');
            if (found == nullptr || (by_name && !alone)) {
                found = &part;
                alone = by_name;
            }
        }
    }
    return found;
}

// Empty when file (a path from the top of the tree) may include included (as the include
// names it); else why not.
std::string judge(std::string_view file, std::string_view included) {
    const Part* from = part_of(file);
    if (from == nullptr) return std::string(file) + ": no part of the layer table holds it";
    const Part* to = part_of(included);
    if (to == nullptr)
        return std::string(file) + ": " + std::string(included) +
               ": no part of the layer table holds it";
    if (to == from) return {};
    if (std::find(from->may_use.begin(), from->may_use.end(), to->name) != from->may_use.end())
        return {};
    return std::string(file) + " (" + std::string(from->name) + ") includes " +
           std::string(included) + " (" + std::string(to->name) +
           "), which the layer table does not let it use";
}

// Every file of the tree's checked folders, as paths from its top, sorted.
std::vector<std::string> checked_files(const std::filesystem::path& top) {
    std::vector<std::string> files;
    for (const auto& folder : std::filesystem::directory_iterator(top)) {
        const std::string name = folder.path().filename().string();
        if (!folder.is_directory() || name.starts_with('.') || name.starts_with("build") ||
            std::find(std::begin(UNCHECKED_FOLDERS), std::end(UNCHECKED_FOLDERS), name) !=
                std::end(UNCHECKED_FOLDERS))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
                files.push_back(std::filesystem::relative(entry.path(), top).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The name that a line's quoted include gives, or empty. Read by hand: g++ 12 under the
// sanitizers warns falsely inside <regex>.
std::string quoted_include(std::string_view line) {
    const auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with('#')) return {};
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with("include")) return {};
    line.remove_prefix(std::string_view("include").size());
    skip_blanks();
    if (!line.starts_with('"')) return {};
    line.remove_prefix(1);
    const std::size_t end = line.find('"');
    if (end == std::string_view::npos) return {};
    return std::string(line.substr(0, end));
}

// The files that the quoted includes of a source name.
std::vector<std::string> includes_of(const std::filesystem::path& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::string name = quoted_include(line);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

TEST(Layers, TheTableRefusesWhatGoesAgainstIt) {
    struct Case {
        const char* file;
        const char* included;
        bool allowed;
    };
    const Case CASES[] = {
        {"commands/read.cpp", "cli/base.h", true},
        {"commands/read.cpp", "platform/platform.h", true},
        {"commands/read.cpp", "cli/cli.h", false},  // the entry, above the commands
        {"commands/read.cpp", "link/link.h", false},
        {"commands/read.cpp", "platform/port_wiring.h", false},
        {"device/device.cpp", "link/link.h", true},
        {"device/device.cpp", "hex/hex.h", false},
        {"link/link.cpp", "device/device.h", false},
        {"link/link.cpp", "cli/base.h", false},
        {"hex/hex.cpp", "platform/platform.h", false},
        {"cli/state.cpp", "cli/base.h", false},
        {"cli/texts.cpp", "platform/platform.h", false},
        {"cli/prompt.cpp", "cli/state.h", true},
        {"cli/prompt.cpp", "commands/commands.h", false},
        {"cli/dispatch.cpp", "commands/commands.h", true},
        {"platform/hw_port.cpp", "platform/hw_port.h", true},
        {"platform/hw_port.cpp", "sim/sim.h", false},
        {"platform/console.cpp", "cli/state.h", false},
        {"sim/image.cpp", "sim/paths.h", true},
        {"sim/image.cpp", "platform/platform.h", false},
        {"sim/front_end.cpp", "cli/cli.h", false},
        {"sim/device_model.h", "wire/wire.h", false},  // the independent side keeps its own
        {"platform/hw_gpio.cpp", "wire/wire.h", true},
        {"platform/drivers/ppdev.cpp", "platform/hw_port.h", true},  // a driver is platform
        {"platform/drivers/ppdev.cpp", "util/number.h", true},
        {"platform/drivers/ppdev.cpp", "cli/state.h", false},
        {"companion/lptprog-image.cpp", "wire/wire.h", true},
        {"wire/wire.h", "cli/state.h", false},
        {"sim/options.cpp", "util/number.h", true},
        {"platform/hw_choice.cpp", "util/number.h", true},
        {"util/number.h", "platform/platform.h", false},
        {"link/link.cpp", "util/number.h", false},
        {"sim/front_end.cpp", "util/descriptors.h", true},
        {"platform/console.cpp", "util/descriptors.h", true},
        {"sim/sim_port.cpp", "platform/platform.h", true},
        {"sim/main.cpp", "cli/cli.h", true},
        {"sim/main.cpp", "commands/commands.h", false},
        {"companion/lptprog-pins.cpp", "cli/state.h", true},
        {"companion/lptprog-pins.cpp", "platform/port_wiring.h", true},
        {"companion/lptprog-pins.cpp", "cli/base.h", false},
        {"companion/lptprog-pins.cpp", "platform/hw_port.h", false},
        {"companion/lptprog-image.cpp", "sim/sim.h", false},
        {"elsewhere/new.cpp", "cli/state.h", false},  // a folder the table does not know
        {"device/device.cpp", "elsewhere/new.h", false},
        {"device/device.cpp", "device.h", false},  // an include names its folder
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.included);
        EXPECT_EQ(judge(c.file, c.included).empty(), c.allowed) << judge(c.file, c.included);
    }
}

TEST(Layers, QuotedIncludesAreReadWhereverThePreprocessorTakesThem) {
    struct Case {
        const char* line;
        const char* included;
    };
    const Case CASES[] = {
        {"#include \"link/link.h\"", "link/link.h"},
        {"  #  include\t\"cli/state.h\"  // the error state", "cli/state.h"},
        {"#include <cstdint>", ""},
        {"// #include \"sim/sim.h\"", ""},
        {"#define INCLUDE \"x/y.h\"", ""},
        {"#include \"unclosed/name.h", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(quoted_include(c.line), c.included);
    }
}

TEST(Layers, EveryIncludeOfTheToolFollowsTheTable) {
    const std::filesystem::path top = SOURCE_DIR;
    const std::vector<std::string> files = checked_files(top);
    std::vector<std::string> breaches;
    std::vector<const Part*> used;
    unsigned includes = 0;
    for (const std::string& file : files) {
        used.push_back(part_of(file));
        for (const std::string& included : includes_of(top / file)) {
            ++includes;
            if (std::string why = judge(file, included); !why.empty()) breaches.push_back(why);
        }
    }
    EXPECT_EQ(breaches, std::vector<std::string>{});
    // The check saw the tree, and the table names no part that holds nothing, nor uses one
    // that is not there.
    EXPECT_GT(includes, 100u);
    for (const Part& part : LAYERS) {
        SCOPED_TRACE(part.name);
        EXPECT_NE(std::find(used.begin(), used.end(), &part), used.end()) << "holds no file";
        for (std::string_view name : part.may_use) {
            EXPECT_TRUE(std::any_of(LAYERS.begin(), LAYERS.end(),
                                    [&](const Part& p) { return p.name == name; }))
                << name << " is no part";
        }
    }
}

}  // namespace
