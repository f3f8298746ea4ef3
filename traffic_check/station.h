// A station: several devices of the library checked at once, each on its
// own thread and its own buses, each with its identity line, its rates'
// verdicts and its table. One status for the station: 0 only when every
// device named (or, with all, every device that opened) passed every rate,
// and at least as many answered as --expect-devices asks.
#ifndef TRAFFIC_CHECK_STATION_H
#define TRAFFIC_CHECK_STATION_H

#include <atomic>

#include "traffic_check/options.h"
#include "traffic_check/report.h"
#include "traffic_check/report_writing.h"

namespace traffic_check {

// REQUIRES: the library initialised (PELAX_LibraryInit took) and no device
// open; options.station. Opens the devices, runs them, closes them, ends the
// library, prints the tables and writes the reports. `run` holds what the
// whole run shares (options, start time). Returns the process status
// before platform::end_as_asked().
int check_station(const Options& options, const RunFacts& run, const std::atomic<bool>& stop, Reports& reports);

}  // namespace traffic_check

#endif
