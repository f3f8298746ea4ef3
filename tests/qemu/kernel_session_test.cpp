// The traffic test program on the SocketCAN library, on a real Linux CAN
// stack: a Debian kernel booted in qemu (software emulation) runs a scenario
// of operator sessions with keys from a pipe, and the library's own tests.
// The transcript comes back over a second serial port.
//
// Needs qemu-system-x86_64, busybox (static) and a kernel unpacked by
// tests/qemu/fetch_kernel.sh; without them the tests report themselves
// skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "can/little_endian.h"
#include "support/pace_verdict.h"
#include "support/traffic_screen.h"
#include "traffic_check/checked_frames.h"

namespace {

std::string kernel_dir() {
    const char* dir = std::getenv("TRAFFIC_QEMU_KERNEL");
    return dir != nullptr ? dir : QEMU_KERNEL_DIR;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One section of the transcript: a program run, a test run, or a link shown.
struct Section {
    std::string kind;  // "run", "tests", "link"
    std::string name;
    std::string text;
    int exit_status = -1;
};

struct Transcript {
    std::vector<Section> sections;
    bool complete = false;
    std::string raw;

    const Section* find(const std::string& kind, const std::string& name, int nth = 0) const {
        for (const Section& s : sections) {
            if (s.kind == kind && s.name == name && nth-- == 0) return &s;
        }
        return nullptr;
    }
    // The first "link NAME" section after the run named run (or the section
    // of another kind so named), before the next of its kind.
    const Section* link_after(const std::string& run, const std::string& name, const std::string& kind = "run") const {
        bool after = false;
        for (const Section& s : sections) {
            if (s.kind == kind) after = s.name == run;
            if (after && s.kind == "link" && s.name == name) return &s;
        }
        return nullptr;
    }
};

Transcript parse_transcript(const std::string& raw) {
    Transcript t;
    t.raw = raw;
    std::istringstream lines(raw);
    Section* open = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("=== ", 0) != 0) {
            if (open != nullptr) open->text += line + "\n";
            continue;
        }
        std::istringstream words(line.substr(4));
        std::string kind, name;
        words >> kind >> name;
        if (kind == "exit" || kind == "end") {
            if (open != nullptr && kind == "exit") open->exit_status = std::atoi(name.c_str());
            open = nullptr;
        } else if (kind == "done") {
            t.complete = true;
        } else if (kind == "run" || kind == "tests" || kind == "link") {
            t.sections.push_back(Section{kind, name, {}, -1});
            open = &t.sections.back();
        }
    }
    return t;
}

// Every status block's counters, in order.
std::vector<Counters> all_counters(const std::string& screen) {
    std::vector<Counters> blocks;
    for (size_t end = screen.find(kBlockEnd); end != std::string::npos; end = screen.find(kBlockEnd, end + 1)) {
        if (auto c = last_counters(screen.substr(0, end + kBlockEnd.size()))) blocks.push_back(*c);
    }
    return blocks;
}

// The interface flags ip prints in <...>: is UP among them?
bool shown_up(const Section& link) {
    const size_t open = link.text.find('<');
    const size_t close = link.text.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return false;
    std::stringstream flags(link.text.substr(open + 1, close - open - 1));
    for (std::string flag; std::getline(flags, flag, ',');) {
        if (flag == "UP") return true;
    }
    return false;
}

class KernelSession : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"qemu-system-x86_64", "busybox", "cangen", "cansend", "candump", "cangw",
                 "canfdtest", "cansequence", "setpriv"}) {
            if (!on_path(program)) GTEST_SKIP() << program << " is not installed";
        }
        if (!exists(kernel_dir() + "/vmlinuz")) {
            GTEST_SKIP() << "no kernel in " << kernel_dir() << " (tests/qemu/fetch_kernel.sh " << kernel_dir() << ")";
        }
        char dir[] = "/tmp/kernel-session-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        work_ = dir;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!work_.empty()) std::filesystem::remove_all(work_, ignored);
    }

    // Boots the kernel with the scenario; qemu_devices are further qemu arguments.
    Transcript boot(const std::string& scenario, const std::string& qemu_devices = "") {
        const std::string initramfs = work_ + "/initramfs.gz";
        const std::string transcript = work_ + "/transcript";
        const std::string make = "sh " + shell_quoted(std::string(QEMU_TEST_DIR) + "/make_initramfs.sh") + " " +
                                 shell_quoted(initramfs) + " " + shell_quoted(kernel_dir()) + " " +
                                 shell_quoted(TRAFFIC_PROGRAM_PATH) + " " + shell_quoted(SOCKETCAN_LIBRARY_PATH) + " " +
                                 shell_quoted(std::string(QEMU_TEST_DIR) + "/scenarios/" + scenario) + " " +
                                 shell_quoted(SOCKETCAN_LIBRARY_TESTS_PATH) + " " + shell_quoted(TRAFFIC_CHECK_PATH) +
                                 " " + shell_quoted(CONTRACT_TESTS_PATH) +
                                 " \"$(command -v cangen)\" \"$(command -v cansend)\" \"$(command -v candump)\""
                                 " \"$(command -v cangw)\" \"$(command -v tc || echo /usr/sbin/tc)\""
                                 " \"$(command -v canfdtest)\" \"$(command -v cansequence)\""
                                 " \"$(command -v setpriv)\"";
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        // Software emulation throughout; two processors, as the program
        // busy-polls one. The generous bound only stops a hung boot.
        const std::string run =
            "timeout 900 qemu-system-x86_64 -m 512 -smp 2 -display none -no-reboot -net none"
            " -kernel " +
            shell_quoted(kernel_dir() + "/vmlinuz") + " -initrd " + shell_quoted(initramfs) +
            " -append 'console=ttyS0 panic=-1 quiet'"
            " -serial file:" +
            shell_quoted(work_ + "/console") + " -serial file:" + shell_quoted(transcript) + " " + qemu_devices +
            " </dev/null";
        const int status = std::system(run.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run << "\n" << read_file(work_ + "/console");
        // TRAFFIC_QEMU_TRANSCRIPTS=DIR keeps each scenario's transcript there.
        if (const char* keep = std::getenv("TRAFFIC_QEMU_TRANSCRIPTS"); keep != nullptr && *keep != '\0') {
            std::error_code failed;
            std::filesystem::copy_file(transcript, std::string(keep) + "/" + scenario + ".txt",
                std::filesystem::copy_options::overwrite_existing, failed);
            if (failed) ADD_FAILURE() << "cannot keep the transcript in " << keep << ": " << failed.message();
        }
        Transcript t = parse_transcript(read_file(transcript));
        EXPECT_TRUE(t.complete) << "the scenario did not finish\n" << t.raw << read_file(work_ + "/console");
        return t;
    }

    std::string work_;
};

// Both channels came up, the counters rose while sending, each side
// received what the other sent, and e ended the run with status 0.
void expect_traffic_both_ways(const Transcript& t, const std::string& run) {
    const Section* s = t.find("run", run);
    ASSERT_NE(s, nullptr) << "no run " << run << "\n" << t.raw;
    EXPECT_EQ(s->exit_status, 0) << s->text;
    EXPECT_NE(s->text.find("start device0 can0 is ok\n"), std::string::npos) << s->text;
    EXPECT_NE(s->text.find("start device0 can1 is ok\n"), std::string::npos) << s->text;
    EXPECT_NE(s->text.find("test is over!\n"), std::string::npos) << s->text;
    const std::vector<Counters> blocks = all_counters(s->text);
    ASSERT_GE(blocks.size(), 2u) << s->text;
    const Counters& last = blocks.back();
    EXPECT_GT(last.send3, 0) << s->text;
    EXPECT_GT(last.send4, 0) << s->text;
    EXPECT_EQ(last.recv1, last.send4) << "channel 0 received what channel 1 sent";
    EXPECT_EQ(last.recv2, last.send3) << "channel 1 received what channel 0 sent";
    bool rising = false;
    for (const Counters& c : blocks) rising = rising || (c.send3 > 0 && c.send3 < last.send3);
    EXPECT_TRUE(rising) << "no status block showed the counters on their way up";
}

// A traffic_check run in the guest: every rate PASS, or FAIL on the host's
// pace alone, and the status that calls for; the foreign frames its table
// counts at `kbit`, returned.
long expect_check_passes(const Transcript& t, const std::string& run, const std::string& kbit) {
    const Section* s = t.find("run", run);
    if (s == nullptr) {
        ADD_FAILURE() << "no run " << run << "\n" << t.raw;
        return -1;
    }
    EXPECT_EQ(s->exit_status, status_passing_but_for_the_host(s->text)) << s->text;
    EXPECT_NE(s->text.find(kbit + " kbit/s:"), std::string::npos) << s->text;
    // The table's row: kbit/s, sent each way, lost, dup, ord, bad, foreign, ...
    const size_t row = s->text.find("\n" + std::string(6 - std::min<size_t>(6, kbit.size()), ' ') + kbit + " ");
    if (row == std::string::npos) {
        ADD_FAILURE() << "no table row for " << kbit << "\n" << s->text;
        return -1;
    }
    std::istringstream fields(s->text.substr(row + 1));
    std::string field;
    for (int i = 0; i < 8 && fields >> field; ++i) {
    }
    return std::atol(field.c_str());
}

// The "bus-off" figure of `ip -details -statistics link show` for a CAN
// interface (the kernel's own count), or -1.
long kernel_bus_off_count(const std::string& shown) {
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream header(line);
        std::vector<std::string> names;
        for (std::string word; header >> word;) names.push_back(word);
        const auto at = std::find(names.begin(), names.end(), "bus-off");
        if (at == names.end() || names.front() != "re-started") continue;
        std::string values;
        if (!std::getline(lines, values)) return -1;
        std::istringstream numbers(values);
        long value = -1;
        for (size_t i = 0; i <= size_t(at - names.begin()) && numbers >> value; ++i) {
        }
        return value;
    }
    return -1;
}

void expect_link(const Transcript& t, const std::string& run, const std::string& name, bool up,
    const std::string& shows = "", const std::string& kind = "run") {
    const Section* link = t.link_after(run, name, kind);
    ASSERT_NE(link, nullptr) << name << " after " << run << "\n" << t.raw;
    EXPECT_EQ(shown_up(*link), up) << link->text;
    if (!shows.empty()) {
        EXPECT_NE(link->text.find(shows), std::string::npos) << link->text;
    }
}

TEST_F(KernelSession, VxcanPair) {
    const Transcript t = boot("vxcan_pair.sh");

    // Found down: brought up for the run and taken down again.
    expect_traffic_both_ways(t, "down");
    expect_link(t, "down", "vxcan0", false);
    expect_link(t, "down", "vxcan1", false);
    // Found up: left up.
    expect_traffic_both_ways(t, "up");
    expect_link(t, "up", "vxcan0", true);
    expect_link(t, "up", "vxcan1", true);
    const Section* down = t.find("run", "down");
    ASSERT_NE(down, nullptr);
    EXPECT_NE(down->text.find("str_hw_Type:SocketCAN: vxcan0 (vxcan), vxcan1 (vxcan)\n"), std::string::npos)
        << down->text;

    // The unattended check on the pair, and with foreign frames from cangen
    // on the bus meanwhile: they count as foreign and fail nothing.
    EXPECT_EQ(expect_check_passes(t, "vxcan_check", "500"), 0);
    const Section* check = t.find("run", "vxcan_check");
    ASSERT_NE(check, nullptr);
    EXPECT_NE(check->text.find("device: SocketCAN, serial none, channels vxcan0 and vxcan1\n"), std::string::npos)
        << check->text;
    EXPECT_GT(expect_check_passes(t, "vxcan_foreign", "500"), 0) << "cangen's frames were not seen as foreign";

    for (const char* name : {"library", "contract"}) {
        const Section* tests = t.find("tests", name);
        ASSERT_NE(tests, nullptr) << name << "\n" << t.raw;
        EXPECT_EQ(tests->exit_status, 0) << tests->text;
        EXPECT_NE(tests->text.find("[  PASSED  ]"), std::string::npos) << tests->text;
        EXPECT_EQ(tests->text.find("[  SKIPPED ]"), std::string::npos) << "on this kernel nothing may be skipped\n"
                                                                       << tests->text;
    }
    // The contract's rows of several devices ran on the two pairs, and left
    // each interface as it was found: the second pair down, the first up.
    const Section* contract = t.find("tests", "contract");
    ASSERT_NE(contract, nullptr);
    EXPECT_NE(contract->text.find("[       OK ] ContractDevices.FramesStayOnTheirDevice"), std::string::npos)
        << contract->text;
    expect_link(t, "contract", "vxcan2", false, "", "tests");
    expect_link(t, "contract", "vxcan3", false, "", "tests");
    expect_link(t, "contract", "vxcan0", true, "", "tests");
}

// Two emulated SJA1000 controllers on one emulated bus: a real driver whose
// bit timing the library sets over netlink.
TEST_F(KernelSession, EmulatedControllers) {
    const Transcript t =
        boot("controllers.sh", "-object can-bus,id=bus0 -device kvaser_pci,canbus=bus0 -device kvaser_pci,canbus=bus0");

    expect_traffic_both_ways(t, "rate500");
    expect_link(t, "rate500", "can0", false, "bitrate 500000 sample-point 0.875");
    expect_link(t, "rate500", "can1", false, "bitrate 500000 sample-point 0.875");

    expect_traffic_both_ways(t, "up250");
    expect_link(t, "up250", "can0", true, "bitrate 250000");

    // Up at 250, asked for 500: the test runs at 500, the links end as found.
    expect_traffic_both_ways(t, "up250_asked500");
    expect_link(t, "up250_asked500", "can0", true, "bitrate 250000 sample-point 0.875");
    expect_link(t, "up250_asked500", "can1", true, "bitrate 250000 sample-point 0.875");
    EXPECT_GE(expect_check_passes(t, "controllers_check", "500"), 0);
    // Frames with the error flag set, sent by cansend on this host: plain
    // frames on the wire, foreign to the check, never a bus-off the kernel
    // did not see itself.
    const Section* before = t.find("tests", "can0_statistics_before");
    const Section* after = t.find("tests", "can0_statistics_after");
    ASSERT_TRUE(before != nullptr && after != nullptr) << t.raw;
    const long kernel_bus_offs = kernel_bus_off_count(after->text) - kernel_bus_off_count(before->text);
    ASSERT_GE(kernel_bus_off_count(before->text), 0) << before->text;
    if (kernel_bus_offs == 0) {
        EXPECT_GT(expect_check_passes(t, "controllers_spoofed_error_frames", "125"), 0)
            << "cansend's frames were not seen";
    } else {
        const Section* spoofed = t.find("run", "controllers_spoofed_error_frames");
        ASSERT_NE(spoofed, nullptr);
        EXPECT_NE(spoofed->text.find("bus-off " + std::to_string(kernel_bus_offs) + "x on can0"), std::string::npos)
            << "the kernel counted " << kernel_bus_offs << " bus-offs\n"
            << spoofed->text << after->text;
    }

    const Section* other_missing = t.find("run", "up250_other_missing");
    ASSERT_NE(other_missing, nullptr) << t.raw;
    EXPECT_EQ(other_missing->exit_status, 0) << other_missing->text;
    EXPECT_NE(other_missing->text.find("start device0 can0 is ok\n"), std::string::npos) << other_missing->text;
    EXPECT_NE(other_missing->text.find("init device0 can1 is error ret:12\n"), std::string::npos)
        << other_missing->text;
    expect_link(t, "up250_other_missing", "can0", true, "bitrate 250000 sample-point 0.875");

    const Section* refused = t.find("run", "too_fast");
    ASSERT_NE(refused, nullptr) << t.raw;
    EXPECT_EQ(refused->exit_status, 0) << refused->text;
    EXPECT_NE(refused->text.find("init device0 can0 is error ret:9\n"), std::string::npos) << refused->text;
    EXPECT_NE(refused->text.find("init device0 can1 is error ret:9\n"), std::string::npos) << refused->text;
    const auto last = last_counters(refused->text);
    ASSERT_TRUE(last.has_value()) << refused->text;
    EXPECT_EQ(last->send3 + last->send4 + last->recv1 + last->recv2, 0) << refused->text;
}

// A test station on the SocketCAN library: two pairs of emulated SJA1000
// controllers on two emulated buses, numbered by the library, and two vxcan
// pairs named, one of them lossy through netem: each device its own
// verdict, the lossy one alone failing, every interface as found after.
TEST_F(KernelSession, StationOfSeveralPairsInOneRun) {
    const Transcript t = boot("station.sh",
        "-object can-bus,id=bus0 -object can-bus,id=bus1 -device kvaser_pci,canbus=bus0 -device kvaser_pci,canbus=bus0 "
        "-device kvaser_pci,canbus=bus1 -device kvaser_pci,canbus=bus1");

    const Section* controllers = t.find("run", "station_controllers");
    ASSERT_NE(controllers, nullptr) << t.raw;
    EXPECT_NE(controllers->text.find("device 0: SocketCAN, serial none, channels can0 and can1\n"), std::string::npos)
        << controllers->text;
    EXPECT_NE(controllers->text.find("device 1: SocketCAN, serial none, channels can2 and can3\n"), std::string::npos)
        << controllers->text;
    std::string both;
    for (const int device : {0, 1}) {
        const std::string lines = device_rate_lines(controllers->text, device);
        EXPECT_NE(lines.find("125 kbit/s: "), std::string::npos) << "device " << device << "\n" << controllers->text;
        both += lines;
    }
    EXPECT_EQ(controllers->exit_status, status_passing_but_for_the_host(both)) << controllers->text;
    for (const char* link : {"can0", "can1", "can2", "can3"}) expect_link(t, "station_controllers", link, false);

    const Section* vxcan = t.find("run", "station_vxcan");
    ASSERT_NE(vxcan, nullptr) << t.raw;
    EXPECT_EQ(vxcan->exit_status, 1) << vxcan->text;
    const std::string healthy = device_rate_lines(vxcan->text, 0);
    EXPECT_NE(status_passing_but_for_the_host(healthy), -1) << vxcan->text;
    EXPECT_NE(healthy.find("500 kbit/s: "), std::string::npos) << vxcan->text;
    const std::string lossy = device_rate_lines(vxcan->text, 1);
    EXPECT_TRUE(std::regex_search(lossy, std::regex("500 kbit/s: .*FAIL: .*[0-9]+ frames? lost vxcan2->vxcan3")))
        << vxcan->text;
    EXPECT_EQ(lossy.find("lost vxcan3->vxcan2"), std::string::npos) << vxcan->text;
    expect_link(t, "station_vxcan", "vxcan0", true);
    expect_link(t, "station_vxcan", "vxcan1", true);
    expect_link(t, "station_vxcan", "vxcan2", false);
    expect_link(t, "station_vxcan", "vxcan3", false);

    const Section* missing = t.find("run", "station_missing");
    ASSERT_NE(missing, nullptr) << t.raw;
    EXPECT_EQ(missing->exit_status, 1) << missing->text;
    EXPECT_NE(
        missing->text.find("device 2: the device could not be opened: code 3 (no such device)"), std::string::npos)
        << missing->text;
    for (const int device : {0, 1}) {
        EXPECT_NE(device_rate_lines(missing->text, device).find("500 kbit/s: "), std::string::npos)
            << "device " << device << "\n"
            << missing->text;
    }
}

// What candump's record shows of one direction of a check: the frames of
// its identifier on the receiving interface, read from candump's own log
// lines, judged against what the sender sent (sequence numbers 1 to sent).
struct CandumpView {
    long distinct = 0;    // frames seen whole, once each (a rate's tag and sequence number)
    long duplicates = 0;  // whole frames seen again
    long reordered = 0;   // whole frames seen after a later one of their rate
    long changed = 0;     // frames of the identifier whose data is not what was sent
};

CandumpView candump_view(const std::string& log, const std::string& interface, uint32_t id, int direction) {
    CandumpView view;
    std::map<std::pair<int, uint32_t>, int> seen;
    std::map<int, uint32_t> highest;  // per tag
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // (1700000000.123456) vxcan1 120#0100000007A1B2C3
        const size_t close = line.find(") ");
        if (line.empty() || line[0] != '(' || close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string name, frame;
        if (!(fields >> name >> frame) || name != interface) continue;
        const size_t hash = frame.find('#');
        if (hash == std::string::npos || std::stoul(frame.substr(0, hash), nullptr, 16) != id) continue;
        const std::string data = frame.substr(hash + 1);
        if (data.size() != 16) {
            ++view.changed;
            continue;
        }
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(std::stoul(data.substr(2 * i, 2), nullptr, 16));
        const uint32_t sequence = can::get_little_endian(bytes, 4);
        const FrameRecord sent = traffic_check::checked_frame(direction, sequence, bytes[4]);
        if (std::memcmp(sent.data, bytes, 8) != 0) {
            ++view.changed;
            continue;
        }
        if (seen[{bytes[4], sequence}]++ != 0) {
            ++view.duplicates;
            continue;
        }
        ++view.distinct;
        uint32_t& top = highest[bytes[4]];
        if (sequence < top) ++view.reordered;
        top = std::max(top, sequence);
    }
    return view;
}

// A figure of the JSON report's direction "from": FROM, summed over its rates.
long report_figure(const std::string& report, const std::string& from, const std::string& figure) {
    const nlohmann::json document = nlohmann::json::parse(report, nullptr, false);
    if (document.is_discarded() || !document.contains("rates")) return -1;
    long sum = 0;
    bool found = false;
    for (const auto& rate : document["rates"]) {
        for (const auto& direction : rate.value("directions", nlohmann::json::array())) {
            if (direction.value("from", "") != from || !direction.contains(figure)) continue;
            sum += direction[figure].get<long>();
            found = true;
        }
    }
    return found ? sum : -1;
}

// A set-up that cannot work is refused before the first rate: status 2,
// "could not start" with the channel and the cause, no rate judged, and
// the interfaces left as found (both down here). (That the pair passes is
// VxcanPair's.)
TEST_F(KernelSession, SetUpsThatCannotWorkAreRefusedBeforeTheFirstRate) {
    const Transcript t = boot("set_up_refusals.sh");
    struct Case {
        const char* run;
        std::string says;
    };
    for (const Case& c : {Case{"no_such_interface",
                              "could not start: vcan7: PELAX_InitCAN refused: code 12 "
                              "(no such network interface); nothing was checked"},
             // Which call refuses lo, and with which code, is the library's;
             // that no set-up with it can work is the table's.
             Case{"not_can", "could not start: lo: PELAX_"},
             Case{"one_name_twice",
                 "PELAX_SOCKETCAN: both channels name 'vxcan0'; the device will not open: "
                 "code 17 (library setting refused)\n"
                 "traffic_check: could not start: the device could not be opened: code 17"},
             Case{"one_interface_two_names",
                 "could not start: vxcan0: PELAX_InitCAN refused: code 17 (library setting refused)"},
             Case{"role_on_no_such_interface", "could not start: vcan7: PELAX_InitCAN refused: code 12"}}) {
        SCOPED_TRACE(c.run);
        const Section* s = t.find("run", c.run);
        ASSERT_NE(s, nullptr) << t.raw;
        EXPECT_EQ(s->exit_status, 2) << s->text;
        EXPECT_NE(s->text.find(c.says), std::string::npos) << s->text;
        EXPECT_EQ(s->text.find("kbit/s:"), std::string::npos) << "a rate was judged\n" << s->text;
    }
    const Section* alt = t.find("run", "one_interface_two_names");
    ASSERT_NE(alt, nullptr);
    EXPECT_NE(alt->text.find("'vxcan0' and 'chan0' are one interface"), std::string::npos) << alt->text;
    expect_link(t, "no_such_interface", "vxcan1", false);
    expect_link(t, "not_can", "vxcan1", false);
    expect_link(t, "one_interface_two_names", "vxcan0", false);
}

// The faults the kernel makes (netem on a vxcan pair, the CAN gateway between
// vcan interfaces): each check's verdict and counts are those candump's
// record calls for.
TEST_F(KernelSession, KernelFaultsGetTheVerdictCandumpsRecordCallsFor) {
    const Transcript t = boot("kernel_faults.sh");
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        int status;
        const char* reason;  // in the rate line; nullptr for PASS
    };
    for (const Case& c : {Case{"netem_delay", "vxcan0", "vxcan1", 0, nullptr},
             Case{"netem_loss", "vxcan0", "vxcan1", 1, "frames lost vxcan0->vxcan1"},
             Case{"netem_duplicate", "vxcan0", "vxcan1", 1, "duplicated vxcan0->vxcan1"},
             Case{"netem_reorder", "vxcan0", "vxcan1", 1, "out of order vxcan0->vxcan1"},
             Case{"netem_rising_delay", "vxcan0", "vxcan1", 0, nullptr},
             Case{"cangw_duplicate", "vcan0", "vcan1", 1, "frames duplicated vcan0->vcan1"},
             Case{"cangw_xor", "vcan0", "vcan1", 1, "frames failed the check"},
             Case{"cangw_gap", "vcan0", "vcan1", 1, "frames lost vcan0->vcan1"},
             Case{"cangw_new_identifier", "vcan0", "vcan1", 1, "frames lost vcan0->vcan1"},
             Case{"cangw_cut", "vcan0", "vcan1", 1, "frames failed the check"}}) {
        SCOPED_TRACE(c.name);
        const Section* run = t.find("run", c.name);
        const Section* dump = t.find("tests", std::string("candump_") + c.name);
        const Section* report = t.find("tests", std::string("report_") + c.name);
        ASSERT_TRUE(run != nullptr && dump != nullptr && report != nullptr) << t.raw;
        if (c.reason == nullptr) {
            EXPECT_EQ(run->exit_status, status_passing_but_for_the_host(run->text)) << run->text;
            EXPECT_TRUE(passed_but_for_the_host(run->text, "frames sent")) << run->text;
        } else {
            EXPECT_EQ(run->exit_status, c.status) << run->text;
            EXPECT_NE(run->text.find(c.reason), std::string::npos) << run->text;
        }
        const CandumpView seen = candump_view(dump->text, c.to, traffic_check::kDirectionId[0], 0);
        const long sent = report_figure(report->text, c.from, "sent");
        ASSERT_GT(sent, 0) << report->text;
        // The verdict's counts are candump's.
        EXPECT_EQ(report_figure(report->text, c.from, "lost"), sent - seen.distinct - seen.changed) << dump->text;
        EXPECT_EQ(report_figure(report->text, c.from, "duplicated"), seen.duplicates);
        EXPECT_EQ(report_figure(report->text, c.from, "reordered"), seen.reordered);
        EXPECT_EQ(report_figure(report->text, c.from, "corrupted"), seen.changed);
        const size_t line = run->text.find(" kbit/s: ");
        std::printf("%s: %s | candump: %ld whole, %ld again, %ld out of order, %ld changed of %ld sent\n", c.name,
            line == std::string::npos ? "?" : run->text.substr(line - 4, run->text.find('\n', line) - line + 4).c_str(),
            seen.distinct, seen.duplicates, seen.reordered, seen.changed, sent);
        // And candump saw the fault that was made.
        const std::string name = c.name;
        if (name == "netem_delay") {
            EXPECT_EQ(seen.distinct, sent) << "candump saw every frame";
            // The latency is the bridge's 1.2 s, timed on the host's clock
            // (the histogram's quantiles are within 1 %).
            const size_t median = report->text.find("\"median\": ");
            ASSERT_NE(median, std::string::npos);
            EXPECT_GE(std::atof(report->text.c_str() + median + 10), 0.99 * 1'200'000.0) << report->text;
        } else if (name == "netem_rising_delay") {
            EXPECT_EQ(seen.distinct, sent) << "candump saw every frame";
        } else if (name == "cangw_new_identifier") {
            EXPECT_EQ(seen.distinct + seen.changed, 0) << "candump saw none of that direction";
            EXPECT_GE(report_figure(report->text, c.from, "foreign"), sent) << "what did arrive is foreign";
        } else if (name == "netem_loss" || name == "cangw_gap") {
            EXPECT_LT(seen.distinct, sent) << "candump saw the loss";
        } else if (name == "netem_duplicate" || name == "cangw_duplicate") {
            EXPECT_GT(seen.duplicates, 0) << "candump saw the duplicates";
        } else if (name == "netem_reorder") {
            EXPECT_GT(seen.reordered, 0) << "candump saw frames out of order";
        } else {
            EXPECT_EQ(seen.changed, sent) << "candump saw every frame changed";
        }
    }
}

}  // namespace

// The figure that follows `before` in text, or -1.
long figure_after(const std::string& text, const std::string& before) {
    const size_t at = text.find(before);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + before.size());
}

// traffic_check in each role of the two link tests against can-utils' own
// programs, each peer's output beside: the echo test both ways, the
// sequence test both ways, and a lossy link that both sides complain of.
TEST_F(KernelSession, EachLinkTestRoleWorksAgainstCanUtils) {
    const Transcript t =
        boot("link_tests.sh", "-object can-bus,id=bus0 -device kvaser_pci,canbus=bus0 -device kvaser_pci,canbus=bus0");
    const auto run = [&](const std::string& name) -> const Section& {
        static const Section missing;
        const Section* s = t.find("run", name);
        if (s == nullptr) ADD_FAILURE() << "no run " << name << "\n" << t.raw;
        return s != nullptr ? *s : missing;
    };
    const auto peer = [&](const std::string& name) -> const Section& {
        static const Section missing;
        const Section* s = t.find("tests", name);
        if (s == nullptr) ADD_FAILURE() << "no peer output " << name << "\n" << t.raw;
        return s != nullptr ? *s : missing;
    };

    // canfdtest's device under test answered every frame of our host.
    const Section& host = run("fd_host_vxcan");
    EXPECT_EQ(host.exit_status, status_passing_but_for_the_host(host.text)) << host.text;
    const long host_sent = figure_after(host.text, "vxcan0 canfdtest host: ");
    EXPECT_GT(host_sent, 0) << host.text;
    EXPECT_TRUE(passed_but_for_the_host(
        host.text, std::to_string(host_sent) + " sent, " + std::to_string(host_sent) + " answered"))
        << host.text;

    // canfdtest's host against our device under test on the controllers.
    // A run that canfdtest failed for the guest's pace is run again by the
    // scenario; each run is judged by what both sides and the controllers'
    // own loss counts (before the first run, then after each) say.
    const auto lost_on = [&](const std::string& dev, int nth) {
        const Section* s = t.find("tests", "lost_" + dev, nth);
        return s != nullptr ? std::atol(s->text.c_str()) : -1;
    };
    bool passed = false;
    int attempt = 0;
    for (; attempt < 3 && !passed; ++attempt) {
        const Section* ours = t.find("run", "fd_dut_controllers", attempt);
        const Section* theirs = t.find("tests", "canfdtest_host_controllers", attempt);
        if (ours == nullptr && theirs == nullptr && attempt > 0) break;
        ASSERT_TRUE(ours != nullptr && theirs != nullptr) << "attempt " << attempt << "\n" << t.raw;
        const long lost0 = lost_on("can0", attempt + 1) - lost_on("can0", attempt);
        const long lost1 = lost_on("can1", attempt + 1) - lost_on("can1", attempt);
        ASSERT_TRUE(lost_on("can0", attempt) >= 0 && lost_on("can1", attempt + 1) >= 0) << t.raw;
        const long frames = figure_after(ours->text, "can1 canfdtest dut: ");
        // Our verdict names an overrun exactly when can1's controller lost frames.
        EXPECT_EQ(ours->text.find("overrun on can1") != std::string::npos, lost1 > 0) << lost1 << " lost on can1\n"
                                                                                      << ours->text;
        passed = theirs->text.find("Test messages sent and received: 1000") != std::string::npos;
        if (passed || lost1 > 0) continue;
        std::printf("canfdtest on the controllers, run %d: %ld lost on can0\n%s%s", attempt + 1, lost0,
            theirs->text.c_str(), ours->text.c_str());
        // Nothing lost on our side, which answered every test frame: what
        // canfdtest missed, can0's controller lost, or its own frame's echo
        // came after our answer.
        EXPECT_TRUE(lost0 > 0 || theirs->text.find("RX before TX!") != std::string::npos) << theirs->text;
        EXPECT_TRUE(passed_but_for_the_host(
            ours->text, std::to_string(frames) + " test frames, " + std::to_string(frames) + " answers"))
            << ours->text;
    }
    if (passed) {
        // The run that canfdtest passed: our side answered all it sent
        // (1000 and those in flight).
        const Section& canfdtest_host = *t.find("tests", "canfdtest_host_controllers", attempt - 1);
        EXPECT_EQ(canfdtest_host.exit_status, 0) << canfdtest_host.text;
        const Section& dut = *t.find("run", "fd_dut_controllers", attempt - 1);
        const long test_frames = figure_after(dut.text, "can1 canfdtest dut: ");
        EXPECT_GE(test_frames, 1000) << dut.text;
        EXPECT_TRUE(passed_but_for_the_host(
            dut.text, std::to_string(test_frames) + " test frames, " + std::to_string(test_frames) + " answers"))
            << dut.text;
    } else {
        std::printf("canfdtest on the controllers: the guest lost frames in each of three runs, each judged above\n");
    }

    // Our sequence: cansequence -r reports no gap, and candump recorded the
    // 1000 frames, 0 rising modulo 256.
    const Section& send = run("seq_send_vxcan");
    EXPECT_EQ(send.exit_status, status_passing_but_for_the_host(send.text)) << send.text;
    EXPECT_TRUE(passed_but_for_the_host(send.text, "vxcan0 cansequence send: 1000 sent")) << send.text;
    EXPECT_EQ(peer("cansequence_receive_vxcan").text.find("sequence"), std::string::npos)
        << peer("cansequence_receive_vxcan").text;
    std::istringstream dump(peer("candump_seq_send_vxcan").text);
    long frames = 0;
    for (std::string line; std::getline(dump, line);) {
        const size_t at = line.find(" vxcan1 002#");
        if (at == std::string::npos) continue;
        char want[3];
        std::snprintf(want, sizeof want, "%02X", unsigned(frames % 256));
        EXPECT_EQ(line.substr(at + 12), want) << "frame " << frames;
        ++frames;
    }
    EXPECT_EQ(frames, 1000);

    // cansequence's stream judged by us.
    EXPECT_EQ(peer("cansequence_send_vxcan").exit_status, 0);
    const Section& receive = run("seq_receive_vxcan");
    EXPECT_EQ(receive.exit_status, status_passing_but_for_the_host(receive.text)) << receive.text;
    EXPECT_TRUE(passed_but_for_the_host(receive.text, "vxcan1 cansequence receive: 1000 received")) << receive.text;

    // netem loses a tenth: we count as many lost as cansequence -r reports
    // missing, gap by gap, of the same stream.
    const Section& lossy = run("seq_receive_loss");
    EXPECT_EQ(lossy.exit_status, 1) << lossy.text;
    const long lost = figure_after(lossy.text, "FAIL: ");
    EXPECT_NE(lossy.text.find("FAIL: " + std::to_string(lost) + " frames lost on vxcan1"), std::string::npos)
        << lossy.text;
    long missing = 0;
    std::istringstream gaps(peer("cansequence_receive_loss").text);
    for (std::string line; std::getline(gaps, line);) {
        if (line.find("sequence CNT") != std::string::npos) missing += figure_after(line, "missing:");
    }
    EXPECT_GT(lost, 0) << lossy.text;
    EXPECT_EQ(lost, missing) << lossy.text << peer("cansequence_receive_loss").text;

    // The same loss under the echo test: answers missing.
    const Section& host_loss = run("fd_host_loss");
    EXPECT_EQ(host_loss.exit_status, 1) << host_loss.text;
    EXPECT_NE(host_loss.text.find("frames not answered on vxcan0"), std::string::npos) << host_loss.text;
}

// Lines of an ip monitor record that name the link.
std::vector<std::string> monitor_lines_of(const Section& monitor, const std::string& link) {
    std::vector<std::string> lines;
    std::istringstream text(monitor.text);
    for (std::string line; std::getline(text, line);) {
        if (line.find(": " + link + ": ") != std::string::npos || line.find(": " + link + "@") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// What traffic_check gives for a channel whose link is not CAN: a set-up
// that can never work, refused before the first rate.
constexpr int kUnusableLinkStatus = 2;

// A link that is not CAN named for a channel, the programs without
// CAP_NET_ADMIN, CAN FD frames during a check, a link set down by another
// program during one.
TEST_F(KernelSession, LinksThatAreNotCanOrMayNotBeChangedAreLeftAlone) {
    const Transcript t = boot(
        "link_refusals.sh", "-object can-bus,id=bus0 -device kvaser_pci,canbus=bus0 -device kvaser_pci,canbus=bus0");
    const auto section = [&](const std::string& kind, const std::string& name) -> const Section& {
        static const Section missing;
        const Section* s = t.find(kind, name);
        if (s == nullptr) ADD_FAILURE() << "no " << kind << " " << name << "\n" << t.raw;
        return s != nullptr ? *s : missing;
    };
    const auto says = [](const Section& s, const std::string& text) { return s.text.find(text) != std::string::npos; };
    for (const std::string who : {"root", "nobody"}) {
        SCOPED_TRACE(who);
        for (const std::string link : {"dummy0", "lo"}) {
            SCOPED_TRACE(link);
            const std::string stem = link == "lo" ? "lo" : "dummy";
            const std::string line = "PELAXx64: " + link + " is not a CAN interface\n";
            const std::string channel = link == "lo" ? "can1" : "can0";
            const Section& test = section("run", stem + "_test_" + who);
            EXPECT_TRUE(says(test, line)) << test.text;
            EXPECT_TRUE(says(test, "init device0 " + channel + " is error ret:18\n")) << test.text;
            EXPECT_TRUE(says(test, "test is over!\n")) << test.text;
            const Section& check = section("run", stem + "_check_" + who);
            EXPECT_EQ(check.exit_status, kUnusableLinkStatus) << check.text;
            EXPECT_TRUE(says(check, line)) << check.text;
            EXPECT_TRUE(says(check, "code 18")) << check.text;
            EXPECT_FALSE(says(check, "PASS")) << check.text;
            for (const std::string& run : {stem + "_test_" + who, stem + "_check_" + who}) {
                const std::vector<std::string> changes = monitor_lines_of(section("tests", "monitor_" + run), link);
                EXPECT_TRUE(changes.empty()) << run << " changed " << link << ":\n" << changes.front();
            }
        }
    }
    const Section& dummy_at_start = section("link", "dummy0_at_start");
    const Section& lo_at_start = section("link", "lo_at_start");
    EXPECT_FALSE(shown_up(dummy_at_start)) << dummy_at_start.text;
    EXPECT_FALSE(shown_up(lo_at_start)) << lo_at_start.text;

    // Without the right, each program says which change needed it.
    const Section& vxcan_test = section("run", "vxcan_down_test_nobody");
    EXPECT_TRUE(says(vxcan_test, "PELAXx64: bringing vxcan0 up needs CAP_NET_ADMIN (or bring it up beforehand)\n"))
        << vxcan_test.text;
    EXPECT_TRUE(says(vxcan_test, "start device0 can0 is error ret:14\n")) << vxcan_test.text;
    const Section& vxcan_check = section("run", "vxcan_down_check_nobody");
    EXPECT_EQ(vxcan_check.exit_status, 1) << vxcan_check.text;
    for (const std::string link : {"vxcan0", "vxcan1"}) {
        EXPECT_TRUE(says(vxcan_check, "PELAXx64: bringing " + link + " up needs CAP_NET_ADMIN")) << vxcan_check.text;
        EXPECT_TRUE(says(vxcan_check, link + " did not start: code 14")) << vxcan_check.text;
    }
    // Down at the asked rate: the rate is no change, bringing them up is.
    const Section& at_rate = section("run", "controllers_down_at_rate_no_net_admin");
    EXPECT_EQ(at_rate.exit_status, 1) << at_rate.text;
    EXPECT_FALSE(says(at_rate, "rate refused")) << at_rate.text;
    for (const std::string link : {"can0", "can1"}) {
        EXPECT_TRUE(says(at_rate, "PELAXx64: bringing " + link + " up needs CAP_NET_ADMIN")) << at_rate.text;
        EXPECT_TRUE(says(at_rate, link + " did not start: code 14")) << at_rate.text;
    }
    const Section& other_rate = section("run", "controllers_other_rate_nobody");
    EXPECT_EQ(other_rate.exit_status, 1) << other_rate.text;
    for (const std::string link : {"can0", "can1"}) {
        EXPECT_TRUE(says(other_rate, "PELAXx64: taking " + link + " down to change its bit rate needs CAP_NET_ADMIN"))
            << other_rate.text;
        EXPECT_TRUE(says(other_rate, "rate refused: code 14 (needs CAP_NET_ADMIN) on " + link)) << other_rate.text;
    }
    expect_link(t, "controllers_other_rate_nobody", "can0", true, "bitrate 250000");
    EXPECT_GE(expect_check_passes(t, "controllers_at_rate_nobody", "250"), 0);

    // CAN FD frames were on the bus (candump saw them); the library's
    // classical sockets do not see them, so the check passes without them.
    const Section& candump = section("tests", "fd_candump");
    for (const char* frame :
        {"vxcan0 123##5112233445566778899AABBCCDDEEFF", "vxcan0 121##50100000000000000", "vxcan1 7FF##4"}) {
        EXPECT_TRUE(says(candump, frame)) << candump.text;
    }
    EXPECT_EQ(expect_check_passes(t, "fd_frames", "500"), 0) << "FD frames counted as foreign";

    // Set down by another program: named, and up again afterwards, as found.
    const Section& set_down = section("run", "set_down");
    EXPECT_EQ(set_down.exit_status, 1) << set_down.text;
    EXPECT_TRUE(says(set_down, "vxcan0 was set down by another program during the rate")) << set_down.text;
    expect_link(t, "set_down", "vxcan0", true);
}
