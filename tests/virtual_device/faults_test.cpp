/*
 * Holds the fault parser, its table kFaultKinds and the document to one another. The table is the
 * reference: its written forms must equal those quoted in the document, its entries are turned
 * into items and parsed into fresh Faults, and its forms must appear in the answer to an unknown
 * item. A new table entry is therefore tested without a change here, as long as its effect shows
 * in a field checked below.
 */
#include "virtual_device/faults.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_file.h"

namespace virtual_device {
namespace {

// A set, because the document may name the kinds in another order than the table does.
std::set<std::string> listed_kinds() {
    std::set<std::string> kinds;
    for (size_t i = 0; i < kFaultKindCount; ++i) kinds.insert(kFaultKinds[i].written);
    return kinds;
}

// The documents' table row of PELAX_FAULTS names every kind the parser
// takes, and no other: each `name`, `name:CHANNEL` or `name:CHANNEL:N` in it.
TEST(FaultKinds, TheDocumentsListTheKindsTheParserTakes) {
    const std::string document = read_file(VIRTUAL_DEVICE_DOCUMENT);
    const size_t row = document.find("| `PELAX_FAULTS=LIST` |");
    ASSERT_NE(row, std::string::npos) << VIRTUAL_DEVICE_DOCUMENT;
    // The row ends at its newline. On a last line without one, find gives npos and substr takes
    // the rest of the text.
    const std::string text = document.substr(row, document.find('\n', row) - row);
    const std::regex quoted("`([^`]*)`");
    // Takes forms such as `drop:CHANNEL:N` and passes over quoted words that start with a capital,
    // so OPERATION=CODE needs the flag of its own.
    const std::regex kind_form("[a-z][a-z-]*(:[A-Z]+)*");
    std::set<std::string> documented;
    bool operation_code = false;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator(); ++it) {
        const std::string word = (*it)[1];
        if (std::regex_match(word, kind_form)) documented.insert(word);
        if (word == "OPERATION=CODE") operation_code = true;
    }
    EXPECT_EQ(documented, listed_kinds());
    EXPECT_TRUE(operation_code) << "OPERATION=CODE is not documented";
}

// Every kind of the list is taken as the documents write it, on channel 1,
// and leaves channel 0 as it was (a receive fault's window with the receive
// fault it times).
TEST(FaultKinds, EveryListedKindIsTaken) {
    for (size_t i = 0; i < kFaultKindCount; ++i) {
        const FaultKind& kind = kFaultKinds[i];
        // A word kind stays bare, a channel kind becomes name:1 and a channel_value kind name:1:7.
        // The 7 is looked for again below.
        std::string item = kind.name;
        if (kind.form != FaultForm::word) item += ":1";
        if (kind.form == FaultForm::channel_value) item += ":7";
        const bool window = std::string(kind.name).rfind("fault-", 0) == 0;
        if (window) item = "drop:1:3," + item;
        Faults faults;
        std::vector<std::string> problems;
        parse_faults(item, faults, problems);
        EXPECT_TRUE(problems.empty()) << item << ": " << (problems.empty() ? "" : problems[0]);
        const bool channel_0 = faults.bit_errors[0] || faults.receive_faults[0].kind != BusModel::ReceiveFault::none ||
                               faults.stall_after[0] != 0 || faults.late_ms[0] != 0 ||
                               faults.error_reports[0].passive_ms != 0 ||
                               faults.error_reports[0].bus_off_state_ms != 0 || faults.error_reports[0].clear_on_read ||
                               faults.receive_fault_from_ms[0] != 0 || faults.receive_fault_until_ms[0] != 0;
        // Comparing with 7 proves that the value itself arrived, not merely that something was
        // set.
        const bool channel_1 = faults.bit_errors[1] || faults.receive_faults[1].kind != BusModel::ReceiveFault::none ||
                               faults.stall_after[1] == 7 || faults.late_ms[1] == 7 ||
                               faults.error_reports[1].passive_ms == 7 ||
                               faults.error_reports[1].bus_off_state_ms == 7 || faults.error_reports[1].clear_on_read;
        EXPECT_EQ(channel_1 || faults.unplugged, true) << item << " changed nothing";
        if (window) {
            // The drop item alone already makes channel_1 true, so a window needs this check. With
            // one end set to 7 and the other left at 0, the sum is 7 for either end.
            EXPECT_EQ(faults.receive_fault_from_ms[1] + faults.receive_fault_until_ms[1], 7u)
                << item << " changed nothing";
        }
        EXPECT_FALSE(channel_0) << item << " reached channel 0";
        EXPECT_TRUE(faults.forced.empty()) << item;
    }
}

// An item of no kind is answered with every kind of the list.
TEST(FaultKinds, AnUnknownItemIsToldEveryKind) {
    Faults faults;
    std::vector<std::string> problems;
    parse_faults("bogus:1", faults, problems);
    ASSERT_EQ(problems.size(), 1u);
    // The quotes around the form keep a short kind from being found inside a longer one.
    for (const std::string& kind : listed_kinds()) {
        EXPECT_NE(problems[0].find("'" + kind + "'"), std::string::npos) << kind << " in " << problems[0];
    }
}

}  // namespace
}  // namespace virtual_device
