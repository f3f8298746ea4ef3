/*
 * Runs one kind of check on several devices at once and turns what came of them into one process
 * status. check_station() chooses the check and hands it to station() as two callables: one runs
 * and judges a single rate, the other says why a device's set-up was refused. station() opens the
 * devices one after another, gives each usable one a thread, joins them all, and only then closes
 * the devices, ends the library and reports. Each thread writes only to its own StationDevice;
 * standard output is shared between them under one mutex, and `stop` is only read.
 */
#include "traffic_check/station.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/board_identity.h"
#include "device/device_library.h"
#include "device/error_codes.h"
#include "platform/ending_requests.h"
#include "platform/platform.h"
#include "traffic_check/library_codes.h"
#include "traffic_check/link_test.h"
#include "traffic_check/report_writing.h"
#include "traffic_check/role_verdict.h"
#include "traffic_check/two_channel_check.h"

namespace traffic_check {

namespace {

constexpr int32_t kKind = pelax::kKindCode;

// One device of the station and what came of it.
template <typename Rate>
struct StationDevice {
    RunFacts facts;
    int32_t open_code = 0;
    ChannelNames names;
    std::string not_checked;  // why no rate of it was checked; empty: it was
    std::vector<Checked<Rate>> rates;

    bool opened() const { return open_code == 0; }
    // Final only once station() has stored the close code. A device without a single finished rate
    // does not pass, so one stopped before its first rate ended fails although not_checked is
    // empty.
    bool pass() const {
        if (!not_checked.empty() || rates.empty() || facts.close_code != 0) return false;
        for (const Checked<Rate>& rate : rates) {
            if (!rate.verdict.pass) return false;
        }
        return true;
    }
};

// Opens the devices named, or with all every index up to the first the
// library does not offer; each opened one's identity read and printed.
template <typename Rate>
std::vector<StationDevice<Rate>> open_devices(const Options& options, const RunFacts& run) {
    std::vector<int32_t> indexes = options.devices;
    if (options.all_devices) {
        indexes.clear();
        for (uint32_t i = 0; i < kMostDevices; ++i) indexes.push_back(static_cast<int32_t>(i));
    }
    std::vector<StationDevice<Rate>> devices;
    for (const int32_t index : indexes) {
        StationDevice<Rate> device;
        device.facts = run;
        device.facts.device_index = index;
        device.open_code = PELAX_OpenDevice(kKind, index, 0);
        // With all, the first index the library does not know ends the search and leaves no entry.
        // A device that is there but fails to open is kept as a failed entry, and the search goes
        // on. A named device gets its entry whatever the code.
        if (options.all_devices && device.open_code == pelax::kErrorNoSuchDevice) break;
        if (!device.opened()) {
            device.not_checked = "the device could not be opened: " + pelax::code_text(device.open_code);
            std::printf("device %d: %s\n", index, device.not_checked.c_str());
            devices.push_back(std::move(device));
            continue;
        }
        RunFacts& facts = device.facts;
        std::memset(&facts.board, 0, sizeof facts.board);
        facts.board_code = PELAX_ReadBoardInfo(kKind, index, &facts.board);
        if (facts.board_code == 0) facts.device = pelax::identity_of(facts.board);
        for (int ch = 0; ch < 2; ++ch) device.names.name[ch] = facts.device.channel[ch];
        std::printf("%s\n", station_device_line(facts).c_str());
        // An identity that could not be read counts as a mismatch. The device stays open all the
        // same: station() starts no thread for it, but still counts it as answered and closes it.
        if (!options.expect_hardware.empty() &&
            (facts.board_code != 0 || facts.device.hardware_type != options.expect_hardware)) {
            device.not_checked = "the device is not the expected '" + options.expect_hardware + "'";
            std::printf("device %d: %s; it is not checked\n", index, device.not_checked.c_str());
        }
        devices.push_back(std::move(device));
    }
    std::fflush(stdout);
    return devices;
}

// One device's rates, one after the other, until `stop`: each line printed
// as it ends (under `out`, so that the devices' lines do not mix).
template <typename Rate, typename RunOne, typename RefusalOf>
void run_device(const Options& options, StationDevice<Rate>& device, const std::atomic<bool>& stop, std::mutex& out,
    RunOne run_one, RefusalOf refusal_of) {
    for (size_t i = 0; i < options.rates_kbit.size(); ++i) {
        // Looked at between rates only; a rate under way is stopped through the same flag, which
        // run_one passes on.
        if (stop.load()) break;
        Checked<Rate> judged = run_one(device.facts.device_index, i, device.names);
        // Only the first rate can find rates empty, so the refusal is asked for once per device. A
        // refused rate is not stored: rates stays empty, which is how station() later knows to
        // print the reason instead of a table.
        if (device.rates.empty()) {
            device.not_checked = refusal_of(judged, device.names);
            if (!device.not_checked.empty()) break;
        }
        {
            // Prefix and rate line go out under one hold of the mutex, or another device's output
            // could come between them.
            const std::lock_guard<std::mutex> hold(out);
            std::printf("device %d: ", device.facts.device_index);
            print_rate_line(judged, device.names, stdout);
            // Cleared first, so that the code noted on a failure is not one left behind by an
            // earlier call.
            errno = 0;
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) platform::note_output_error(errno);
        }
        device.rates.push_back(std::move(judged));
    }
}

// The result is placed in the JSON unquoted, so an empty text has to become the literal null to
// keep the document well formed.
std::string json_text_of(const std::string& text) { return text.empty() ? "null" : text; }

template <typename Rate, typename RunOne, typename RefusalOf>
int station(const Options& options, const RunFacts& run, const std::atomic<bool>& stop, Reports& reports,
    RunOne run_one, RefusalOf refusal_of) {
    // The threads hold pointers to these elements, so the vector must not grow or shrink until
    // they are joined.
    std::vector<StationDevice<Rate>> devices = open_devices<Rate>(options, run);
    platform::begin_precise_sleeps();
    std::mutex out;
    {
        std::vector<std::thread> threads;
        for (StationDevice<Rate>& device : devices) {
            if (!device.opened() || !device.not_checked.empty()) continue;
            threads.emplace_back([&, d = &device] { run_device(options, *d, stop, out, run_one, refusal_of); });
        }
        // Everything below works on the devices' results without the mutex, which holds only
        // because no thread is left after this.
        for (std::thread& thread : threads) thread.join();
    }
    // Goes by opened() alone, so devices that were refused or had the wrong hardware are closed
    // too. The library is ended after the last close.
    for (StationDevice<Rate>& device : devices) {
        if (device.opened()) device.facts.close_code = PELAX_CloseDevice(kKind, device.facts.device_index);
    }
    const int32_t deinit = PELAX_LibraryDeinit(kKind);
    platform::end_precise_sleeps();

    // An empty list starts as failed, since with all there may be no device to clear the flag
    // later.
    bool all_pass = !devices.empty();
    size_t answered = 0;
    for (StationDevice<Rate>& device : devices) {
        device.facts.deinit_code = deinit;
        device.facts.interrupted = stop.load();
        answered += device.opened() ? 1 : 0;
        all_pass = all_pass && device.pass();
    }
    // Without an expected count, no opened device means the check never started, and the reports
    // are not written. With one, say 2 expected and 0 answered, the run goes on and reports the
    // shortfall as a failure.
    if (answered == 0 && options.expect_devices == 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "traffic_check: could not start: no device could be opened; nothing was checked\n");
        return kExitCannotStart;
    }

    std::string missing;
    // Counts opened devices, not passed ones: with 4 expected and 3 opened the text is "4 devices
    // expected, 3 answered", and the station fails even if those 3 passed.
    if (answered < options.expect_devices) {
        missing = std::to_string(options.expect_devices) + " devices expected, " + std::to_string(answered) + " answered";
        all_pass = false;
    }
    std::string json_text = "{\n\"station\": {\"devices_expected\": " + std::to_string(options.expect_devices) +
                            ", \"devices_answered\": " + std::to_string(answered) +
                            ", \"missing\": " + json_string(missing) + ", \"pass\": " + (all_pass ? "true" : "false") +
                            "},\n\"devices\": [";
    std::vector<std::string> suites;
    for (size_t i = 0; i < devices.size(); ++i) {
        const StationDevice<Rate>& device = devices[i];
        const RunFacts& facts = device.facts;
        std::printf("\ndevice %d:", facts.device_index);
        // The serial names the suite where one was read; otherwise the index does, as in "device
        // 2".
        const std::string suite_name = facts.device.serial.empty() ? "device " + std::to_string(facts.device_index)
                                                                   : facts.device.serial;
        if (device.rates.empty()) {
            std::printf(" not checked: %s\n", device.not_checked.empty() ? "interrupted" : device.not_checked.c_str());
            suites.push_back(junit_not_checked(facts, suite_name, device.not_checked));
        } else {
            std::printf("\n");
            print_table(device.rates, device.names, stdout);
            suites.push_back(junit_suite(device.rates, facts, suite_name));
        }
        if (device.opened() && facts.close_code != 0) {
            std::printf("device %d: did not close: %s\n", facts.device_index, pelax::code_text(facts.close_code).c_str());
        }
        // The separating comma comes before each object but the first. The device's own report is
        // nested as it is, and is null for a device that did not open.
        json_text += std::string(i ? ",\n" : "\n") + "{\"index\": " + std::to_string(facts.device_index) +
                     ", \"open_code\": " + std::to_string(device.open_code) +
                     ", \"close_code\": " + std::to_string(facts.close_code) +
                     ", \"pass\": " + (device.pass() ? "true" : "false") +
                     ", \"not_checked\": " + json_string(device.not_checked) + ", \"report\": " +
                     json_text_of(device.opened() ? json_report(device.rates, facts) : "") + "}";
    }
    json_text += "\n]\n}\n";
    std::fflush(stdout);
    if (!missing.empty()) std::fprintf(stderr, "traffic_check: %s\n", missing.c_str());
    if (deinit != 0) {
        std::fprintf(stderr, "traffic_check: the device library did not end: %s\n", pelax::code_text(deinit).c_str());
        all_pass = false;
    }
    // The JSON text is handed on when either the JSON or the HTML report is prepared, not for the
    // JSON file alone.
    const bool json_wanted = reports.json.prepared() || reports.html.prepared();
    return finish_reports(all_pass ? kExitPass : kExitFail, reports, json_wanted ? json_text : "",
        reports.junit.prepared() ? junit_station(suites, missing) : "");
}

}  // namespace

// Roles given select the link test, none the two-channel check. The callables capture by reference
// and run on the station's threads; station() joins those before it returns, so what they refer to
// outlives them.
int check_station(const Options& options, const RunFacts& run, const std::atomic<bool>& stop, Reports& reports) {
    if (!options.roles.empty()) {
        return station<LinkTestRate>(
            options, run, stop, reports,
            [&](int32_t device, size_t rate, const ChannelNames& names) {
                Checked<LinkTestRate> judged;
                judged.rate = run_roles(device, options.rates_kbit[rate], options, stop);
                judged.verdict = judge_roles(judged.rate, names);
                return judged;
            },
            [](const Checked<LinkTestRate>& judged, const ChannelNames& names) {
                return set_up_refusal(judged.rate, names);
            });
    }
    // Each rate of each device has a tag of its own (see main.cpp), up to 255
    // of them: a frame of another device (two devices on one bus) counts as
    // late, never as its own.
    const uint8_t first_tag =
        static_cast<uint8_t>(std::chrono::steady_clock::now().time_since_epoch().count() >> 20);
    return station<TwoChannelRate>(
        options, run, stop, reports,
        [&, first_tag](int32_t device, size_t rate, const ChannelNames& names) {
            // Consecutive numbers by device, then rate: with first_tag 10 and 3 rates, device 0
            // gets 11 to 13 and device 1 gets 14 to 16. The cast wraps the sum at 256.
            const uint8_t tag =
                static_cast<uint8_t>(first_tag + 1 + size_t(device) * options.rates_kbit.size() + rate);
            Checked<TwoChannelRate> judged;
            judged.rate = run_rate(device, options.rates_kbit[rate], tag, options, stop);
            judged.verdict = judge(judged.rate.result, names);
            return judged;
        },
        [](const Checked<TwoChannelRate>& judged, const ChannelNames& names) {
            return set_up_refusal(judged.rate.result, names);
        });
}

}  // namespace traffic_check
