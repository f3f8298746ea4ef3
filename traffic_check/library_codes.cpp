/*
 * Gathers the library codes that a run's channels met, either as readable text on refused set-up
 * or as a set of distinct codes. Both kinds of run, rate and link test, pass through the same two
 * helpers, so they are worded and filtered alike.
 */
#include "traffic_check/library_codes.h"

#include "device/error_codes.h"

namespace traffic_check {

namespace {

// A nonzero init code takes precedence and hides the open code. A code that set_up_cannot_work
// turns down leaves text unchanged, so the callers return an empty string when no channel has a
// refusal to tell.
void add_refusal(int32_t init_code, int32_t open_code, const std::string& name, std::string& text) {
    const char* operation = init_code != 0 ? "PELAX_InitCAN" : "PELAX_OpenCAN";
    const int32_t code = init_code != 0 ? init_code : open_code;
    if (!pelax::set_up_cannot_work(code)) return;
    text += (text.empty() ? "" : "; ") + name + ": " + operation + " refused: " + pelax::code_text(code);
}

void add_codes(std::set<int32_t>& codes, std::initializer_list<int32_t> met) {
    for (const int32_t code : met) {
        if (code != 0) codes.insert(code);
    }
}

}  // namespace

std::string set_up_refusal(const RateResult& r, const ChannelNames& names) {
    std::string text;
    for (int ch = 0; ch < 2; ++ch) add_refusal(r.init_code[ch], r.open_code[ch], names.name[ch], text);
    return text;
}

std::string set_up_refusal(const LinkTestRate& run, const ChannelNames& names) {
    std::string text;
    // The name is looked up by the entry's own channel number, not by its position in the list.
    for (const RoleFindings& c : run.channels) add_refusal(c.init_code, c.open_code, names.name[c.channel], text);
    return text;
}

std::set<int32_t> codes_met(const RateResult& r) {
    std::set<int32_t> codes;
    for (int ch = 0; ch < 2; ++ch) {
        add_codes(codes,
            {r.init_code[ch], r.open_code[ch], r.close_code[ch], r.call_failure[ch].code, r.errors[ch].read_code});
    }
    return codes;
}

std::set<int32_t> codes_met(const LinkTestRate& run) {
    std::set<int32_t> codes;
    for (const RoleFindings& c : run.channels) {
        add_codes(codes, {c.init_code, c.open_code, c.close_code, c.call_failure.code, c.errors.read_code});
    }
    return codes;
}

}  // namespace traffic_check
