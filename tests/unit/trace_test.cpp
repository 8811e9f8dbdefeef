// The orbit tracer, run as its users run it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orbit/lorenz_stepper.hpp"
#include "orbit/singing.hpp"

// Each test starts the tracer as a child process and compares its exit status, standard output and
// standard error with expected values. The options come from options() or a literal list.
// run_trace() puts them after the words from trace_command(), starts the program, collects both
// streams and returns them as a TraceRun. Numbers are compared as printed hexadecimal text, so a
// difference in the last bit of a result fails a test. The tests share no state, since every run
// has its own process, pipe and temporary file.
extern char** environ;

namespace quorvale {
namespace {

// An exit status of -1 means that the process did not start or was ended by a signal. A normal
// exit gives 0 to 255, so the two cannot be confused.
struct TraceRun {
    int exit_status = -1;
    std::string output;
    std::string errors;
};

// Reads until read() returns 0 or less, so an error ends the text just as the end of the data
// does. On a pipe the end comes once every write end is closed, the caller's own included.
std::string read_all(int descriptor) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The command that starts the tracer: the tracer itself, or, in a cross build, the emulator
// with the tracer as its program.
std::vector<std::string> trace_command() {
    std::vector<std::string> words;
#if defined(QUORVALE_TRACE_LAUNCHER)
    const std::string launcher = QUORVALE_TRACE_LAUNCHER;
    // Splits the launcher at each '|'. For "emu|-a" the first pass finds the bar at 3 and takes
    // "emu", and the second finds none, takes "-a" up to the length 6 and sets start to 7, which
    // ends the loop. Because the test is <=, a trailing bar adds an empty last word.
    for (std::size_t start = 0; start <= launcher.size();) {
        const std::size_t end = std::min(launcher.find('|', start), launcher.size());
        words.push_back(launcher.substr(start, end - start));
        start = end + 1;
    }
#endif
    words.emplace_back(QUORVALE_TRACE_PATH);
    return words;
}

// The child's standard output comes through a pipe and its standard error through a temporary
// file. With two pipes read one after the other, a child filling the second would block while this
// process still waited on the first.
TraceRun run_trace(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = trace_command();
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change or go out of scope before
    // the process has been started.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The argument array has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    const std::string program = words.front();

    int output_pipe[2];
    EXPECT_EQ(pipe(output_pipe), 0);
    char errors_path[] = "/tmp/quorvale-trace-errors-XXXXXX";
    const int errors_file = mkstemp(errors_path);
    EXPECT_GE(errors_file, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors_file, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output_pipe[0]);
    pid_t child = 0;
    // posix_spawnp() returns an error number instead of setting errno, so 0 means success. It
    // looks the program up in PATH when the name has no slash, which lets a launcher be given by
    // its bare name.
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading. While it stays open the
    // pipe never reports its end, and read_all() would wait forever.
    close(output_pipe[1]);
    TraceRun run;
    if (spawned == 0) {
        // The output is read before the wait. A child that prints more than the pipe can hold
        // blocks until someone reads, so waiting first could leave both processes stuck.
        run.output = read_all(output_pipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ADD_FAILURE() << "cannot run " << program;
    }
    close(output_pipe[0]);
    // The child wrote through a duplicate of this descriptor, and duplicates share one file
    // offset. The offset therefore stands after the child's last byte and has to go back to the
    // start.
    lseek(errors_file, 0, SEEK_SET);
    run.errors = read_all(errors_file);
    close(errors_file);
    unlink(errors_path);
    return run;
}

// Builds a complete set of options with each value as a separate argument. The values stay plain
// texts, so a test can pass malformed ones such as "ten" or "5x" unchanged.
std::vector<std::string> options(const char* plane, const char* sound, const char* sigma, const char* r, const char* b,
                                 const char* points) {
    return {"--plane", plane, "--sound", sound, "--sigma", sigma, "--r", r, "--b", b, "--points", points};
}

std::string last_line_before_end(const std::string& output) {
    // For "a\nb\nend: x" end is 3, the newline before it is at 1, and the result is "b". If the
    // wanted line is the first of the output, start is npos, start + 1 wraps to 0 and the line is
    // still returned whole.
    const std::size_t end = output.rfind("\nend:");
    const std::size_t start = output.rfind('\n', end - 1);
    return output.substr(start + 1, end - start - 1);
}

// The expected texts were worked out in exact rational arithmetic, every operation rounded
// to 64 bits, and written in C's %La form.
TEST(OrbitTrace, PrintsTheParametersAndEachPointExactly) {
    // The printed values have a leading digit from 8 to f: 28 is 0xe (14) times 2, and 2.7 is
    // 0xa.ccc… (10.8) divided by 4. Point 0 has y near 3.14, and its row is 250 - 8y = 224.87,
    // printed as 225.
    const TraceRun run = run_trace(options("xy", "off", "10", "28", "2.7", "2"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output,
              "params 0xap+0 0xep+1 0xa.ccccccccccccccdp-2\n"
              "0 0xc.90fdc1615ebf8p-2 0xc.90fdc1615ebf8p-2 0xc.90fdc1615ebf8p-2 372 225 1 -\n"
              "1 0xc.90fdc1615ebf8p-2 0xc.afb1307581bbe76p-2 0xc.919919f33fd1c1cp-2 372 225 1 -\n"
              "end: ran 2 points\n");
}

TEST(OrbitTrace, CountsPointsAcrossPasses) {
    // A silent pass has 10,001 points, so 10,002 is the smallest count that enters a second pass.
    // The last point must carry number 10001, which shows that numbering does not restart.
    const TraceRun run = run_trace(options("xy", "off", "10", "28", "2.7", "10002"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(last_line_before_end(run.output),
              "10001 -0xb.dacae064b1859bdp+0 -0xc.6b46a2fc3212d4cp+0 0xf.555fa3ea353c7f1p+1 147 349 1 -");
    EXPECT_TRUE(run.output.ends_with("\nend: ran 10002 points\n"));
}

TEST(OrbitTrace, ZeroPointsPrintsOnlyTheFirstAndLastLines) {
    const TraceRun run = run_trace(options("yz", "on", "1", "2", "3", "0"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "params 0x8p-3 0x8p-2 0xcp-2\nend: ran 0 points\n");
}

TEST(OrbitTrace, AnOrbitLeavingTheSixteenBitRangeEndsWithErrorSixAtThatPoint) {
    // 1e4000 is far beyond the range of a double but within the 80-bit extended range, so it is
    // read as given and the failure comes from the orbit itself. The exit status stays 0 because
    // such an ending is reported in the output.
    const TraceRun run = run_trace(options("xy", "off", "10", "1e4000", "2.7", "100"));
    EXPECT_EQ(run.exit_status, 0);
    // Point 1's row, 250 - 8y with y near 1.3e3997, does not fit 16 bits.
    EXPECT_EQ(last_line_before_end(run.output).substr(0, 2), "0 ");
    EXPECT_TRUE(run.output.ends_with("\nend: error 6 at point 1\n")) << run.output;
}

TEST(OrbitTrace, ASungFrequencyBelowThirtySevenEndsWithErrorFiveAtThatPoint) {
    const TraceRun run = run_trace(options("xz", "on", "10", "-3000", "2.7", "100"));
    EXPECT_EQ(run.exit_status, 0);
    // With sound on, the last column holds a number where silent runs print a dash. It falls from
    // 534 to 152, and point 2 gets no line of its own before the error.
    EXPECT_EQ(run.output,
              "params 0xap+0 -0xb.b8p+8 0xa.ccccccccccccccdp-2\n"
              "0 0xc.90fdc1615ebf8p-2 0xc.90fdc1615ebf8p-2 0xc.90fdc1615ebf8p-2 372 444 1 534\n"
              "1 0xc.90fdc1615ebf8p-2 -0x8.a703302ceb3be23p+2 0xa.b0e49a16da9ccf8p-2 372 448 1 152\n"
              "end: error 5 at point 2\n");
}

TEST(OrbitTrace, ReadsItsParametersAsTheProgramsPromptsReadThem) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // Not a number reads as zero, a trailing text is ignored, a radix literal is whole, a
    // magnitude beyond the extended range saturates at 2^127.
    const Case cases[] = {
        {"ten", "0x0p+0"},   {"", "0x0p+0"},         {"28x", "0xep+1"}, {"&H1F", "0xf.8p+1"},
        {"-abc", "-0x0p+0"}, {"1e5000", "0x8p+124"}, {"inf", "0x0p+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TraceRun run = run_trace(options("xy", "off", c.text, "28", "2.7", "0"));
        EXPECT_EQ(run.exit_status, 0);
        // "params " is 7 characters long, so the search from position 7 finds the space that ends
        // the first value. Sigma alone is compared.
        EXPECT_EQ(run.output.substr(0, run.output.find(' ', 7)), std::string("params ") + c.printed);
    }
}

// With r at -3000 the run ends in an error at point 2, so three points are enough for the
// comparison to cover the parameters, two point lines and the error ending.
TEST(OrbitTrace, TakesEachValueAfterAnEqualsSignOrAsTheNextArgument) {
    const TraceRun separate = run_trace(options("xz", "on", "10", "-3000", "2.7", "3"));
    const TraceRun joined = run_trace({"--plane=xz", "--sound=on", "--sigma=10", "--r=-3000", "--b=2.7", "--points=3"});
    const TraceRun mixed =
        run_trace({"--points=3", "--b", "2.7", "--r=-3000", "--sigma", "10", "--sound=on", "--plane", "xz"});
    EXPECT_EQ(separate.exit_status, 0);
    EXPECT_EQ(joined.exit_status, 0);
    EXPECT_EQ(mixed.exit_status, 0);
    EXPECT_EQ(joined.output, separate.output);
    EXPECT_EQ(mixed.output, separate.output);
    EXPECT_EQ(joined.errors, "");
    // A value may itself hold '=' or start with '-'; an empty value is a text like any other.
    const TraceRun odd_values =
        run_trace({"--plane", "xy", "--sound", "off", "--sigma=", "--r", "-28", "--b=2=7", "--points", "0"});
    EXPECT_EQ(odd_values.exit_status, 0);
    EXPECT_EQ(odd_values.output, "params 0x0p+0 -0xep+1 0x8p-2\nend: ran 0 points\n");
}

TEST(OrbitTrace, HelpGoesToStandardOutputWithStatusZero) {
    // The second list lacks most of the required options, yet help still wins over the complaint
    // about missing ones.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--plane", "xy", "--help"}}) {
        const TraceRun run = run_trace(arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_TRUE(run.output.starts_with("usage: quorvale-trace --plane")) << run.output;
        EXPECT_NE(run.output.find("--points N"), std::string::npos);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(OrbitTrace, BadOptionsAreNamedWithTheUsageAndExitStatusTwo) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    };
    // The list is taken by value, so every case extends its own copy and the shared set stays as
    // it was.
    const auto with = [](std::vector<std::string> arguments, std::initializer_list<const char*> more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // This set is valid as it stands, so the words added to it are the sole cause of the error in
    // a case.
    const auto all = options("xy", "off", "10", "28", "2.7", "5");
    // The cases with just "extra" or "--points=" also lack other options. Their messages show that
    // a bad word is reported ahead of a missing option.
    const Case cases[] = {
        {"no options", {}, "missing option: --plane"},
        {"missing option",
         {"--plane", "xy", "--sound", "off", "--sigma", "10", "--r", "28", "--b", "2.7"},
         "missing option: --points"},
        {"missing value",
         {"--plane", "xy", "--sound", "off", "--sigma", "10", "--r", "28", "--b", "2.7", "--points"},
         "missing value for option: --points"},
        {"stray argument", with(all, {"extra"}), "unexpected argument: extra"},
        {"stray argument first", with({"extra"}, {}), "unexpected argument: extra"},
        {"end of options marker", with(all, {"--"}), "unexpected argument: --"},
        {"short option", with(all, {"-p"}), "unexpected argument: -p"},
        {"short options run together", with(all, {"-hh"}), "unexpected argument: -hh"},
        {"help with a value", with(all, {"--help=1"}), "unknown option: --help"},
        {"no name before the equals sign", with(all, {"--=1"}), "unknown option: --"},
        {"unknown option", with(all, {"--colour", "9"}), "unknown option: --colour"},
        {"unknown option with a value", with(all, {"--colour=9"}), "unknown option: --colour"},
        {"a prefix is no option", with(all, {"--poin=5"}), "unknown option: --poin"},
        {"option twice", with(all, {"--plane", "xz"}), "option given twice: --plane"},
        {"option twice, once joined", with(all, {"--points=7"}), "option given twice: --points"},
        {"plane", options("xx", "off", "10", "28", "2.7", "5"), "bad value for --plane: 'xx'"},
        {"sound", options("xy", "yes", "10", "28", "2.7", "5"), "bad value for --sound: 'yes'"},
        {"negative points", options("xy", "off", "10", "28", "2.7", "-1"), "bad value for --points: '-1'"},
        {"points not a number", options("xy", "off", "10", "28", "2.7", "5x"), "bad value for --points: '5x'"},
        {"empty points", with({"--points="}, {}), "bad value for --points: ''"},
        {"points beyond 64 bits", options("xy", "off", "10", "28", "2.7", "99999999999999999999"),
         "bad value for --points: '99999999999999999999'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceRun run = run_trace(c.arguments);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.output, "");
        // The newline after the message makes this a check of the entire first line, so extra text
        // after the option's name would fail.
        EXPECT_TRUE(run.errors.starts_with(std::string("quorvale-trace: ") + c.message + "\n")) << run.errors;
        EXPECT_NE(run.errors.find("usage: quorvale-trace"), std::string::npos) << run.errors;
    }
}

// Every plane and profile of two parameter sets over three silent passes' worth of points
// (30,003): the whole output is the same bytes on every processor and with either real. The
// digests (64-bit FNV-1a of the output) were taken from the x87 build.
TEST(OrbitTrace, ThreePassesOfEveryPlaneAndProfileGiveTheRecordedOutput) {
    struct Case {
        const char* plane;
        const char* sound;
        const char* sigma;
        const char* r;
        const char* b;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"xy", "off", "10", "28", "2.7", 0xa5b895fa4180ea5b}, {"xy", "off", "16", "45.92", "4", 0x486e4eca17295ea8},
        {"xy", "on", "10", "28", "2.7", 0x9c310761175f8728},  {"xy", "on", "16", "45.92", "4", 0xd522f07a4b965b71},
        {"xz", "off", "10", "28", "2.7", 0x632b6602311f3184}, {"xz", "off", "16", "45.92", "4", 0x1f3092fb2221a73c},
        {"xz", "on", "10", "28", "2.7", 0x9fb2b53da5c0543a},  {"xz", "on", "16", "45.92", "4", 0xdc94a5a333dc4804},
        {"yz", "off", "10", "28", "2.7", 0x1e6efe616a213c50}, {"yz", "off", "16", "45.92", "4", 0x83236241f06e3833},
        {"yz", "on", "10", "28", "2.7", 0xc356b6b1cd69aa76},  {"yz", "on", "16", "45.92", "4", 0xee11554413c36eb8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plane) + " " + c.sound + " " + c.sigma + " " + c.r + " " + c.b);
        const TraceRun run = run_trace(options(c.plane, c.sound, c.sigma, c.r, c.b, "30003"));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_TRUE(run.output.ends_with("\nend: ran 30003 points\n"));
        std::uint64_t digest = 0xcbf29ce484222325;
        for (const char byte : run.output) {
            // The byte is mixed in before the multiplication, which wraps modulo 2^64. Without the
            // cast, a byte above 0x7f would be sign-extended where char is signed and would give
            // another digest.
            digest = (digest ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
        }
        EXPECT_EQ(digest, c.digest) << std::hex << digest;
    }
}

}  // namespace
}  // namespace quorvale
