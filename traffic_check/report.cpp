#include "traffic_check/report.h"

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "device/printable_text.h"

namespace traffic_check {

namespace {

std::string joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
    return text;
}

std::string field_text(const char* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != '\0') ++length;
    return pelax::printable_text(std::string_view(field, length));
}

const char* last_error_name(uint8_t code) {
    static const char* const kNames[] = {"none", "ACK", "bit", "stuff", "form", "CRC"};
    return code < 6 ? kNames[code] : "unknown";
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void print_rate_line(const Judged& j, std::FILE* out) {
    const RateResult& r = j.run.result;
    std::fprintf(out, "%5u kbit/s: %" PRIu64 " and %" PRIu64 " frames sent, %s%s%s\n", r.kbit, r.direction[0].sent,
                 r.direction[1].sent, j.verdict.pass ? "PASS" : "FAIL: ", joined(j.verdict.reasons).c_str(),
                 j.run.interrupted ? " (interrupted)" : "");
    std::fflush(out);
}

void print_table(const std::vector<Judged>& rates, std::FILE* out) {
    std::fprintf(out, "\n%6s %9s %9s %9s %9s %5s %5s %5s %5s %7s %15s %15s %8s %7s\n", "kbit/s", "sent 0>1", "sent 1>0",
                 "recv 0>1", "recv 1>0", "lost", "dup", "reord", "corr", "foreign", "lat 0>1 med/99", "lat 1>0 med/99",
                 "TEC/REC", "verdict");
    for (const Judged& j : rates) {
        const RateResult& r = j.run.result;
        const SequenceCounts& a = r.direction[0].counts;
        const SequenceCounts& b = r.direction[1].counts;
        char latency[2][32];
        for (int d = 0; d < 2; ++d) {
            std::snprintf(latency[d], sizeof latency[d], "%.0f/%.0f us", j.run.latency[d].median_us,
                          j.run.latency[d].p99_us);
        }
        char errors[24];
        std::snprintf(errors, sizeof errors, "%d/%d", std::max(r.errors[0].highest_tec, r.errors[1].highest_tec),
                      std::max(r.errors[0].highest_rec, r.errors[1].highest_rec));
        std::fprintf(out, "%6u %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %5" PRIu64 " %5" PRIu64
                          " %5" PRIu64 " %5" PRIu64 " %7" PRIu64 " %15s %15s %8s %7s\n",
                     r.kbit, r.direction[0].sent, r.direction[1].sent, a.received, b.received, a.lost + b.lost,
                     a.duplicated + b.duplicated, a.reordered + b.reordered, a.corrupted + b.corrupted,
                     a.foreign + b.foreign, latency[0], latency[1], errors, j.verdict.pass ? "PASS" : "FAIL");
    }
    std::fflush(out);
}

bool write_json(const std::string& path, const std::vector<Judged>& rates, const BoardInfo& board, bool interrupted) {
    std::ostringstream j;
    j << "{\n  \"board\": {\"hw_Version\": " << board.hw_Version << ", \"fw_Version\": " << board.fw_Version
      << ", \"dr_Version\": " << board.dr_Version << ", \"in_Version\": " << board.in_Version
      << ", \"can_Num\": " << int(board.can_Num)
      << ", \"str_Serial_Num\": " << json_string(field_text(board.str_Serial_Num, sizeof board.str_Serial_Num))
      << ", \"str_hw_Type\": " << json_string(field_text(board.str_hw_Type, sizeof board.str_hw_Type)) << "},\n";
    j << "  \"interrupted\": " << (interrupted ? "true" : "false") << ",\n  \"rates\": [";
    for (size_t i = 0; i < rates.size(); ++i) {
        const RateRun& run = rates[i].run;
        const RateResult& r = run.result;
        j << (i ? ",\n" : "\n") << "    {\"kbit\": " << r.kbit << ", \"pass\": " << (rates[i].verdict.pass ? "true" : "false")
          << ", \"reasons\": [";
        for (size_t k = 0; k < rates[i].verdict.reasons.size(); ++k) {
            j << (k ? ", " : "") << json_string(rates[i].verdict.reasons[k]);
        }
        j << "], \"init_code\": [" << r.init_code[0] << ", " << r.init_code[1] << "], \"open_code\": [" << r.open_code[0]
          << ", " << r.open_code[1] << "], \"directions\": [";
        for (int d = 0; d < 2; ++d) {
            const SequenceCounts& c = r.direction[d].counts;
            const Latency& l = run.latency[d];
            j << (d ? ", " : "") << "{\"from\": \"can" << d << "\", \"to\": \"can" << 1 - d << "\", \"sent\": "
              << r.direction[d].sent << ", \"received\": " << c.received << ", \"lost\": " << c.lost
              << ", \"duplicated\": " << c.duplicated << ", \"reordered\": " << c.reordered
              << ", \"corrupted\": " << c.corrupted << ", \"foreign\": " << c.foreign
              << ", \"drained\": " << (r.direction[d].drained ? "true" : "false") << ", \"latency_us\": {\"median\": "
              << l.median_us << ", \"p99\": " << l.p99_us << ", \"max\": " << l.max_us << ", \"samples\": " << l.samples
              << "}}";
        }
        j << "], \"channels\": [";
        for (int ch = 0; ch < 2; ++ch) {
            const ChannelErrorResult& e = r.errors[ch];
            j << (ch ? ", " : "") << "{\"name\": \"can" << ch << "\", \"highest_tec\": " << e.highest_tec
              << ", \"highest_rec\": " << e.highest_rec << ", \"final_tec\": " << e.final_tec
              << ", \"final_rec\": " << e.final_rec << ", \"bus_offs\": " << e.bus_offs
              << ", \"overruns\": " << e.overruns << ", \"last_error\": " << json_string(last_error_name(e.last_error))
              << "}";
        }
        j << "]}";
    }
    j << "\n  ]\n}\n";
    std::ofstream file(path, std::ios::binary);
    file << j.str();
    file.close();
    return static_cast<bool>(file);
}

bool write_junit(const std::string& path, const std::vector<Judged>& rates) {
    size_t failures = 0;
    for (const Judged& j : rates) failures += j.verdict.pass ? 0 : 1;
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"traffic_check\" tests=\"" << rates.size()
      << "\" failures=\"" << failures << "\">\n";
    for (const Judged& j : rates) {
        x << "  <testcase classname=\"traffic_check\" name=\"" << j.run.result.kbit << " kbit/s\"";
        if (j.verdict.pass) {
            x << "/>\n";
        } else {
            x << ">\n    <failure message=\"" << xml_text(joined(j.verdict.reasons)) << "\"/>\n  </testcase>\n";
        }
    }
    x << "</testsuite>\n";
    std::ofstream file(path, std::ios::binary);
    file << x.str();
    file.close();
    return static_cast<bool>(file);
}

}  // namespace traffic_check
