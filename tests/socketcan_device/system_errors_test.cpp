/*
 * Checks, row by row, which code error_code_for gives for a step paired with an errno value. One
 * parameterised test compares the two for equality, and the table under it supplies the step, the
 * errno and the code wanted. Both inputs count, since the same errno can call for another code
 * when it comes from another step.
 */
#include "socketcan_device/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "device/error_codes.h"

namespace socketcan_device {
namespace {

struct Mapping {
    const char* name;
    Step step;
    int error_number;
    int32_t code;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // instead of the struct's raw bytes.
    friend void PrintTo(const Mapping& c, std::ostream* os) { *os << c.name; }
};

class ErrorCodes : public testing::TestWithParam<Mapping> {};

TEST_P(ErrorCodes, SayWhatWentWrong) {
    EXPECT_EQ(error_code_for(GetParam().step, GetParam().error_number), GetParam().code);
}

// EINVAL shows why the step is an input: from configure_bit_timing and bring_up it gives
// kErrorBitTiming, from use_socket kErrorSystem. ENODEV gives kErrorNoSuchInterface from each of
// the three steps listed with it. The row names end up in the test names, so a new row needs a
// unique one made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, ErrorCodes,
    testing::Values(Mapping{"no_interface", Step::find_interface, ENODEV, pelax::kErrorNoSuchInterface},
        Mapping{"interface_gone_while_receiving", Step::use_socket, ENODEV, pelax::kErrorNoSuchInterface},
        Mapping{"interface_gone_while_sending", Step::use_socket, ENXIO, pelax::kErrorNoSuchInterface},
        Mapping{"interface_set_down_while_sending", Step::use_socket, ENETDOWN, pelax::kErrorInterfaceDown},
        Mapping{"not_a_can_link", Step::find_interface, EMEDIUMTYPE, pelax::kErrorNotCanInterface},
        Mapping{"not_a_can_link_when_opening", Step::bring_up, EMEDIUMTYPE, pelax::kErrorNotCanInterface},
        Mapping{"no_admin_right_for_bit_rate", Step::configure_bit_timing, EPERM, pelax::kErrorPermission},
        Mapping{"no_admin_right_for_up", Step::bring_up, EACCES, pelax::kErrorPermission},
        Mapping{"rate_refused", Step::configure_bit_timing, EINVAL, pelax::kErrorBitTiming},
        Mapping{"rate_out_of_range", Step::configure_bit_timing, ERANGE, pelax::kErrorBitTiming},
        Mapping{"rate_not_computable", Step::configure_bit_timing, EDOM, pelax::kErrorBitTiming},
        Mapping{"up_without_bit_rate", Step::bring_up, EINVAL, pelax::kErrorBitTiming},
        Mapping{"no_can_in_kernel", Step::open_socket, EAFNOSUPPORT, pelax::kErrorNoCanSupport},
        Mapping{"no_raw_protocol", Step::open_socket, EPROTONOSUPPORT, pelax::kErrorNoCanSupport},
        Mapping{"bind_to_vanished_interface", Step::open_socket, ENODEV, pelax::kErrorNoSuchInterface},
        Mapping{"einval_elsewhere_is_no_rate_problem", Step::use_socket, EINVAL, pelax::kErrorSystem},
        Mapping{"no_answer", Step::find_interface, ETIMEDOUT, pelax::kErrorSystem},
        Mapping{"out_of_memory", Step::open_socket, ENOMEM, pelax::kErrorSystem},
        Mapping{"unknown_errno", Step::use_socket, 0x7fff, pelax::kErrorSystem}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace socketcan_device
