// kozpack.cpp - the kozpack command line: create, list, test and extract KOZ archives.
//
// Owns nothing beyond the parsed command line. Errors go to stderr as one line starting
// "kozpack: "; the exit status is 0 on success, 1 when create left out files for their names
// or extract skipped existing files, 2 on any error (during list, test or extract: 130 after
// Ctrl-C, 143 after SIGTERM, 129 after SIGHUP).
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "embedded_stubs.h"
#include "pack/build/create.h"
#include "pack/build/name_list.h"
#include "pack/compress/encoder.h"
#include "pack/inspect/inspect.h"

namespace {

// Looked up by name in EMBEDDED_STUBS when create is given neither --stub nor --dos.
constexpr const char* BUILTIN_STUB = "kozmini";
// Chosen instead of BUILTIN_STUB when --dos is given; the built-in table may lack it, which
// use_builtin_stub turns into a usage error.
constexpr const char* DOS_STUB = "kozmini.exe";

// Printed as it is by -h, --help and help, with status 0; it describes the options that
// parse_create and run_inspect accept, so a new option needs a line here too.
constexpr const char* HELP =
    "Usage: kozpack COMMAND [OPTIONS] ...\n"
    "Build, list, test and unpack KOZ archives and self-extracting files.\n"
    "\n"
    "Commands:\n"
    "  create -o OUT [OPTIONS] PATH...  pack files and folders into OUT, a self-extracting\n"
    "                                   file (run it to extract; 'OUT -t' tests it); each\n"
    "                                   PATH is stored as given (a leading / or ../ is\n"
    "                                   removed), a folder with all that lies below it\n"
    "      -0 ... -9              store only (-0), fastest (-1) to smallest (-9); default -6.\n"
    "                             Time on 116 MB of C headers, 2 cores: -1 to -6 1.3-2.4 s,\n"
    "                             -7 and -8 about 4 s, -9 85 s (20 times -8, 4% smaller)\n"
    "      -C, --directory DIR    read the PATHs that follow from DIR (as tar does)\n"
    "      -T, --files-from FILE  also pack the PATHs listed in FILE, one a line (- reads\n"
    "                             the standard input: git ls-files | kozpack create -T -)\n"
    "      --null                 the lists of -T and --exclude-from end each name with a\n"
    "                             NUL byte, not a line end (names with line ends in them)\n"
    "      --exclude PATTERN      leave out files and folders that PATTERN (* ? [...])\n"
    "                             matches: the path below what is packed or any run of its\n"
    "                             parts (.git, build, '*.o'); may be given many times\n"
    "      --exclude-from FILE    the PATTERNs listed in FILE, one a line\n"
    "      --strict               refuse a name the extractor would refuse or split (a '\\'\n"
    "                             in a Linux name, a control byte) or one too long; without\n"
    "                             it such a file is left out with a warning and exit status 1\n"
    "      --comment TEXT         archive comment, shown when OUT runs (a line end is added)\n"
    "      --comment-file FILE    archive comment taken from FILE as it is\n"
    "      --stub FILE            extractor to put in front (default: the kozmini built\n"
    "                             into kozpack)\n"
    "      --dos                  the DOS extractor (kozmini.exe, built in) in front; says\n"
    "                             what DOS will make of each name it writes otherwise\n"
    "                             (TOOLONGN.TXT) or cannot create, and refuses two names that\n"
    "                             DOS would make one. Leaves out the Unix header, which the\n"
    "                             DOS program never reads (34 bytes an entry)\n"
    "      --dos-names            store every name as an 8.3 name of its own, upper case,\n"
    "                             folders too (LONGNA~1.TXT); -v shows what became what\n"
    "      --unix-header          keep the Unix header with --dos\n"
    "      --archive-only         write the bare archive, without an extractor\n"
    "      --dos-only             leave out the Unix header (mode, exact time, owner) of\n"
    "                             each entry: the DOS date and read-only bit only\n"
    "                             (a symbolic link becomes a file holding its target)\n"
    "      -L, --dereference      store what symbolic links inside folders point to, not\n"
    "                             the links (a PATH that is a link is always followed)\n"
    "      -v, --verbose          list each entry as it is written (no progress line)\n"
    "      -q, --quiet            no summary line, no progress line (on a terminal, for\n"
    "                             16 MB or more: MB done of the total, rate, time left)\n"
    "  list [--json] FILE               show the comment and the entries of FILE; --json:\n"
    "                                   one JSON object per entry, for scripts; (!) marks a\n"
    "                                   size beyond what kozpack makes of the entry's data\n"
    "                                   (more than 262144 times it: a compression bomb)\n"
    "  test [-q] FILE                   decode and check every entry of FILE; an entry\n"
    "                                   marked (!) fails\n"
    "  extract [-o] [-q] [--max-size SIZE] FILE [DIR] [NAME...]\n"
    "                                   unpack FILE into DIR (default: here) without running\n"
    "                                   it, or only the entries NAME selects; existing files\n"
    "                                   are skipped unless -o is given; files over SIZE\n"
    "                                   bytes (K, M, G allowed) are refused, with -p too;\n"
    "                                   DIR is made first, and one that cannot be written\n"
    "                                   is said once; a file that cannot be made says why\n"
    "      --max-total SIZE       refuse each file that would take what is written in all\n"
    "                             beyond SIZE bytes, with -p too\n"
    "      --force                extract entries marked (!) too\n"
    "      --same-permissions     modes as stored, setuid, setgid and sticky bits included,\n"
    "                             without the umask\n"
    "      --same-owner           owners as stored (when run as root)\n"
    "  extract -p|--stdout FILE NAME... write the files NAME selects to standard output\n"
    "\n"
    "On a terminal, create, test and extract keep a progress line for 16 MB or more (not\n"
    "with -q): MB done of the total, rate, time left.\n"
    "FILE may be a self-extracting file, a bare archive, or - for standard input (a pipe\n"
    "too). NAME is an entry's name or a pattern (* ? [...]), with / or \\ between folders;\n"
    "a folder's name selects everything in it.\n"
    "  -h, --help       this help\n"
    "  -V, --version    the version and the built-in stubs\n"
    "\n"
    "Exit status: 0 success, 1 files left out by create for their names or existing files\n"
    "skipped by extract, 2 error.\n";

// Thrown while reading the command line and caught in main, which adds the hint to try 'kozpack
// --help'.
struct UsageError {
    std::string message;
};

// An input named on the command line that cannot be read: not a usage error.
struct InputError {
    // Caught in main and printed without the help hint; thrown when a -T or --exclude-from list
    // cannot be read.
    std::string message;
};

// Prints the one "kozpack: " line and hands back the status, so callers can write `return
// fail(...)`; the status defaults to the error status 2.
int fail(const std::string& message, int status = koz::pack::STATUS_ERROR) {
    std::cerr << "kozpack: " << message << "\n";
    return status;
}

// The extractor built with kozpack and carried inside it, so that an installed or moved
// kozpack needs no file beside it: `name` is the Linux one (kozmini) or the DOS one
// (kozmini.exe), which a tree built without the DOS program does not carry.
void use_builtin_stub(koz::pack::CreateOptions& options, const char* name) {
    // A null result means the binary was built without that stub; the usage error stops create
    // before any output is written.
    const koz::pack::EmbeddedStub* stub = koz::pack::find_embedded_stub(name);
    if (stub == nullptr) throw UsageError{std::string("this kozpack carries no ") + name};
    // Only a label for messages, not a file that exists: the stub's bytes travel in stub_data
    // instead.
    options.stub_path = std::string(name) + " (built into kozpack)";
    // Copies the embedded bytes into the options, so the packer reads the extractor from memory
    // rather than from a file.
    options.stub_data.assign(stub->data, stub->data + stub->size);
}

// Takes the value of an option either glued (`--name=VALUE`, `-oVALUE`) or as the next word.
bool option_value(const std::vector<std::string>& args, size_t& i, const std::string& long_name,
                  const std::string& short_name, std::string& value) {
    // On a match `i` may be moved to the value word, so the caller's loop resumes after it; on no
    // match `i` and `value` are left as they were.
    const std::string& arg = args[i];
    if (arg == long_name || (!short_name.empty() && arg == short_name)) {
        // The option ends the command line with no value after it, as in `kozpack create -o`.
        if (i + 1 >= args.size()) throw UsageError{"option " + arg + " needs a value"};
        value = args[++i];
        return true;
    }
    // Glued long form: `--output=a.sh` gives "a.sh"; `--output=` gives an empty value.
    if (arg.rfind(long_name + "=", 0) == 0) {
        value = arg.substr(long_name.size() + 1);
        return true;
    }
    // Glued short form needs at least one character after the two-character option: `-oa.sh` gives
    // "a.sh", while `-o` alone was handled above as taking the next word.
    if (!short_name.empty() && arg.size() > 2 && arg.rfind(short_name, 0) == 0) {
        value = arg.substr(short_name.size());
        return true;
    }
    // Not this option: the caller tries the next one and finally reports an unknown option.
    return false;
}

// A folder as -C takes it: relative to the folder in effect before it.
std::string change_folder(const std::string& current, const std::string& to) {
    // With no -C yet, or an absolute folder, the new folder replaces the old one: "" then "src"
    // gives "src", "src" then "/tmp" gives "/tmp", "src" then "lib" gives "src/lib".
    if (current.empty() || (!to.empty() && to[0] == '/')) return to;
    return current + "/" + to;
}

// What create's command line asks for beyond the packer's own options.
struct CreateRequest {
    // Filled in during parsing; stub_data, dos_only and progress are settled after the loop, once
    // every option has been seen.
    koz::pack::CreateOptions options;
    // One entry per PATH, in command-line order, with each -T list expanded in place.
    std::vector<koz::pack::InputPath> paths;
    bool quiet = false;
    bool verbose = false;
    std::string comment_file;  // empty: the comment, if any, came with --comment
};

// A PATH, or a list of them (-T), in command-line order; `folder` is the -C in effect.
struct Operand {
    // True for a -T operand: `text` is then the list's file name (or "-" for standard input), not
    // a PATH.
    bool is_list;
    std::string text;
    std::string folder;
};

// Reads all of create's arguments in one pass, collecting PATHs and -T lists together with the -C
// folder current at that point. Conflicts are checked after the loop, so their order on the
// command line does not matter. The lists are read only then, which lets a --null given after -T
// still apply. It throws UsageError for a bad command line and InputError for a list that cannot
// be read.
CreateRequest parse_create(const std::vector<std::string>& args) {
    CreateRequest request;
    koz::pack::CreateOptions& options = request.options;
    // Remembered rather than acted on at once, so that checks such as --stub against --dos hold
    // whatever order the options come in.
    bool have_comment = false, stub_given = false, dos = false, unix_header = false;
    bool only_paths = false, null_separated = false;
    std::string folder;
    std::vector<Operand> operands;
    std::vector<std::string> exclusion_lists;
    // `i` may also be advanced inside option_value when an option takes the next word as its
    // value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        // A word that does not start with '-', an empty word, a lone "-" and every word after "--"
        // are PATHs; the -C folder is captured now, so a later -C changes only the PATHs that
        // follow it.
        if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back({false, arg, folder});
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg.size() == 2 && arg[1] >= '0' && arg[1] <= '9') {
            // Two characters, '-' then a digit: "-7" sets level 7; "-10" is longer and falls
            // through to an unknown option.
            options.level = arg[1] - '0';
        } else if (arg == "-q" || arg == "--quiet") {
            request.quiet = true;
        } else if (arg == "-v" || arg == "--verbose") {
            request.verbose = true;
        } else if (arg == "--dos") {
            dos = true;
        } else if (arg == "--dos-names") {
            options.dos_names = true;
        } else if (arg == "--unix-header") {
            unix_header = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--null") {
            null_separated = true;
        } else if (arg == "--archive-only") {
            options.archive_only = true;
        } else if (arg == "--dos-only") {
            options.dos_only = true;
        } else if (arg == "-L" || arg == "--dereference") {
            options.dereference = true;
        } else if (option_value(args, i, "--output", "-o", value)) {
            options.output = value;
        } else if (option_value(args, i, "--exclude-from", "", value)) {
            exclusion_lists.push_back(value);
        } else if (option_value(args, i, "--exclude", "", value)) {
            options.exclusions.add(value);
        } else if (option_value(args, i, "--files-from", "-T", value)) {
            operands.push_back({true, value, folder});
        } else if (option_value(args, i, "--directory", "-C", value)) {
            // Catches `--directory=` or an empty next word, which change_folder would otherwise
            // turn into a bare trailing '/'.
            if (value.empty()) throw UsageError{"option -C needs a folder"};
            folder = change_folder(folder, value);
        } else if (option_value(args, i, "--comment", "", value)) {
            // --comment and --comment-file share this flag, so at most one comment of either kind
            // is accepted.
            if (have_comment) throw UsageError{"give one comment only"};
            have_comment = true;
            options.comment = value;
            // The extractor prints the comment as it is; without a line end its first entry
            // line would run on from it.
            if (!options.comment.empty() && options.comment.back() != '\n') {
                // Counted as the user typed it: the line end added here is ours.
                if (options.comment.size() >= koz::MAX_COMMENT_LENGTH)
                    throw UsageError{"comment too long (" + std::to_string(value.size()) +
                                     " characters, at most " +
                                     std::to_string(koz::MAX_COMMENT_LENGTH - 1) +
                                     " with the line end --comment adds)"};
                // Only added when missing: a comment that already ends in a line end, or an empty
                // one, is kept unchanged and skips the length check above.
                options.comment += '\n';
            }
        } else if (option_value(args, i, "--comment-file", "", value)) {
            if (have_comment) throw UsageError{"give one comment only"};
            have_comment = true;
            // Only the name is kept here; run_create reads the file later, byte for byte, with no
            // line end added.
            request.comment_file = value;
        } else if (option_value(args, i, "--stub", "", value)) {
            options.stub_path = value;
            stub_given = true;
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    // Checked after the loop because -o may come after the PATHs.
    if (options.output.empty()) throw UsageError{"create needs -o OUT"};
    if (operands.empty()) throw UsageError{"create needs at least one PATH"};
    if (dos && stub_given) throw UsageError{"give --stub or --dos, not both"};
    if (unix_header && options.dos_only)
        throw UsageError{"give --unix-header or --dos-only, not both"};
    // Counts every reader of standard input: each `-T -` and each `--exclude-from -`; a bare "-"
    // PATH is not a list and is not counted.
    size_t from_standard_input = 0;
    for (const Operand& operand : operands) from_standard_input += operand.is_list && operand.text == "-";
    for (const std::string& list : exclusion_lists) from_standard_input += list == "-";
    // A second reader would find the stream already used up, so two such lists are refused.
    if (from_standard_input > 1) throw UsageError{"the standard input can be read only once"};

    // The DOS program never reads the Unix header: behind it, it only costs room.
    if (dos && !unix_header) options.dos_only = true;
    // Done after the loop so that --dos picks the DOS stub wherever it appears; an explicit --stub
    // keeps its own path.
    if (!stub_given) use_builtin_stub(options, dos ? DOS_STUB : BUILTIN_STUB);
    // The listing of -v would break into the line; it shows the progress itself.
    options.progress = !request.quiet && !request.verbose && isatty(2);

    // Shared by every list read below; it is filled in only when a read fails.
    std::string error;
    // The exclusion lists are read before the -T lists, so every pattern is in place before any
    // PATH is recorded.
    for (const std::string& list : exclusion_lists) {
        std::vector<std::string> patterns;
        // `null_separated` is the final --null setting, so it applies to every list no matter
        // where --null appeared.
        if (!koz::pack::read_name_list(list, null_separated, "exclusion list", patterns, error))
            throw InputError{error};
        for (const std::string& pattern : patterns) options.exclusions.add(pattern);
    }
    // Rebuilds the PATHs in command-line order, putting each -T list's names where the -T stood,
    // each with the folder captured for it.
    for (const Operand& operand : operands) {
        if (!operand.is_list) {
            request.paths.emplace_back(operand.text, operand.folder);
            continue;
        }
        std::vector<std::string> names;
        if (!koz::pack::read_name_list(operand.text, null_separated, "file list", names, error))
            throw InputError{error};
        for (const std::string& name : names) request.paths.emplace_back(name, operand.folder);
    }
    return request;
}

// One line on stdout; the "s" suffixes follow the counts, and the archive offset is left out for a
// bare archive, which has no extractor in front.
void print_summary(const koz::pack::CreateOptions& options,
                   const koz::pack::CreateSummary& summary) {
    // The temporary string whose c_str() is passed lives until printf returns, at the end of the
    // full expression.
    printf("kozpack: wrote %s: %zu file%s, %zu folder%s, %llu bytes in, %llu bytes out%s\n",
           options.output.c_str(), summary.files, summary.files == 1 ? "" : "s", summary.folders,
           summary.folders == 1 ? "" : "s", static_cast<unsigned long long>(summary.original_bytes),
           static_cast<unsigned long long>(summary.output_bytes),
           options.archive_only
               ? ""
               : (", archive at offset " + std::to_string(summary.archive_offset)).c_str());
}

// count_of(1, "name") gives "1 name"; count_of(3, "name") gives "3 names".
std::string count_of(size_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// One line for all the names DOS would write otherwise or could not create.
void warn_of_dos_names(const koz::pack::CreateSummary& summary) {
    // Shortened 3 and refused 1 gives "DOS will shorten 3 names and cannot create 1"; refused 2
    // alone gives "DOS cannot create 2 names".
    if (summary.dos_shortened == 0 && summary.dos_refused == 0) return;
    std::string line = "DOS will ";
    if (summary.dos_shortened > 0) line += "shorten " + count_of(summary.dos_shortened, "name");
    if (summary.dos_shortened > 0 && summary.dos_refused > 0)
        line += " and cannot create " + std::to_string(summary.dos_refused);
    else if (summary.dos_refused > 0)
        line = "DOS cannot create " + count_of(summary.dos_refused, "name");
    std::cerr << "kozpack: warning: " << line
              << "; --dos-names gives each name an 8.3 name of its own\n";
}

// Parses the request, loads any comment file, builds the archive and reports. The status is 2 on
// failure, 1 when files were left out for their names, 0 otherwise.
int run_create(const std::vector<std::string>& args) {
    CreateRequest request = parse_create(args);
    if (!request.comment_file.empty()) {
        // A comment file that cannot be opened fails before any packing starts.
        std::ifstream in(request.comment_file, std::ios::binary);
        if (!in)
            return fail("cannot read comment file " + request.comment_file + ": " +
                        strerror(errno));
        std::ostringstream text;
        // The whole file is taken as the comment, line ends included.
        text << in.rdbuf();
        request.options.comment = text.str();
    }
    // With -v the packer writes one line per entry to stdout as it goes; parse_create has already
    // turned the progress line off.
    if (request.verbose) request.options.listing = stdout;
    koz::pack::CreateSummary summary;
    std::vector<std::string> warnings;
    std::string error;
    const bool ok =
        koz::pack::create_archive(request.paths, request.options, summary, warnings, error);
    // Flushes the -v listing and anything else on stdout before the warnings go to stderr, so the
    // two streams appear in order when combined.
    fflush(stdout);
    // Warnings and the DOS name line are printed before the error check, so they appear even when
    // creation failed.
    for (const std::string& warning : warnings)
        std::cerr << "kozpack: warning: " << warning << "\n";
    warn_of_dos_names(summary);
    if (!ok) return fail(error);
    if (!request.quiet) print_summary(request.options, summary);
    // The summary is printed first; leaving files out still counts as success, but with status 1.
    if (summary.left_out > 0) {
        // Reads "1 file or folder was left out for its name" or "2 files or folders were left out
        // for their names".
        std::cerr << "kozpack: " << count_of(summary.left_out, "file") + " or folder"
                  << (summary.left_out == 1 ? " was" : "s were")
                  << " left out for " << (summary.left_out == 1 ? "its name" : "their names")
                  << "; --strict refuses instead\n";
        return koz::pack::STATUS_SKIPPED;
    }
    return koz::pack::STATUS_OK;
}

// A size in bytes, with an optional K, M or G (powers of 1024); 0 is refused, as it would
// mean no limit.
uint64_t parse_size(const std::string& text) {
    // Left at 0 when stoull throws, which the check below turns into a usage error.
    size_t used = 0;
    uint64_t value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The text after the digits: "4M" leaves "M", giving shift 20 and 4194304; "1.5K" leaves
    // ".5K", which is refused.
    const std::string suffix = text.substr(used);
    int shift = suffix.empty() ? 0 : suffix == "K" ? 10 : suffix == "M" ? 20 : suffix == "G" ? 30 : -1;
    // text[0] is read only when `used` is non-zero; a leading '-' is refused because stoull would
    // wrap it to a huge value; the last test refuses a value that would overflow on shifting, such
    // as 17179869184G.
    if (used == 0 || text[0] == '-' || shift < 0 || value == 0 || value > (UINT64_MAX >> shift))
        throw UsageError{"bad size " + text + " (bytes, or a number with K, M or G)"};
    return value << shift;
}

// Shared by list, test and extract: one parser in which each option is accepted only for the
// command it belongs to, followed by a dispatch to the matching inspect call.
int run_inspect(const std::string& command, const std::vector<std::string>& args) {
    bool quiet = false, overwrite = false, json = false, to_stdout = false;
    // The defaults apply unless --max-size, --max-total or --force are given for extract.
    koz::pack::ExtractLimits limits;
    // Value-initialised, so nothing is restored exactly unless --same-permissions or --same-owner
    // ask for it.
    koz::UnixMetaOptions restore{};
    std::vector<std::string> operands;
    bool only_operands = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        // Operands follow create's rule: a lone "-" is a FILE that names standard input.
        if (only_operands || arg.empty() || arg[0] != '-' || arg == "-")
            operands.push_back(arg);
        else if (command == "extract" && option_value(args, i, "--max-size", "", value))
            limits.max_size = parse_size(value);
        else if (command == "extract" && option_value(args, i, "--max-total", "", value))
            limits.max_total = parse_size(value);
        else if (arg == "--force" && command == "extract")
            limits.force = true;
        else if (arg == "--")
            only_operands = true;
        else if ((arg == "-q" || arg == "--quiet") && command != "list")
            quiet = true;
        else if ((arg == "-o" || arg == "--overwrite") && command == "extract")
            overwrite = true;
        else if (arg == "--same-permissions" && command == "extract")
            restore.exact_modes = true;
        else if (arg == "--same-owner" && command == "extract")
            restore.owners = true;
        else if ((arg == "-p" || arg == "--stdout") && command == "extract")
            to_stdout = true;
        else if (arg == "--json" && command == "list")
            json = true;
        else
            throw UsageError{"unknown option " + arg + " for " + command};
    }
    // list and test take exactly one FILE; extract takes FILE and then an optional DIR and NAMEs.
    if (command != "extract" && operands.size() != 1)
        throw UsageError{command + " takes one FILE"};
    if (command == "extract" && operands.empty())
        throw UsageError{"extract takes FILE [DIR] [NAME...]"};
    // With -p there is no DIR: every operand after FILE is a NAME, so at least one is needed.
    if (to_stdout && operands.size() < 2) throw UsageError{"extract --stdout takes FILE NAME..."};
    // Only a downgrade to a warning: extraction goes on with the owners left as the system gives
    // them.
    if (restore.owners && geteuid() != 0) {
        std::cerr << "kozpack: warning: --same-owner needs root; the owners are not restored\n";
        restore.owners = false;
    }
    // The progress line is drawn on stderr, so it is shown only when stderr is a terminal and -q
    // was not given.
    const bool progress = !quiet && isatty(2);
    std::string error;
    int status;
    if (command == "list") {
        status = koz::pack::list_archive(
            operands[0], json ? koz::pack::ListFormat::json : koz::pack::ListFormat::text,
            std::cout, error);
    } else if (command == "test") {
        status = koz::pack::test_archive(operands[0], quiet, std::cout, error, progress);
    } else if (to_stdout) {
        // Everything after FILE is a NAME here, unlike plain extract, where the second operand is
        // DIR.
        const std::vector<std::string> names(operands.begin() + 1, operands.end());
        // Flushes text buffered in std::cout before print_entries writes to the descriptor
        // directly, so nothing buffered lands after the file data.
        std::cout.flush();
        status = koz::pack::print_entries(operands[0], names, STDOUT_FILENO, error, limits);
    } else {
        // With FILE alone, first_name is 1 and the names list is empty, which selects every entry;
        // otherwise the NAMEs start after DIR.
        const size_t first_name = std::min<size_t>(2, operands.size());
        const std::vector<std::string> names(operands.begin() + first_name, operands.end());
        // An empty DIR stands for the current folder, the default the help text gives.
        status = koz::pack::extract_archive(operands[0], operands.size() > 1 ? operands[1] : "",
                                            names, overwrite, quiet, std::cout, error, restore,
                                            limits, progress);
    }
    std::cout.flush();
    // The error line is printed, but the status the callee returned is kept, so a skip or signal
    // status is not replaced by 2.
    if (!error.empty()) fail(error);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // args[0] is the command; the program name is dropped.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) throw UsageError{"no command given"};
        const std::string command = args[0];
        // Handled before any other command, so help needs no other argument and returns 0.
        if (command == "-h" || command == "--help" || command == "help") {
            std::cout << HELP;
            return 0;
        }
        if (command == "-V" || command == "--version") {
            // KOZ_VERSION comes from the build; the stub list shows what create can use without
            // --stub.
            std::cout << "kozpack " << KOZ_VERSION << "\nbuilt-in stubs:";
            for (size_t i = 0; i < koz::pack::EMBEDDED_STUB_COUNT; ++i)
                std::cout << " " << koz::pack::EMBEDDED_STUBS[i].name << " ("
                          << koz::pack::EMBEDDED_STUBS[i].size << " bytes)";
            std::cout << "\n";
            return 0;
        }
        // Everything after the command goes to its parser, which treats each word itself.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "create") return run_create(rest);
        if (command == "list" || command == "test" || command == "extract")
            return run_inspect(command, rest);
        throw UsageError{"unknown command " + command};
    } catch (const UsageError& usage) {
        // Only usage errors get the help hint; every branch here returns the error status 2.
        return fail(usage.message + " (try 'kozpack --help')");
    } catch (const InputError& input) {
        return fail(input.message);
    } catch (const std::exception& failure) {
        // Any other standard exception, such as one from a failed allocation, is reported with its
        // what() text instead of ending the program.
        return fail(std::string("internal error: ") + failure.what());
    } catch (...) {
        return fail("internal error: the extractor stopped without a reason");
    }
}
