// The Windows DLL's exports come from PELAXx64.def, which the build cannot
// make from the operation list; this check keeps the two the same.
#include "device/operations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> exports_of(const std::string& path) {
    std::ifstream def(path);
    std::vector<std::string> names;
    bool in_exports = false;
    for (std::string line; std::getline(def, line);) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == ';') continue;
        if (word == "EXPORTS") {
            in_exports = true;
        } else if (in_exports) {
            names.push_back(word);
        }
    }
    return names;
}

TEST(OperationList, TheDefFileExportsExactlyTheTwelveInOrder) {
    const std::vector<std::string> exported = exports_of(PELAX_DEF_FILE);
    const std::vector<std::string> listed(std::begin(pelax::kOperationNames), std::end(pelax::kOperationNames));
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(exported, listed) << PELAX_DEF_FILE;
}

}  // namespace
