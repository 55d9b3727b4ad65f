// Start-up of the batch tool: wall time of `kineta-cli -n 0` (the world made, nothing run,
// no own-code module) from fork to exit, next to a bare process (/bin/true) in the same
// run. KINETA_CLI=path times another build of the tool instead. Read the _min rows.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void runOnce(benchmark::State& state, std::vector<char*> argv)
{
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", 0x1 /* O_WRONLY */, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
}

void BM_BareProcess(benchmark::State& state) { runOnce(state, {const_cast<char*>("/bin/true")}); }

void BM_CliNoGenerations(benchmark::State& state)
{
    const char* other = std::getenv("KINETA_CLI");
    const char* cli = other && *other ? other : KINETA_CLI_PATH;
    state.SetLabel(cli);
    runOnce(state, {const_cast<char*>(cli), const_cast<char*>("-n"), const_cast<char*>("0")});
}

BENCHMARK(BM_BareProcess)->ComputeStatistics("min", minimum)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliNoGenerations)->ComputeStatistics("min", minimum)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
