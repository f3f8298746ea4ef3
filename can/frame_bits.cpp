#include "can/frame_bits.h"

namespace can {

namespace {

void append(std::vector<uint8_t>& bits, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>((value >> i) & 1u));
}

constexpr uint16_t kCrc15Polynomial = 0x4599;
constexpr int kStuffRun = 5;

}  // namespace

uint16_t crc15(const std::vector<uint8_t>& bits) {
    uint16_t crc = 0;
    for (uint8_t bit : bits) {
        const bool feedback = (bit ^ (crc >> 14)) & 1u;
        crc = static_cast<uint16_t>((crc << 1) & 0x7fff);
        if (feedback) crc ^= kCrc15Polynomial;
    }
    return crc;
}

std::vector<uint8_t> unstuffed_bits(const CanFrame& frame) {
    std::vector<uint8_t> bits;
    bits.reserve(54 + 64 + 15);
    bits.push_back(kDominant);  // SOF
    const uint8_t rtr = frame.remote ? kRecessive : kDominant;
    if (frame.extended) {
        append(bits, frame.id >> 18, 11);  // base identifier
        bits.push_back(kRecessive);        // SRR
        bits.push_back(kRecessive);        // IDE
        append(bits, frame.id & 0x3ffff, 18);
        bits.push_back(rtr);
        bits.push_back(kDominant);  // r1
        bits.push_back(kDominant);  // r0
    } else {
        append(bits, frame.id & kStandardIdMask, 11);
        bits.push_back(rtr);
        bits.push_back(kDominant);  // IDE
        bits.push_back(kDominant);  // r0
    }
    const uint8_t dlc = data_length(frame.dlc);
    append(bits, dlc, 4);
    if (!frame.remote) {
        for (int i = 0; i < dlc; ++i) append(bits, frame.data[i], 8);
    }
    append(bits, crc15(bits), 15);
    return bits;
}

StuffedBits stuff(const std::vector<uint8_t>& bits) {
    StuffedBits out;
    out.level.reserve(bits.size() + bits.size() / 4 + 1);
    out.position.reserve(out.level.capacity());
    int run = 0;
    uint8_t last = 2;
    for (size_t i = 0; i < bits.size(); ++i) {
        out.level.push_back(bits[i]);
        out.position.push_back(static_cast<int16_t>(i));
        run = bits[i] == last ? run + 1 : 1;
        last = bits[i];
        if (run == kStuffRun) {
            last = static_cast<uint8_t>(!last);
            out.level.push_back(last);
            out.position.push_back(-1);
            run = 1;
        }
    }
    return out;
}

int arbitration_end(const CanFrame& frame) { return frame.extended ? 32 : 13; }

unsigned frame_length_bits(const CanFrame& frame) {
    return static_cast<unsigned>(stuff(unstuffed_bits(frame)).level.size()) + kTailBits;
}

unsigned worst_case_length_bits(uint8_t dlc, bool extended) {
    const unsigned n = data_length(dlc);
    const unsigned stuffed_span = (extended ? 54u : 34u) + 8 * n;  // SOF to the end of the CRC
    return stuffed_span + (stuffed_span - 1) / 4 + kTailBits;
}

}  // namespace can
