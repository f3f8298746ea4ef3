// The records' byte layout as the library sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/device_library.h"

namespace {

// Copies the whole object representation, padding included, so a comparison also covers bytes that
// no field names. Record must be trivially copyable.
template <class Record>
std::vector<uint8_t> bytes_of(const Record& record) {
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

TEST(Records, ChannelConfigFieldsSitAtTheirBytes) {
    ChannelConfig config;
    // Zeroed first, so that a non-zero byte found below can only come from the two fields set
    // here.
    std::memset(&config, 0, sizeof config);
    config.baudrate = 0x11223344;
    config.sample_point = 0.875;
    const auto bytes = bytes_of(config);
    // Iterators don't convert to uint8_t, so the braces pick the range constructor and copy bytes
    // 8 to 11, lowest byte first.
    EXPECT_EQ((std::vector<uint8_t>{bytes.begin() + 8, bytes.begin() + 12}),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    double at14;
    std::memcpy(&at14, bytes.data() + 14, sizeof at14);
    EXPECT_EQ(at14, 0.875);
    // Byte 0 and the neighbours of baudrate (8 to 11) and sample_point (14 to 21) must stay
    // untouched.
    for (int i : {0, 7, 12, 13, 22, 23}) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Records, FrameRecordCounterIsLittleEndianAtByte12) {
    std::vector<uint8_t> bytes(sizeof(FrameRecord), 0);
    bytes[11] = 8;
    bytes[12] = 0x78;
    bytes[13] = 0x56;
    bytes[14] = 0x34;
    bytes[15] = 0x12;
    FrameRecord frame;
    std::memcpy(&frame, bytes.data(), bytes.size());
    EXPECT_EQ(frame.data_len, 8);
    uint32_t counter;
    std::memcpy(&counter, frame.data, sizeof counter);
    EXPECT_EQ(counter, 0x12345678u);
    EXPECT_EQ(bytes_of(frame), bytes);  // and back, byte for byte
}

TEST(Records, BoardInfoAndErrorInfoRoundTrip) {
    std::vector<uint8_t> board(sizeof(BoardInfo));
    // Steps of 7 give no value twice within 256 bytes, so a field read at a wrong offset shows a
    // wrong value. Byte 78 gets 547, stored as 35.
    for (size_t i = 0; i < board.size(); ++i) board[i] = static_cast<uint8_t>(i * 7 + 1);
    BoardInfo info;
    std::memcpy(&info, board.data(), board.size());
    EXPECT_EQ(info.hw_Version, 0x0801);  // bytes 1, 8
    EXPECT_EQ(info.can_Num, 10 * 7 + 1);
    EXPECT_EQ(static_cast<uint8_t>(info.str_Serial_Num[0]), 11 * 7 + 1);
    EXPECT_EQ(static_cast<uint8_t>(info.str_hw_Type[47]), static_cast<uint8_t>(78 * 7 + 1));
    EXPECT_EQ(bytes_of(info), board);

    std::vector<uint8_t> error(sizeof(ErrorInfo), 0);
    error[5] = 200;
    ErrorInfo errors;
    std::memcpy(&errors, error.data(), error.size());
    EXPECT_EQ(errors.send_error, 200);
    EXPECT_EQ(bytes_of(errors), error);
}

}  // namespace
