#include "can/frame_bits.h"

namespace can {

namespace {

constexpr uint16_t kCrc15Polynomial = 0x4599;
constexpr int kStuffRun = 5;

uint16_t crc15_step(uint16_t crc, uint8_t bit) {
    const bool feedback = (bit ^ (crc >> 14)) & 1u;
    crc = static_cast<uint16_t>((crc << 1) & 0x7fff);
    return feedback ? crc ^ kCrc15Polynomial : crc;
}

// Hands each bit of the frame, SOF to the end of the CRC and before
// stuffing, to emit(bit), in wire order.
template <typename Emit>
void for_each_unstuffed_bit(const CanFrame& frame, Emit&& emit) {
    uint16_t crc = 0;
    const auto bit = [&](uint8_t level) {
        crc = crc15_step(crc, level);
        emit(level);
    };
    const auto field = [&](uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bit(static_cast<uint8_t>((value >> i) & 1u));
    };
    bit(kDominant);  // SOF
    const uint8_t rtr = frame.remote ? kRecessive : kDominant;
    if (frame.extended) {
        field(frame.id >> 18, 11);  // base identifier
        bit(kRecessive);            // SRR
        bit(kRecessive);            // IDE
        field(frame.id & 0x3ffff, 18);
        bit(rtr);
        bit(kDominant);  // r1
        bit(kDominant);  // r0
    } else {
        field(frame.id & kStandardIdMask, 11);
        bit(rtr);
        bit(kDominant);  // IDE
        bit(kDominant);  // r0
    }
    const uint8_t dlc = data_length(frame.dlc);
    field(dlc, 4);
    if (!frame.remote) {
        for (int i = 0; i < dlc; ++i) field(frame.data[i], 8);
    }
    const uint16_t sum = crc;
    for (int i = 14; i >= 0; --i) emit(static_cast<uint8_t>((sum >> i) & 1u));
}

// Follows the stuffing rule over bits fed one by one: after five equal bits
// the opposite level is inserted, and it starts the next run.
class Stuffer {
public:
    // Feeds one bit; true when a stuff bit (of level stuff_level()) follows it.
    bool feed(uint8_t bit) {
        run_ = bit == last_ ? run_ + 1 : 1;
        last_ = bit;
        if (run_ != kStuffRun) return false;
        last_ = static_cast<uint8_t>(!last_);
        run_ = 1;
        return true;
    }
    uint8_t stuff_level() const { return last_; }

private:
    int run_ = 0;
    uint8_t last_ = 2;
};

}  // namespace

uint16_t crc15(std::span<const uint8_t> bits) {
    uint16_t crc = 0;
    for (uint8_t bit : bits) crc = crc15_step(crc, bit);
    return crc;
}

FrameBits unstuffed_bits(const CanFrame& frame) {
    FrameBits bits;
    for_each_unstuffed_bit(frame, [&](uint8_t bit) { bits.push_back(bit); });
    return bits;
}

StuffedBits stuff(const FrameBits& bits) {
    StuffedBits out;
    Stuffer stuffer;
    for (size_t i = 0; i < bits.size(); ++i) {
        out.level.push_back(bits[i]);
        out.position.push_back(static_cast<int16_t>(i));
        if (stuffer.feed(bits[i])) {
            out.level.push_back(stuffer.stuff_level());
            out.position.push_back(-1);
        }
    }
    return out;
}

int arbitration_end(const CanFrame& frame) { return frame.extended ? 32 : 13; }

unsigned frame_length_bits(const CanFrame& frame) {
    // Counted as the bits go by: this runs for every frame sent and carried.
    unsigned length = 0;
    Stuffer stuffer;
    for_each_unstuffed_bit(frame, [&](uint8_t bit) { length += stuffer.feed(bit) ? 2 : 1; });
    return length + kTailBits;
}

unsigned worst_case_length_bits(uint8_t dlc, bool extended) {
    const unsigned n = data_length(dlc);
    const unsigned stuffed_span = (extended ? 54u : 34u) + 8 * n;  // SOF to the end of the CRC
    return stuffed_span + (stuffed_span - 1) / 4 + kTailBits;
}

}  // namespace can
