// The table of roles: each entry found by its own role, and the names the
// options give a role are the ones the table holds.
#include "traffic_check/role_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace traffic_check {
namespace {

TEST(RoleTable, EachRoleFindsItsOwnEntryWithNamesOfItsOwn) {
    std::set<std::string> names;
    std::set<std::string> short_names;
    for (const Role role : {Role::echo_host, Role::echo_device, Role::sequence_sender, Role::sequence_receiver}) {
        const RoleEntry& entry = role_entry(role);
        EXPECT_EQ(entry.role, role) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_TRUE(short_names.insert(entry.short_name).second) << entry.short_name;
        // The table's role column is 8 wide.
        EXPECT_LE(std::string(entry.short_name).size(), 8u) << entry.short_name;
    }
}

// What the command line chose is what the table says of it.
TEST(RoleTable, TheCommandLinesRolesAreTheTablesNames) {
    const ParsedOptions echo = parse_options({"--canfdtest", "host,dut"});
    ASSERT_TRUE(echo.error.empty()) << echo.error;
    ASSERT_EQ(echo.options.roles.size(), 2u);
    EXPECT_STREQ(role_entry(echo.options.roles[0]).name, "canfdtest host");
    EXPECT_STREQ(role_entry(echo.options.roles[1]).name, "canfdtest dut");
    EXPECT_TRUE(role_entry(echo.options.roles[0]).sends);
    EXPECT_FALSE(role_entry(echo.options.roles[1]).sends);
    const ParsedOptions sequence = parse_options({"--cansequence", "send,receive"});
    ASSERT_TRUE(sequence.error.empty()) << sequence.error;
    ASSERT_EQ(sequence.options.roles.size(), 2u);
    EXPECT_STREQ(role_entry(sequence.options.roles[0]).name, "cansequence send");
    EXPECT_STREQ(role_entry(sequence.options.roles[1]).name, "cansequence receive");
    EXPECT_TRUE(role_entry(sequence.options.roles[0]).sends);
    EXPECT_FALSE(role_entry(sequence.options.roles[1]).sends);
}

}  // namespace
}  // namespace traffic_check
