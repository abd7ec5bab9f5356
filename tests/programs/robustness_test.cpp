// Both programs where the world around them fails: standard streams that
// are broken, full or limited, and resources that run out. A diagnostic
// never stops or ends the session, and what cannot be had ends the program
// with a message and status 1, never a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/files.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

// forth-svga with its picture in a file of the folder.
std::vector<std::string> svga_environment(const Folder& folder) {
  return environment({"FRAMEBUFFER", "VGA_MEMORY_FILE=" + folder.path() + "/screen"});
}

// forth-svga on the file, its keys from a file holding `keys`, standard
// error as given; its ended_status().
int run_svga(const Folder& folder, const std::string& program, const std::string& keys, int err, long fsize = 0) {
  const std::string file = folder.write("program.fs", program);
  const int in = open(folder.write("keys", keys).c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t pid = spawn({.argv = {svga_program(), file},
                           .env = svga_environment(folder),
                           .in = in,
                           .err = err,
                           .file_size_limit = fsize});
  close(in);
  return wait_exit(pid, Clock::now() + kPatience);
}

// ------------------------------------------------ broken standard streams

// A reader that has gone: the diagnostic's write fails, and the keys after
// the file still run (bye's status 0, not the 141 of SIGPIPE).
TEST(BrokenStreams, AFilesMistakeToAReaderThatHasGoneEndsNothing) {
  Folder folder;
  int err[2];
  ASSERT_TRUE(make_pipe(err));
  close(err[0]);
  EXPECT_EQ(run_svga(folder, "nosuch\nnosuch\n", "bye\n", err[1]), 0);
  close(err[1]);
}

// Standard error a file that may not grow past 10 bytes: the first line is
// cut there, the rest fails, and the session goes on (not the 153 of
// SIGXFSZ).
TEST(BrokenStreams, AFilesMistakePastTheFileSizeLimitEndsNothing) {
  Folder folder;
  const std::string errors = folder.path() + "/errors";
  const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  EXPECT_EQ(run_svga(folder, "nosuch\nnosuch\n", "bye\n", err, 10), 0);
  close(err);
  const std::string program = folder.path() + "/program.fs";
  EXPECT_EQ(file_text(errors), (program + ":1: nosuch?\n").substr(0, 10));
}

// More diagnostics than a pipe holds, and nobody reading: the lines that do
// not fit are dropped, the session goes on to bye, and what the pipe got is
// whole lines.
TEST(BrokenStreams, AFullPipeForFilesMistakesStopsNothing) {
  Folder folder;
  int err[2];
  ASSERT_TRUE(make_pipe(err));
  std::string program;
  for (int i = 0; i < 5000; ++i) program += "nosuch\n";
  EXPECT_EQ(run_svga(folder, program, "bye\n", err[1]), 0);
  close(err[1]);
  const std::string got = read_all(err[0], Clock::now() + kPatience);
  close(err[0]);
  ASSERT_GE(got.size(), 4096u);
  ASSERT_LT(got.size(), program.size() * 4);  // fewer than the 5000 lines
  const std::string file = folder.path() + "/program.fs";
  std::size_t at = 0;
  for (int line = 1; at < got.size(); ++line) {
    const std::string expected = file + ":" + std::to_string(line) + ": nosuch?\n";
    ASSERT_EQ(got.substr(at, expected.size()), expected) << "line " << line;
    at += expected.size();
  }
}

// A pipe that nobody reads, full already.
bool make_full_pipe(int fds[2]) {
  if (!make_pipe(fds)) return false;
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const std::string block(65536, 'x');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
  return true;
}

// The system call the process is in (its number on IA-32), or -1 when it
// runs.
long system_call_of(pid_t pid) {
  const std::string text = file_text("/proc/" + std::to_string(pid) + "/syscall");
  return text.empty() || text.compare(0, 7, "running") == 0 ? -1 : std::stol(text);
}

// Under --std printed text goes to standard output as well. A reader that
// reads nothing leaves the program waiting to write it, and Ctrl-C (SIGINT)
// ends that wait: the copy is given up with a message, the interrupt
// abandons the loop, and the keys after the file still run (bye).
TEST(BrokenStreams, AStandardOutputNobodyReadsStopsTheSessionOnlyUntilCtrlC) {
  Folder folder;
  int out[2];
  ASSERT_TRUE(make_full_pipe(out));
  const std::string errors = folder.path() + "/errors";
  const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  const std::string file = folder.write("program.fs", ": f 1000000 0 do i . loop ; f\n");
  const int in = open(folder.write("keys", "bye\n").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t pid = spawn(
      {.argv = {svga_program(), "--std", file}, .env = svga_environment(folder), .in = in, .out = out[1], .err = err});
  close(in);
  close(out[1]);
  close(err);
  // Waiting for standard output to take the copy (ppoll, 309), never in the
  // write itself, which no interrupt would end.
  constexpr long kPpoll = 309;
  const auto deadline = Clock::now() + kPatience;
  while (system_call_of(pid) != kPpoll && Clock::now() < deadline) usleep(2000);
  EXPECT_EQ(system_call_of(pid), kPpoll);
  kill(pid, SIGINT);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  close(out[0]);
  EXPECT_NE(file_text(errors).find("standard output: not read, interrupted\n"), std::string::npos) << file_text(errors);
}

// The copy's reader has gone and standard error is full: the message that
// the copy is given up is dropped, and the session goes on to bye.
TEST(BrokenStreams, AMessageToAFullStandardErrorStopsNothing) {
  Folder folder;
  int out[2], err[2];
  ASSERT_TRUE(make_pipe(out));
  close(out[0]);
  ASSERT_TRUE(make_full_pipe(err));
  const std::string file = folder.write("program.fs", "1 2 + .\n");
  const int in = open(folder.write("keys", "bye\n").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t pid = spawn({.argv = {svga_program(), "--std", file},
                           .env = svga_environment(folder),
                           .in = in,
                           .out = out[1],
                           .err = err[1]});
  close(in);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  close(err[0]);
}

// The display's own messages to a standard error that is full and never
// read are dropped too: vgalib's account of a call that failed (VGA_DEBUG,
// a memory file it cannot open: the program goes on without it), and
// setmode's "no memory" where a mode's picture cannot be had. Either way
// the keys after it still run (bye's status 0).
TEST(BrokenStreams, TheDisplaysMessagesToAFullStandardErrorStopNothing) {
  Folder folder;
  {
    int err[2];
    ASSERT_TRUE(make_full_pipe(err));
    const int in = open(folder.write("keys", "1 2 + .\nbye\n").c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid =
        spawn({.argv = {svga_program()},
               .env = environment({"FRAMEBUFFER", "VGA_DEBUG=1", "VGA_MEMORY_FILE=" + folder.path() + "/none/screen"}),
               .in = in,
               .err = err[1]});
    close(in);
    close(err[1]);
    EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
    close(err[0]);
  }
  int in[2], err[2];
  ASSERT_TRUE(make_pipe(in));
  ASSERT_TRUE(make_full_pipe(err));
  const pid_t pid = spawn({.argv = {svga_program()}, .env = svga_environment(folder), .in = in[0], .err = err[1]});
  close(in[0]);
  close(err[1]);
  // Once it waits for a key (ppoll, 309), its address space as it is and a
  // quarter of a megabyte: 1024 x 768 needs more.
  constexpr long kPpoll = 309;
  const auto deadline = Clock::now() + kPatience;
  while (system_call_of(pid) != kPpoll && Clock::now() < deadline) usleep(2000);
  ASSERT_EQ(system_call_of(pid), kPpoll);
  std::istringstream status(file_text("/proc/" + std::to_string(pid) + "/status"));
  std::string field;
  long kib = 0;
  while (status >> field)
    if (field == "VmSize:") status >> kib;
  ASSERT_GT(kib, 0);
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, nullptr, &limit), 0);
  limit.rlim_cur = static_cast<rlim_t>(kib * 1024 + 256 * 1024);
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
  const std::string keys = "12 setmode\nbye\n";
  ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(in[1]);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  close(err[0]);
}

// forth-sdl's message that SDL cannot start goes to standard output: a
// reader that has gone leaves its status 1.
TEST(BrokenStreams, ForthSdlsStartFailureToAReaderThatHasGoneIsStatusOne) {
  int out[2];
  ASSERT_TRUE(make_pipe(out));
  close(out[0]);
  const pid_t pid = spawn({.argv = {sdl_program()},
                           .env = environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=no-such-driver"}),
                           .out = out[1],
                           .err = kDevNull});
  close(out[1]);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 1);
}

// ------------------------------------------------ resources that run out

// A small stack (`ulimit -s 16`) is enough for reading a file: the files are
// read through no buffer on the stack.
TEST(SmallStack, AFileIsReadAndRunUnderASixteenKilobyteStack) {
  Folder folder;
  const std::string file = folder.write("program.fs", "1 2 + .\nnosuch\n");
  const int in = open(folder.write("keys", "bye\n").c_str(), O_RDONLY | O_CLOEXEC);
  int err[2];
  ASSERT_TRUE(make_pipe(err));
  const pid_t pid = spawn({.argv = {svga_program(), file},
                           .env = svga_environment(folder),
                           .in = in,
                           .err = err[1],
                           .limits = {{RLIMIT_STACK, 16 * 1024}}});
  close(in);
  close(err[1]);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  EXPECT_EQ(read_all(err[0], Clock::now() + kPatience), file + ":2: nosuch?\n");
  close(err[0]);
}

struct Limited {
  std::string name;
  std::string program;
  std::vector<std::pair<int, long>> limits;
  std::string message;  // all of standard error
};
void PrintTo(const Limited& c, std::ostream* os) { *os << c.name; }

struct Limits : ::testing::TestWithParam<Limited> {};

// Started under the limit with bye to type: the message and status 1, never
// a signal. forth-sdl stops before it looks for a display.
TEST_P(Limits, WhatCannotBeHadEndsTheProgramWithAMessageAndStatusOne) {
  const Limited& c = GetParam();
  Folder folder;
  const int in = open(folder.write("keys", "bye\n").c_str(), O_RDONLY | O_CLOEXEC);
  int err[2];
  ASSERT_TRUE(make_pipe(err));
  const std::string program = c.program == "forth-sdl" ? sdl_program() : svga_program();
  std::vector<std::string> env = svga_environment(folder);
  env.push_back("SDL_VIDEODRIVER=no-such-driver");
  const pid_t pid = spawn({.argv = {program}, .env = env, .in = in, .err = err[1], .limits = c.limits});
  close(in);
  close(err[1]);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 1);
  EXPECT_EQ(read_all(err[0], Clock::now() + kPatience), c.message);
  close(err[0]);
}

const Limited kLimited[] = {
    {"svga_address_space", "forth-svga", {{RLIMIT_AS, 14'000'000}}, "forth-svga: no memory for the Forth areas\n"},
    {"svga_data", "forth-svga", {{RLIMIT_DATA, 8'000'000}}, "forth-svga: no memory for the Forth areas\n"},
    // No descriptor may be polled: the wait for a key cannot be made.
    {"svga_no_descriptors",
     "forth-svga",
     {{RLIMIT_NOFILE, 0}},
     "forth-svga: cannot wait for standard input: Invalid argument\n"},
    {"sdl_address_space", "forth-sdl", {{RLIMIT_AS, 28'000'000}}, "forth-sdl: no memory for the Forth areas\n"},
    {"sdl_data", "forth-sdl", {{RLIMIT_DATA, 8'000'000}}, "forth-sdl: no memory for the Forth areas\n"},
};
std::string limited_name(const ::testing::TestParamInfo<Limited>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Both, Limits, ::testing::ValuesIn(kLimited), limited_name);

}  // namespace
}  // namespace forth::testing
