// core_session_test.cpp - the guard around a run of the core: nothing a session sets outlives
// it, however the run ends, and a fatal stop comes back as the session's outcome.
#include "pack/inspect/core_session.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "archive/reader.h"
#include "extract/extract.h"
#include "host/host_faults.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/inspect/inspect.h"

namespace koz::pack {
namespace {

using test::TempDir;

std::string one_file_archive(const TempDir& dir) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("a.txt", Bytes{'a'});
    writer.add_end_marker();
    const std::string path = dir / "x.koz";
    test::write_file(path, std::string(writer.bytes().begin(), writer.bytes().end()));
    return path;
}

void expect_core_options_cleared() {
    EXPECT_EQ(options.target_dir, nullptr);
    EXPECT_EQ(options.overwrite, 0);
    EXPECT_EQ(options.test_only, 0);
    EXPECT_FALSE(unix_meta_options.exact_modes);
    EXPECT_FALSE(unix_meta_options.owners);
}

TEST(CoreSession, OptionsGoInAndAreClearedWhenTheSessionEnds) {
    TempDir dir;
    const std::string archive = one_file_archive(dir);
    {
        CoreOptions wanted;
        wanted.overwrite = true;
        wanted.target_dir = "out\\";
        wanted.unix_meta.exact_modes = true;
        CoreSession session(archive, wanted);
        std::string error;
        ASSERT_TRUE(session.open(error)) << error;
        EXPECT_EQ(options.quiet, 1);
        EXPECT_EQ(options.overwrite, 1);
        EXPECT_STREQ(options.target_dir, "out\\");
        EXPECT_TRUE(unix_meta_options.exact_modes);
    }
    expect_core_options_cleared();
}

// The core's fatal stop is the session's outcome and error line; a damaged header stops it.
TEST(CoreSession, FatalStopComesBackAsTheOutcome) {
    TempDir dir;
    const std::string archive = one_file_archive(dir);
    CoreSession session(archive, {});
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    // The entry's header, then its data taken for the next header.
    EXPECT_FALSE(session.run([] { read_header(); read_header(); }, error, "a.txt"));
    EXPECT_EQ(session.outcome().fatal, FatalError::bad_archive_header);
    EXPECT_FALSE(session.outcome().interrupted);
    EXPECT_EQ(error, archive + ": a.txt: Bad archive header");
    EXPECT_EQ(session.failure_status(), STATUS_ERROR);
}

// An exception that is not the core's passes through the session, and the core is left
// pointing at nothing of the session's: the target text it pointed at is gone with it.
TEST(CoreSession, ForeignExceptionLeavesNoOptionBehind) {
    TempDir dir;
    const std::string archive = one_file_archive(dir);
    set_host_fault_hook([](HostCall call, int16_t, uint16_t) -> int32_t {
        if (call == HostCall::create_file) throw std::runtime_error("out of luck");
        return HOST_CALL_RUNS;
    });
    std::ostringstream out;
    std::string error;
    EXPECT_THROW(extract_archive(archive, dir / "out", {}, true, true, out, error),
                 std::runtime_error);
    set_host_fault_hook(nullptr);
    expect_core_options_cleared();
    EXPECT_EQ(output_state.in_progress, 0);
}

}  // namespace
}  // namespace koz::pack
