// One channel's error picture over a rate, from the readings of its error
// information: the highest counters and error state, the last error the
// device named while it was error passive or bus-off, and its bus-off and
// overrun counts taken as the sum of their rises from read to read, so that
// a count that falls (cleared on read, or reset) is noted as such and no
// difference is taken across it.
#ifndef TRAFFIC_CHECK_ERROR_PICTURE_H
#define TRAFFIC_CHECK_ERROR_PICTURE_H

#include "device/device_library.h"
#include "traffic_check/time_line.h"
#include "traffic_check/verdict.h"

namespace traffic_check {

class ErrorPicture {
public:
    // The reading when the rate starts: its counts are where the rate's begin.
    void start(const ErrorInfo& first);
    void add(const ErrorInfo& reading);
    // The last reading: it is added, and its counters are the final ones.
    void finish(const ErrorInfo& last);
    // The figures so far (read_code is left to the caller).
    const ChannelErrorResult& result() const { return result_; }
    // The counters as last read (read false before the first reading).
    ErrorReading latest() const { return reading_of(previous_, read_); }

private:
    ErrorInfo previous_{};
    bool read_ = false;
    ChannelErrorResult result_;
};

}  // namespace traffic_check

#endif
