/*
 * Folds a channel's successive error readings into maxima, summed count rises and final values.
 * start() sets the base from which add() measures rises, so it comes first; finish() adds the last
 * reading before copying its counters.
 */
#include "traffic_check/error_picture.h"

#include <algorithm>

namespace traffic_check {

namespace {

// The rise of a count from one reading to the next; a fall is noted (the first one) and adds nothing.
uint32_t rise(uint32_t before, uint32_t now, CountFall& fall) {
    // Counts of 5, 0 and 2 add 0 and then 2; the fall from 5 to 0 is kept, and later falls do not
    // replace it.
    if (now >= before) return now - before;
    if (!fall.fell) fall = {true, before, now};
    return 0;
}

bool at_passive_level(const ErrorInfo& e) {
    return e.send_error >= 128 || e.receive_error >= 128 ||
           e.error_state >= static_cast<uint8_t>(pelax::ErrorState::passive);
}

}  // namespace

void ErrorPicture::start(const ErrorInfo& first) {
    previous_ = first;
    read_ = true;
}

void ErrorPicture::add(const ErrorInfo& e) {
    result_.highest_tec = std::max<int>(result_.highest_tec, e.send_error);
    result_.highest_rec = std::max<int>(result_.highest_rec, e.receive_error);
    result_.worst_state = std::max(result_.worst_state, e.error_state);
    // A reading that names no error leaves the one noted earlier in place.
    if (at_passive_level(e) && e.last_error != static_cast<uint8_t>(pelax::LastError::none)) {
        result_.passive_last_error = e.last_error;
    }
    result_.bus_offs += rise(previous_.bus_off_count, e.bus_off_count, result_.bus_off_fall);
    result_.overruns += rise(previous_.overrun_count, e.overrun_count, result_.overrun_fall);
    previous_ = e;
    read_ = true;
}

void ErrorPicture::finish(const ErrorInfo& last) {
    add(last);
    result_.final_tec = last.send_error;
    result_.final_rec = last.receive_error;
    result_.last_error = last.last_error;
}

}  // namespace traffic_check
