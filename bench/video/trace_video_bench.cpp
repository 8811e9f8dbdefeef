// The tracer's videos: how many times faster than real time quorvale-trace --video makes
// them, and how large they are per minute, for each container. Run it on one core to see
// what a machine's single core does:
//
//   taskset -c 2 build/test/bench/quorvale_video_bench
//
// (the tracer inherits the core, and its encoders take the one core they are given).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Times a child process from spawn to exit and turns what it leaves behind into benchmark figures.
// BM_TraceVideo makes a temporary folder and hands make_video a path inside it. make_video runs
// the tracer, reads the frame count from its captured standard output and the size from the
// finished video, then deletes both files so that the folder can be removed. The registrations
// pair each container with a singing and a silent run.
extern char** environ;

namespace {

// Everything keeps its zero unless the child exits with status 0; wall_seconds is then set even if
// a later check leaves good false.
struct VideoMade {
    bool good = false;
    double video_seconds = 0;
    double wall_seconds = 0;
    double bytes = 0;
};

VideoMade make_video(const std::string& path, const char* sound, const char* passes) {
    std::vector<std::string> words = {
        QUORVALE_TRACE_PATH, "--video", path, "--plane",  "xy",  "--sound", sound, "--sigma", "10", "--r", "28", "--b",
        "2.6666667",         "--seed",  "7",  "--passes", passes};
    // The pointers refer into the strings of words, so the loop goes by reference and words must
    // not change until the child is spawned.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::string output = path + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    VideoMade made;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    // posix_spawn returns 0 on success and takes argv[0] as a path, without searching PATH.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        made.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsigned long long frames = 0;
        if (std::FILE* file = std::fopen(output.c_str(), "r")) {
            // The result counts conversions, so 1 means that the number was read.
            made.good = std::fscanf(file, "video: %llu frames", &frames) == 1;
            std::fclose(file);
        }
        // At 60 frames a second, 1200 frames make 20 s.
        made.video_seconds = static_cast<double>(frames) / 60;
        struct stat status_of_file {};
        // The size has to be taken before the unlink below; if stat is skipped or fails, the
        // zeroed struct gives 0 bytes.
        made.good = made.good && stat(path.c_str(), &status_of_file) == 0;
        made.bytes = static_cast<double>(status_of_file.st_size);
    }
    posix_spawn_file_actions_destroy(&actions);
    unlink(output.c_str());
    unlink(path.c_str());
    return made;
}

// Two singing passes (about 20 s of video) or four silent ones (about 17 s).
void BM_TraceVideo(benchmark::State& state, const char* extension, const char* sound, const char* passes) {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/quorvale-video-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/orbit" + extension;
    VideoMade made;
    for (auto _ : state) {
        made = make_video(path, sound, passes);
        if (!made.good) {
            state.SkipWithError("quorvale-trace --video failed");
            break;
        }
        // Only the child's run counts, not the parsing and deleting around it.
        state.SetIterationTime(made.wall_seconds);
    }
    rmdir(folder);
    state.counters["x_real_time"] = made.video_seconds / made.wall_seconds;
    // For example, 5,000,000 bytes over 20 s are 5 MB in a third of a minute, so 15.
    state.counters["MB_per_minute"] = made.bytes / 1e6 / (made.video_seconds / 60);
    state.counters["video_s"] = made.video_seconds;
}
BENCHMARK_CAPTURE(BM_TraceVideo, mp4_singing, ".mp4", "on", "2")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TraceVideo, webm_singing, ".webm", "on", "2")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TraceVideo, mkv_singing, ".mkv", "on", "2")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TraceVideo, mp4_silent, ".mp4", "off", "4")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TraceVideo, webm_silent, ".webm", "off", "4")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TraceVideo, mkv_silent, ".mkv", "off", "4")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
