// bit_input_test.cpp - bit order, the look-ahead, zeros after the data, and when reads happen.
#include "decode/bit_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "archive/reader.h"
#include "stream_builder.h"
#include "decode_harness.h"
#include "koz_test_support.h"
#include "host/dos.h"

namespace koz {
namespace {

using test::EntryFile;

TEST(BitInput, NoDataGivesZeroBitsAndReadsNothing) {
    EntryFile entry({});
    start_bit_input();
    EXPECT_EQ(look_ahead(), 0);
    EXPECT_EQ(entry.data_position(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(take_bits(16), 0);
    EXPECT_EQ(entry.data_position(), 0);
}

TEST(BitInput, FirstBitIsTheTopBitOfTheFirstByte) {
    EntryFile entry({0xA5});
    start_bit_input();
    EXPECT_EQ(entry.data_position(), 1);           // one read, of the one byte
    EXPECT_EQ(look_ahead(), 0xA500);
    EXPECT_EQ(take_bits(4), 10);                   // 1010
    EXPECT_EQ(look_ahead(), 0x5000);
    EXPECT_EQ(take_bits(4), 5);
    EXPECT_EQ(take_bits(16), 0);                   // zeros after the data
}

TEST(BitInput, TakeNothingAndTakeSixteen) {
    EntryFile entry({0x12, 0x34, 0x56, 0x78, 0x9A});
    start_bit_input();
    EXPECT_EQ(take_bits(0), 0);
    EXPECT_EQ(look_ahead(), 0x1234);
    EXPECT_EQ(take_bits(3), 0);                    // 000
    EXPECT_EQ(look_ahead(), 0x91A2);              // 1 0010 0011 0100 010
    EXPECT_EQ(take_bits(0), 0);
    EXPECT_EQ(look_ahead(), 0x91A2);
    EXPECT_EQ(take_bits(16), 0x91A2);
    EXPECT_EQ(look_ahead(), 0xB3C4);              // 1 0110 0111 1000 100
    skip_bits(16);
    EXPECT_EQ(look_ahead(), 0xD000);              // 1 1010, then zeros
}

TEST(BitInput, FieldsOfEveryWidthComeBackAsWritten) {
    std::mt19937 random(7);
    test::StreamBuilder writer;
    std::vector<std::pair<uint32_t, int>> fields;
    for (int i = 0; i < 5000; ++i) {
        int width = (int)(random() % 17);
        uint32_t value = width ? random() & ((1u << width) - 1) : 0;
        fields.push_back({value, width});
        writer.put(value, width);
    }
    EntryFile entry(writer.bytes());
    start_bit_input();
    for (auto [value, width] : fields) ASSERT_EQ(take_bits((uint8_t)width), value);
    EXPECT_EQ(take_bits(16), 0);
}

// 20000 bytes come in reads of 8192, 8192 and 3616, each made only when every byte before it
// has been taken: the position moves on exactly when the byte after a buffer's end is taken.
TEST(BitInput, ReadsFullBuffersOnlyWhenNeeded) {
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 37 + (i >> 8));
    EntryFile entry(data);
    start_bit_input();                             // takes bytes 0 and 1
    EXPECT_EQ(entry.data_position(), 8192);
    // Bytes the file still holds: the fast build takes more of the buffer at once.
    EXPECT_EQ(bit_input.data_left - bit_input.left, 20000 - 8192);
    for (size_t taken = 2; taken < data.size(); ++taken) {
        ASSERT_EQ(take_bits(8), data[taken - 2]);  // takes byte number `taken`
        long expected = taken < 8192 ? 8192 : taken < 16384 ? 16384 : 20000;
        ASSERT_EQ(entry.data_position(), expected) << "after taking byte " << taken;
    }
    EXPECT_EQ(bit_input.data_left, 0);
    EXPECT_EQ(take_bits(16), (data[19998] << 8) | data[19999]);
    EXPECT_EQ(take_bits(16), 0);
    EXPECT_TRUE(entry.next_is_after_data());       // nothing was read past the data
}

// A pipe gives short reads: only what has been written into it comes back. It is non-blocking,
// so a read made before its bytes are there fails and ends the run instead of hanging.
TEST(BitInput, ShortReadIsFollowedByANewReadForTheRest) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    archive_handle = (int16_t)ends[0];
    entry_header.compressed_size = 6;
    ASSERT_EQ(write(ends[1], "\x11\x22\x33", 3), 3);
    start_bit_input();                             // asks for 6, gets 3
    EXPECT_EQ(bit_input.data_left - bit_input.left, 3);
    EXPECT_EQ(take_bits(8), 0x11);                 // takes the third byte
    EXPECT_EQ(look_ahead(), 0x2233);
    ASSERT_EQ(write(ends[1], "\x44\x55\x66", 3), 3);
    EXPECT_EQ(take_bits(8), 0x22);                 // needs the fourth: asks for the last 3
    EXPECT_EQ(look_ahead(), 0x3344);
    EXPECT_EQ(take_bits(16), 0x3344);
    EXPECT_EQ(take_bits(16), 0x5566);
    EXPECT_EQ(bit_input.data_left, 0);
    close(ends[0]);
    close(ends[1]);
}

// The archive file ends inside the entry's data: the bytes that came are taken, then zeros.
TEST(BitInput, FileEndingInsideTheDataGivesZeros) {
    EntryFile entry({0xF0, 0x0F, 0xFF});
    entry_header.compressed_size = 100 + (int32_t)test::AFTER_DATA.size();
    start_bit_input();
    EXPECT_EQ(take_bits(16), 0xF00F);
    EXPECT_EQ(take_bits(8), 0xFF);
    for (uint8_t byte : test::AFTER_DATA) EXPECT_EQ(take_bits(8), byte);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(take_bits(16), 0);
    finish_bit_input();
    EXPECT_EQ(entry.data_position(), 3 + (long)test::AFTER_DATA.size());   // the file's end
}

TEST(BitInput, FailedReadIsFatal) {
    int directory = open("/tmp", O_RDONLY | O_DIRECTORY);   // reading it fails: EISDIR
    ASSERT_GE(directory, 0);
    archive_handle = (int16_t)directory;
    entry_header.compressed_size = 10;
    test::Outcome outcome = test::run_captured([] {
        start_bit_input();
        return 0;
    });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "\r\nCan't read file!  Damaged file?\r\n");
    close(directory);
}

// Wherever the decoder stops, finishing leaves the archive at the byte after the data.
TEST(BitInput, FinishPassesOverTheRestOfTheData) {
    std::vector<uint8_t> data(20000, 0x5A);
    for (int taken : {0, 2, 100, 8191, 8192, 8193, 16385, 19999, 20000, 20002}) {
        EntryFile entry(data);
        start_bit_input();
        for (int i = 2; i < taken; ++i) take_bits(8);
        finish_bit_input();
        EXPECT_TRUE(entry.next_is_after_data()) << "stopped after " << taken << " bytes";
    }
    EntryFile small({1, 2, 3});
    start_bit_input();
    finish_bit_input();
    EXPECT_TRUE(small.next_is_after_data());
}

}  // namespace
}  // namespace koz
