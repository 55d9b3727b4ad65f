#include "python/research.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <pybind11/pybind11.h>

#include "cli/console.h"
#include "cli/info.h"
#include "explore/explorer.h"
#include "explore/measure.h"
#include "explore/results.h"
#include "platform/messages.h"
#include "platform/owncodecpu.h"
#include "platform/question.h"

namespace {

void writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// Standard error copied through a pipe while fn runs, and kept so that the caller can raise
// what was reported. Its lines go on to the real standard error (or to echo, when given),
// except those that start with held: those the caller raises instead.
template <typename Fn>
int teeStderr(std::string& captured, const char* held, const std::function<void(const char*, size_t)>& echo, Fn&& fn)
{
    int fds[2];
    std::fflush(stderr);
    const int saved = ::dup(2);
    if (saved < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
        if (saved >= 0)
            ::close(saved);
        return fn();
    }
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    std::thread reader([&captured, &echo, held, in = fds[0], saved] {
        const size_t heldLength = std::strlen(held);
        size_t from = 0;  // the start of the line not yet passed on
        auto pass = [&](size_t to) {
            if (to > from && captured.compare(from, heldLength, held) != 0) {
                if (echo)
                    echo(captured.data() + from, to - from);
                else
                    writeAll(saved, captured.data() + from, to - from);
            }
            from = to;
        };
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            captured.append(buf, size_t(n));
            for (size_t nl; (nl = captured.find('\n', from)) != std::string::npos;)
                pass(nl + 1);
        }
        pass(captured.size());
        ::close(in);
    });
    const int status = fn();
    std::fflush(stderr);
    ::dup2(saved, 2);  // closes the pipe's last writer: the reader sees its end
    reader.join();
    ::close(saved);
    return status;
}

// Reads what a file descriptor holds from its start.
std::string readAll(int fd)
{
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

}  // namespace

namespace {

// The explorer's reports written to standard error as the batch tool words them, so that the
// copy above keeps its problems for the caller to raise and passes its notes on; Ctrl+C
// (Python's pending SIGINT) stops the run after the candidates in hand.
class StderrObserver : public ExploreObserver {
public:
    void problem(const std::string& text) override { std::fprintf(stderr, "kineta-cli explore: %s\n", text.c_str()); }
    void note(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool cancelled() override
    {
        if (!stopped) {
            pybind11::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                PyErr_Clear();  // raised as KeyboardInterrupt once the run has ended
                stopped = true;
            }
        }
        return stopped;
    }

private:
    bool stopped = false;
};

}  // namespace

CapturedExploration runExplorationCaptured(const ExploreOptions& o,
                                           const std::function<void(const char*, size_t)>& echo)
{
    CapturedExploration r;
    r.status = teeStderr(r.stderrText, "kineta-cli explore: ", echo, [&] {
        StderrObserver observer;
        switch (runExploration(o, observer)) {
        case ExploreOutcome::Done: return 0;
        case ExploreOutcome::Cancelled: return 130;
        default: return 1;
        }
    });
    return r;
}

std::string measureWorld(const RunSettings& s, const uint8_t* table, const uint8_t* plane, const std::string& name,
                         int verifyGenerations)
{
    Runner runner(s);
    ResultRow row;
    row.name = name;
    row.m = runner.run(table, plane);
    row.firstClass = row.m.cls;
    if (verifyGenerations > 0) {
        // The second look of a pattern start: the same world, run longer.
        RunSettings longRun = s;
        longRun.generations = verifyGenerations;
        Runner longer(longRun);
        secondLook(longer, table, plane, row);
    }
    return jsonLine(row);
}

// The description is made in a child process: describing a file loads it into the
// program's world, rule and palette, which are the workbench's in this process.
InfoOutcome describeFileApart(const std::string& path)
{
    InfoOutcome r;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) {
        if (out)
            std::fclose(out);
        if (err)
            std::fclose(err);
        r.status = -1;
        r.stderrText = "cannot make a scratch file for the description";
        return r;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(err), 2);
        // As kineta-cli info runs: no emulator (the workbench's belongs to the parent) and
        // nobody to answer questions.
        setOwnCodeCpu(nullptr);
        setQuestionSink(nullptr);
        ConsoleMessageSink sink;
        setMessageSink(&sink);
        const int status = describeFile(path.c_str(), true, sink.messages);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    if (child < 0) {
        r.status = -1;
        r.stderrText = std::string("cannot start the description: ") + std::strerror(errno);
    } else {
        // Every reader is bounded; a minute is a generous guard against one that is not.
        int st = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pid_t w;
        while ((w = ::waitpid(child, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (w == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &st, 0);
            r.status = -1;
            r.stderrText = "describing " + path + " took more than a minute";
        } else if (w < 0 || !WIFEXITED(st)) {
            r.status = -1;
            r.stderrText = "describing " + path + " failed";
        } else {
            r.status = WEXITSTATUS(st);
            r.stdoutText = readAll(::fileno(out));
            r.stderrText = readAll(::fileno(err));
        }
    }
    std::fclose(out);
    std::fclose(err);
    return r;
}
