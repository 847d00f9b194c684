// Tests of the console routines: the line-end rule, quiet mode, fatal_error, format_decimal.
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "koz_test_support.h"
#include "test_process.h"

namespace koz {
namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
};

TEST_F(ConsoleTest, PrintTextPutsCarriageReturnBeforeEveryLineFeed) {
    struct Case {
        const char* text;
        std::string written;
    } cases[] = {
        {"A\nB", std::string("A\r\nB")},
        {"A\r\nB", std::string("A\r\r\nB")},  // even when one is already there
        {"", std::string()},
        {"\n\n", std::string("\r\n\r\n")},
        {"tab\tbell\a", std::string("tab\tbell\a")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::capture_stdout([&] { print_text(c.text); }), c.written) << c.text;
    }
    EXPECT_EQ(test::capture_stdout([] { print_newline(); }), "\r\n");
}

// The Linux build says where to learn its options; the DOS build has none to learn.
std::string bad_parameter_hint() {
#if defined(KOZ_DOS)
    return "";
#else
    return "Try --help\r\n";
#endif
}

TEST_F(ConsoleTest, QuietWritesNothingButFatalStillEndsWithTwo) {
    options.quiet = 1;
    EXPECT_EQ(test::capture_stdout([] { print_text("text\n"); print_newline(); }), "");
    test::Outcome outcome =
        test::run_captured([]() -> int { fatal_error(FatalError::bad_parameter); });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
}

TEST_F(ConsoleTest, FatalErrorPutsTheMessageOnALineOfItsOwn) {
    test::Outcome outcome =
        test::run_captured([]() -> int { fatal_error(FatalError::bad_parameter); });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "\r\nBad parameter\r\n" + bad_parameter_hint());
}

// Each kind prints its own message and is left in the run state for a hosted caller to read.
TEST_F(ConsoleTest, FatalErrorRecordsItsKind) {
    struct Case {
        FatalError kind;
        const char* message;
    } cases[] = {
        {FatalError::bad_parameter, "Bad parameter"},
        {FatalError::found_errors, "Found error(s)!"},
        {FatalError::bad_archive_header, "Bad archive header"},
        {FatalError::header_data_error, "Header data error!"},
        {FatalError::read_failed, "Can't read file!  Damaged file?"},
        {FatalError::write_failed, "Can't write file!  Disk full?"},
        {FatalError::bad_file_data, "Bad file data"},
    };
    EXPECT_STREQ(fatal_message(FatalError::none), "");
    for (const Case& c : cases) {
        reset_run_state();
        test::Outcome outcome = test::run_captured([&]() -> int { fatal_error(c.kind); });
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_EQ(outcome.out, std::string("\r\n") + c.message + "\r\n" +
                                   (c.kind == FatalError::bad_parameter ? bad_parameter_hint() : ""));
        EXPECT_EQ(run_state.fatal, c.kind) << c.message;
    }
}

TEST_F(ConsoleTest, FormatDecimal) {
    struct Case {
        int16_t value;
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {305, "305"}, {32767, "32767"},
        // The 16 bits are read as unsigned, so counts beyond 32767 print as they are.
        {static_cast<int16_t>(32768), "32768"}, {static_cast<int16_t>(65535), "65535"},
    };
    for (const Case& c : cases) {
        char buffer[10];
        memset(buffer, 'x', sizeof buffer);
        format_decimal(c.value, buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(ConsoleTest, TextLengthStopsAt65535) {
    EXPECT_EQ(text_length(""), 0);
    EXPECT_EQ(text_length("abc"), 3);
    std::string huge(70000, 'x');  // a hosted argument can be this long
    EXPECT_EQ(text_length(huge.c_str()), 65535);
}

TEST_F(ConsoleTest, CountersStopAtTheirLargestValue) {
    uint16_t counter = 65534;
    count_up(counter);
    EXPECT_EQ(counter, 65535);
    count_up(counter);
    EXPECT_EQ(counter, 65535);  // a wrap to 0 would hide every error counted before it
}

}  // namespace
}  // namespace koz
