// The four roles of the link tests, one entry each: the name the options
// and reports give it, its short name in the table, whether it sends
// frames of its own, what its rate line says of it, and its verdict rules.
#ifndef TRAFFIC_CHECK_ROLE_TABLE_H
#define TRAFFIC_CHECK_ROLE_TABLE_H

#include <string>

#include "traffic_check/options.h"
#include "traffic_check/protocol_roles.h"

namespace traffic_check {

struct RoleFindings;
struct Verdict;

struct RoleEntry {
    Role role;
    const char* name;        // "canfdtest host", ...
    const char* short_name;  // "fd host", ... (the table's role column)
    bool sends;              // frames of its own, paced to the load
    // Its part of the rate line: "1000 sent, 1000 answered".
    std::string (*summary)(const RoleCounts& counts);
    // The reasons its counts give on channel `name`; true when a host's
    // window held it below the load asked (its pace then tells nothing).
    bool (*judge)(const RoleFindings& found, const std::string& name, bool interrupted, Verdict& verdict);
};

const RoleEntry& role_entry(Role role);

}  // namespace traffic_check

#endif
