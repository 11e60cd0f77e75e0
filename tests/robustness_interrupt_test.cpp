// Interrupts in the middle of a run. Each program reads a named pipe that
// the test feeds in two parts: the signal is sent once the first part has
// visibly been worked on, and the second part follows only then, so the
// signal is always noted before the run could end by itself. Afterwards the
// output must be consistent (a WAV header that tells the frames written, a
// progress line for every frame, a frame stream that reads to its end), be
// the start of what an uninterrupted run writes, and the process must have
// ended by the very signal.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/dump_builder.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const int signals[] = {SIGINT, SIGTERM, SIGHUP};

// A program started with standard output and standard error going to files
// and with the three signals at their default actions, whatever the test
// runner left them at.
struct started_program {
    pid_t pid = -1;

    started_program(const std::string &path, const std::vector<std::string> &args,
                    const std::string &out, const std::string &err)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                std::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    // The signal that ended the program, or -1 when it exited.
    int wait_signal()
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
};

// Waits for `condition` by looking again and again; a run that never gets
// there fails the test rather than hanging it.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 60000; i++) {
        if (condition())
            return true;
        usleep(1000);
    }
    return false;
}

size_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// The writing end of the named pipe a program reads.
struct feeder {
    int fd = -1;
    explicit feeder(const std::string &path) { fd = open(path.c_str(), O_WRONLY); }
    ~feeder() { finish(); }
    // A reader that has gone away (it was interrupted) is no error here.
    void write_all(const std::string &bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    // Bytes written but not yet read.
    int unread() const
    {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    }
    void finish()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

struct interrupt_fixture : testing::Test {
    temp_dir dir;
    std::string pipe = dir.file("in.pipe"), out = dir.file("stdout"), err = dir.file("stderr");
    void SetUp() override
    {
        // The test writes into pipes whose reader may be gone.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    }
};

uint32_t le32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

size_t count_lines(const std::string &s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

}  // namespace

// The current WAV piece is finished with the frames it holds.
TEST_F(interrupt_fixture, sonvert_finishes_the_wav_piece)
{
    // One record per output frame at 8000 Hz: 8 input bytes a frame.
    const uint32_t frames = 60000;
    dump_builder d;
    for (uint32_t k = 0; k < frames; k++)
        d.pcm_at(uint64_t(k) * 125000, int16_t(k * 7), int16_t(-int32_t(k)));
    write_file(dir.file("whole.dump"), d.bytes);
    const std::vector<std::string> options = {"--output-format=wav", "--output-rate=8000"};
    std::vector<std::string> args = options;
    args.push_back("--input-file=" + dir.file("whole.dump"));
    args.push_back("--output-file=" + dir.file("whole.wav"));
    ASSERT_EQ(run_program(SONVERT_PATH, args).status, 0);
    const std::string whole = read_file(dir.file("whole.wav"));

    for (int s : signals) {
        SCOPED_TRACE(strsignal(s));
        const std::string wav = dir.file("cut.wav");
        args = options;
        args.push_back("--input-file=" + pipe);
        args.push_back("--output-file=" + wav);
        started_program p(SONVERT_PATH, args, out, err);
        feeder f(pipe);
        f.write_all(d.bytes.substr(0, d.bytes.size() / 2));
        ASSERT_TRUE(eventually([&] { return file_size(wav) > 44; }));
        kill(p.pid, s);
        f.write_all(d.bytes.substr(d.bytes.size() / 2));
        f.finish();
        EXPECT_EQ(p.wait_signal(), s);

        const std::string cut = read_file(wav);
        ASSERT_GT(cut.size(), 44u);
        const uint32_t data = uint32_t(cut.size() - 44);
        EXPECT_EQ(le32(cut, 40), data);
        EXPECT_EQ(le32(cut, 4), 36 + data);
        EXPECT_LT(data, 4 * frames) << "the run was cut short";
        EXPECT_TRUE(cut.substr(44) == whole.substr(44, data));
    }
}

// Every frame in the output has its progress line, and only those.
TEST_F(interrupt_fixture, pixvert_flushes_the_progress_of_the_frames_written)
{
    const uint32_t frames = 40, side = 64;
    const size_t frame_bytes = size_t(side) * side * 4;
    frame_stream_builder b;
    for (uint32_t k = 0; k < frames; k++)
        b.frame(random_frame(uint64_t(k) * 10, side, side, k + 1));
    const std::string stream = b.file();
    write_file(dir.file("whole.reel"), stream);
    const std::vector<std::string> rest = {"average", std::to_string(side), std::to_string(side),
                                           "10"};
    std::vector<std::string> args = {dir.file("whole.reel"), dir.file("whole.rgbx")};
    args.insert(args.end(), rest.begin(), rest.end());
    program_result whole_run = run_program(PIXVERT_PATH, args);
    ASSERT_EQ(whole_run.status, 0);
    const std::string whole = read_file(dir.file("whole.rgbx"));

    for (int s : signals) {
        SCOPED_TRACE(strsignal(s));
        const std::string rgbx = dir.file("cut.rgbx");
        args = {pipe, rgbx};
        args.insert(args.end(), rest.begin(), rest.end());
        started_program p(PIXVERT_PATH, args, out, err);
        feeder f(pipe);
        f.write_all(stream.substr(0, stream.size() / 2));
        ASSERT_TRUE(eventually([&] { return file_size(rgbx) >= frame_bytes; }));
        kill(p.pid, s);
        f.write_all(stream.substr(stream.size() / 2));
        f.finish();
        EXPECT_EQ(p.wait_signal(), s);

        const std::string cut = read_file(rgbx), lines = read_file(out);
        EXPECT_EQ(cut.size() % frame_bytes, 0u);
        const size_t written = cut.size() / frame_bytes;
        EXPECT_GE(written, 1u);
        EXPECT_LT(written, size_t(frames)) << "the run was cut short";
        EXPECT_EQ(count_lines(lines), written);
        EXPECT_EQ(lines, whole_run.out.substr(0, lines.size()));
        EXPECT_TRUE(cut == whole.substr(0, cut.size()));
        EXPECT_EQ(read_file(err), "");
    }
}

// The zlib stream is finished: the frames packed so far read back, and the
// file is exactly what packing those frames alone gives.
TEST_F(interrupt_fixture, reelpack_finishes_the_stream)
{
    const uint32_t frames = 30, side = 64;
    const size_t frame_bytes = size_t(side) * side * 4;
    std::string raw;
    for (uint32_t k = 0; k < frames; k++)
        for (uint32_t p : random_pixels(side, side, k + 1))
            raw += {char(p >> 16), char(p >> 8), char(p), 0};
    const std::vector<std::string> numbers = {std::to_string(side), std::to_string(side), "1000"};

    for (int s : signals) {
        SCOPED_TRACE(strsignal(s));
        const std::string reel = dir.file("cut.reel");
        std::vector<std::string> args = {pipe, reel};
        args.insert(args.end(), numbers.begin(), numbers.end());
        started_program p(REELPACK_PATH, args, out, err);
        feeder f(pipe);
        f.write_all(raw.substr(0, 10 * frame_bytes));
        ASSERT_TRUE(eventually([&] { return file_size(reel) > 0; }));
        kill(p.pid, s);
        f.write_all(raw.substr(10 * frame_bytes));
        f.finish();
        EXPECT_EQ(p.wait_signal(), s);
        EXPECT_EQ(read_file(err), "");

        program_result scan = run_program(REELSCAN_PATH, {reel});
        EXPECT_EQ(scan.status, 0) << scan.err;
        const size_t packed = count_lines(scan.out);
        EXPECT_GE(packed, 1u);
        EXPECT_LT(packed, size_t(frames)) << "the run was cut short";

        write_file(dir.file("part.rgbx"), raw.substr(0, packed * frame_bytes));
        args = {dir.file("part.rgbx"), dir.file("part.reel")};
        args.insert(args.end(), numbers.begin(), numbers.end());
        ASSERT_EQ(run_program(REELPACK_PATH, args).status, 0);
        EXPECT_TRUE(read_file(reel) == read_file(dir.file("part.reel")));
    }
}

// The lines of the frames listed so far get out.
TEST_F(interrupt_fixture, reelscan_flushes_the_listing)
{
    const uint32_t frames = 40;
    frame_stream_builder b;
    for (uint32_t k = 0; k < frames; k++)
        b.frame(random_frame(uint64_t(k) * 10, 32, 32, k + 1));
    const std::string stream = b.file();
    write_file(dir.file("whole.reel"), stream);
    program_result whole = run_program(REELSCAN_PATH, {dir.file("whole.reel")});
    ASSERT_EQ(whole.status, 0);

    for (int s : signals) {
        SCOPED_TRACE(strsignal(s));
        started_program p(REELSCAN_PATH, {pipe}, out, err);
        feeder f(pipe);
        f.write_all(stream.substr(0, stream.size() / 2));
        // Nothing shows on the way (the listing is buffered): wait until
        // the first part has been taken out of the pipe.
        ASSERT_TRUE(eventually([&] { return f.unread() == 0; }));
        kill(p.pid, s);
        f.write_all(stream.substr(stream.size() / 2));
        f.finish();
        EXPECT_EQ(p.wait_signal(), s);

        const std::string listed = read_file(out);
        EXPECT_GE(count_lines(listed), 1u);
        EXPECT_LT(count_lines(listed), size_t(frames)) << "the run was cut short";
        EXPECT_EQ(listed, whole.out.substr(0, listed.size()));
    }
}

// The lines of the records listed so far get out; the summary does not.
TEST_F(interrupt_fixture, sonscan_flushes_the_records_listed)
{
    dump_builder d;
    for (uint32_t k = 0; k < 20000; k++)
        d.pcm(22676, int16_t(k), int16_t(-int32_t(k)));
    const std::string dump = d.bytes;
    write_file(dir.file("whole.dump"), dump);
    program_result whole = run_program(SONSCAN_PATH, {dir.file("whole.dump"), "--records"});
    ASSERT_EQ(whole.status, 0);

    for (int s : signals) {
        SCOPED_TRACE(strsignal(s));
        started_program p(SONSCAN_PATH, {pipe, "--records"}, out, err);
        feeder f(pipe);
        f.write_all(dump.substr(0, dump.size() / 2));
        ASSERT_TRUE(eventually([&] { return f.unread() == 0; }));
        kill(p.pid, s);
        f.write_all(dump.substr(dump.size() / 2));
        f.finish();
        EXPECT_EQ(p.wait_signal(), s);

        const std::string listed = read_file(out);
        ASSERT_FALSE(listed.empty());
        EXPECT_LT(count_lines(listed), 20000u) << "the run was cut short";
        EXPECT_EQ(listed, whole.out.substr(0, listed.size()));
        EXPECT_EQ(listed.back(), '\n');
    }
}
