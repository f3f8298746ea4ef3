/*
 * Copies an accepted frame, then gives the copy the answer id and rewritten bytes, so its length
 * stays that of the request.
 */
#include "virtual_device/echo_node.h"

#include "can/link_test_frames.h"

namespace virtual_device {

std::optional<CanFrame> echo_test_answer(const CanFrame& frame) {
    if (frame.extended || frame.remote || frame.id != can::echo_test::kTestId) return std::nullopt;
    CanFrame answer = frame;
    answer.id = can::echo_test::kAnswerId;
    can::echo_test::answer_bytes(answer.data, answer.dlc);
    return answer;
}

}  // namespace virtual_device
