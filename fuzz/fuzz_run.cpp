// fuzz_run.cpp - fuzz target: a whole run of the stub's core on an arbitrary archive.
//
// The input is the archive; it is put behind ARCHIVE_SCAN_FIRST zero bytes, so that the
// scan's first offset finds it and every later offset can be tried on its bytes. Each input
// runs twice through main: with -t, which must create nothing, and extracting with -o into
// out/ of a scratch folder, which must create nothing beside out/ and the own file. main
// leaves through dos_terminate, which throws in every hosted build; the throw is caught here
// and the run counts as ended. kozpack's list and test read the same file in between, through
// the same core and their own code around it.
//
// A fault hook caps the work of one input at WORK_LIMIT polls of the input status (one per
// message or progress dot): an entry that declares gigabytes of zeros would otherwise hold
// the fuzzer for minutes without teaching it anything. Files are capped at FILE_SIZE_LIMIT
// bytes (SIGXFSZ ignored), so such an entry ends as a full disk instead.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/run_state.h"
#include "driver/driver.h"
#include "extract/paths.h"
#include "host/host_faults.h"
#include "koz_test_support.h"
#include "pack/inspect/inspect.h"
#include "test_process.h"

namespace {

constexpr uint32_t WORK_LIMIT = 400;
constexpr rlim_t FILE_SIZE_LIMIT = 8 << 20;

struct WorkLimitReached {};

uint32_t polls_left;
// The scratch folder, the own file in it and the target folder below it (ending in '/').
std::string scratch_folder;
std::string own_file;
std::string target;

int32_t limit_work(koz::HostCall call, int16_t, uint16_t) {
    if (call == koz::HostCall::input_status && polls_left-- == 0) throw WorkLimitReached{};
    return koz::HOST_CALL_RUNS;
}

// The paths in the scratch folder.
std::vector<std::string> scratch_contents() {
    std::vector<std::string> names;
    DIR* folder = opendir(scratch_folder.c_str());
    if (folder == nullptr) abort();
    while (dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(scratch_folder + "/" + entry->d_name);
    }
    closedir(folder);
    return names;
}

// One run of main with `args` behind the own path; returns its status.
int run_main(std::vector<std::string> args) {
    args.insert(args.begin(), own_file);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // main installs its own Ctrl-C handler; the fuzzer's comes back afterwards.
    struct sigaction saved {};
    sigaction(SIGINT, nullptr, &saved);
    koz::reset_run_state();
    polls_left = WORK_LIMIT;
    int status = -1;
    koz::test::HandleGuard handles;
    try {
        status = koz::main(static_cast<int>(args.size()), argv.data());
        koz::exit_program(status);
    } catch (const koz::test::Terminated& end) {
        status = end.status;
    } catch (const WorkLimitReached&) {
        koz::exit_cleanup();
        status = 0;
    }
    sigaction(SIGINT, &saved, nullptr);
    return status;
}

// kozpack list, then kozpack test, on the own file; each must end in one of its statuses.
void run_kozpack() {
    struct sigaction saved {};
    sigaction(SIGINT, nullptr, &saved);
    koz::test::HandleGuard handles;
    std::ostringstream listing;
    std::string error;
    for (bool test : {false, true}) {
        polls_left = WORK_LIMIT;
        int status = koz::pack::STATUS_ERROR;
        try {
            status = test ? koz::pack::test_archive(own_file, false, listing, error)
                          : koz::pack::list_archive(own_file, koz::pack::ListFormat::text,
                                                    listing, error);
        } catch (const WorkLimitReached&) {
            koz::exit_cleanup();
            status = koz::pack::STATUS_OK;
        }
        if (status != koz::pack::STATUS_OK && status != koz::pack::STATUS_ERROR) abort();
    }
    sigaction(SIGINT, &saved, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char scratch[] = "/tmp/koz-fuzz-run-XXXXXX";
    if (mkdtemp(scratch) == nullptr) abort();
    scratch_folder = scratch;
    own_file = scratch_folder + "/own.exe";
    target = scratch_folder + "/out/";
    atexit([] { koz::test::remove_tree(scratch_folder); });
    // The console is not looked at; it still runs, names and all.
    int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, 1);
    close(null_output);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{FILE_SIZE_LIMIT, FILE_SIZE_LIMIT};
    setrlimit(RLIMIT_FSIZE, &limit);
    koz::set_host_fault_hook(limit_work);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> own(koz::ARCHIVE_SCAN_FIRST, 0);
    own.insert(own.end(), data, data + size);
    FILE* file = fopen(own_file.c_str(), "wb");
    if (file == nullptr || fwrite(own.data(), 1, own.size(), file) != own.size()) abort();
    fclose(file);

    int status = run_main({"-t"});
    if (status < 0 || status > 2 || scratch_contents() != std::vector<std::string>{own_file})
        abort();   // -t wrote something, or the run ended in no known way

    run_kozpack();

    status = run_main({"-o", target});
    if (status < 0 || status > 2) abort();
    for (const std::string& path : scratch_contents())
        if (path != own_file && path + "/" != target) abort();   // written outside the target
    koz::test::remove_tree(target);
    return 0;
}
