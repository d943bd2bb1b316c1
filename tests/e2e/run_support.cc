// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

#include "mpfr_reference.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int NO_DESCRIPTOR = -1;
constexpr pid_t NO_PROCESS = -1;
// The status a child reports when it could not become tonegen at all, as a
// shell reports a command it cannot run.
constexpr int EXIT_CANNOT_RUN = 127;
// How much is read from a pipe at a time; a pipe holds 64 KiB on Linux.
constexpr std::size_t READ_CHUNK = 65536;
// How often a child that has closed its pipes is asked whether it has ended.
constexpr std::chrono::milliseconds REAP_INTERVAL{1};

std::string joined_prompts() {
  std::string text(FILE_NAME_PROMPT);
  for (std::string_view prompt : NUMBER_PROMPT_TEXTS) text += prompt;
  return text;
}

// Ends the child between fork and exec with a note on standard error (which
// is the pipe by then). Only async-signal-safe calls are allowed there.
[[noreturn]] void fail_in_child(const char* what) {
  const char prefix[] = "e2e harness: cannot ";
  (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(EXIT_CANNOT_RUN);
}

void set_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

void close_descriptor(int& fd) {
  if (fd != NO_DESCRIPTOR) ::close(fd);
  fd = NO_DESCRIPTOR;
}

// The argument vector execve gets: `program`, then `arguments`, then the
// terminating null pointer. The pointers point into `arguments`.
std::vector<char*> argument_vector(const char* program, std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string output_before_writing() { return joined_prompts() + std::string(WORKING_NOTICE); }

std::string complete_run_output() { return output_before_writing() + std::string(DONE_NOTICE); }

std::string cannot_open_output(std::string_view name) {
  return std::string(FILE_NAME_PROMPT) + "Can not open " + std::string(name) + ".\n";
}

testing::AssertionResult exited_with(const RunResult& result, int code) {
  const int status = result.wait_status;
  testing::AssertionResult failure = testing::AssertionFailure();
  if (result.timed_out) {
    failure << "killed after " << RUN_TIMEOUT.count() << " s";
  } else if (WIFSIGNALED(status)) {
    failure << "ended by signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status)) << ")"
            << (WCOREDUMP(status) ? ", core dumped" : "");
  } else if (!WIFEXITED(status)) {
    failure << "wait status " << status << " is neither an exit nor a signal";
  } else if (WEXITSTATUS(status) != code) {
    failure << "exited with status " << WEXITSTATUS(status);
  } else {
    return testing::AssertionSuccess();
  }
  return failure << " instead of exiting with status " << code << "; standard error: \"" << result.err << "\"";
}

// One running tonegen and the parent's ends of its three pipes. The parent's
// ends do not block: one loop (pump) serves all three with poll, so a program
// that writes much while the test is still sending can never deadlock it.
struct InteractiveRun::Child {
  pid_t pid = NO_PROCESS;
  int input = NO_DESCRIPTOR;   // the program's standard input
  int output = NO_DESCRIPTOR;  // its standard output
  int error = NO_DESCRIPTOR;   // its standard error
  std::string unsent;          // sent by the test, not yet taken by the pipe
  std::string out, err;        // received, not yet handed to the test
  Clock::time_point deadline;
  bool timed_out = false;
  bool reaped = false;
  int wait_status = 0;
  long peak_memory_kib = 0;

  void start(const std::filesystem::path& working_directory, const RunOptions& options);
  // Moves bytes through the pipes until `done()` holds (true) or `until`
  // passes (false). Returns true as well when no pipe is left to serve.
  template <class Done>
  bool pump(Done done, Clock::time_point until);
  void serve_input();
  void serve_output(int& fd, std::string& into);
  // Gives up on a run that outlasted its time: fails the test once and
  // kills the program.
  void time_out(const char* waiting_for);
  // Waits (within the deadline) for the program to end and records how.
  void reap();
  ~Child();
};

void InteractiveRun::Child::start(const std::filesystem::path& working_directory, const RunOptions& options) {
  // A program that ends before it read all its input must not kill the test
  // with SIGPIPE; the write then fails with EPIPE, which pump handles.
  set_signal(SIGPIPE, SIG_IGN);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed: " << std::strerror(errno);
    reaped = true;
    return;
  }
  // The terminal's side of a pty, when the program runs on one.
  int terminal = NO_DESCRIPTOR;
  std::string terminal_name;
  if (options.terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX];
    if (terminal == NO_DESCRIPTOR || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
        ::ptsname_r(terminal, name, sizeof name) != 0) {
      ADD_FAILURE() << "cannot make a pty: " << std::strerror(errno);
      reaped = true;
      return;
    }
    terminal_name = name;
  }
  // Everything the child needs is made before fork: after it, the child may
  // only make async-signal-safe calls.
  const std::string directory = working_directory.string();
  const std::string input_file = options.input_file ? options.input_file->string() : std::string();
  const std::string output_file = options.output_file ? options.output_file->string() : std::string();
  const std::string error_file = options.error_file ? options.error_file->string() : std::string();
  const int output_flags = O_WRONLY | O_CREAT | (options.append_output ? O_APPEND : O_TRUNC);
  const int error_flags = O_WRONLY | O_CREAT | (options.append_error ? O_APPEND : O_TRUNC);
  // Permissions of a file the shell creates for `>`, before the umask.
  constexpr mode_t SHELL_FILE_MODE = 0666;
  static constexpr char binary[] = TONEGEN_BINARY;
  std::vector<std::string> arguments = options.arguments;
  const std::vector<char*> argv = argument_vector(binary, arguments);
  // The test's own environment, each variable the test names replaced.
  std::vector<std::string> variables = options.environment;
  std::vector<char*> envp;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view name = std::string_view(*v).substr(0, std::string_view(*v).find('='));
    const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& set) {
      return set.size() > name.size() && set.compare(0, name.size(), name) == 0 && set[name.size()] == '=';
    });
    if (!replaced) envp.push_back(*v);
  }
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  struct rlimit size_limit {};
  if (options.file_size_limit) size_limit.rlim_cur = size_limit.rlim_max = *options.file_size_limit;
  struct rlimit address_limit {};
  if (options.address_space_limit) address_limit.rlim_cur = address_limit.rlim_max = *options.address_space_limit;

  deadline = Clock::now() + RUN_TIMEOUT;
  pid = ::fork();
  if (pid == 0) {
    // dup2 leaves the copies open across exec; every other descriptor of
    // the pipes is close-on-exec.
    if (options.terminal) {
      // A session of its own, whose controlling terminal the pty becomes,
      // as a job started from a terminal has one.
      if (::setsid() < 0) fail_in_child("start a session");
      const int fd = ::open(terminal_name.c_str(), O_RDWR);
      if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        fail_in_child("open the terminal");
      }
      if (fd > STDERR_FILENO) ::close(fd);
    } else {
      const int in_fd = options.input_file ? ::open(input_file.c_str(), O_RDONLY) : in_pipe[0];
      const int out_fd = options.output_file         ? ::open(output_file.c_str(), output_flags, SHELL_FILE_MODE)
                         : options.output_descriptor ? *options.output_descriptor
                                                     : out_pipe[1];
      const int err_fd = options.error_file           ? ::open(error_file.c_str(), error_flags, SHELL_FILE_MODE)
                         : options.error_joins_output ? STDOUT_FILENO
                                                      : err_pipe[1];
      if (in_fd < 0 || out_fd < 0 || err_fd < 0) fail_in_child("open a redirected stream");
      // After standard output, so that `2>&1` joins the new one.
      if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0) {
        fail_in_child("redirect the standard streams");
      }
      if (options.input_file && in_fd > STDERR_FILENO) ::close(in_fd);
      if (options.output_file && out_fd > STDERR_FILENO) ::close(out_fd);
      if (options.error_file && err_fd > STDERR_FILENO) ::close(err_fd);
    }
    if (::chdir(directory.c_str()) != 0) fail_in_child("enter the working directory");
    if (options.umask) ::umask(*options.umask);
    // An ignored signal stays ignored across exec; the program gets the
    // default action on a closed pipe, as from a shell, unless the test
    // asks for it ignored.
    set_signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    // And the default action on an interrupt, as a job in the foreground
    // has it (one started with & from a script would ignore it).
    set_signal(SIGINT, SIG_DFL);
    if (options.address_space_limit && ::setrlimit(RLIMIT_AS, &address_limit) != 0) {
      fail_in_child("set RLIMIT_AS");
    }
    if (options.file_size_limit && ::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) fail_in_child("set RLIMIT_FSIZE");
    if (options.file_size_limit && !options.default_file_size_signal) {
      // Ignored, a write past the limit returns short or fails with EFBIG
      // instead of ending the process.
      set_signal(SIGXFSZ, SIG_IGN);
    } else {
      set_signal(SIGXFSZ, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.close_output) ::close(STDOUT_FILENO);
    ::execve(binary, argv.data(), envp.data());
    fail_in_child("execute " TONEGEN_BINARY);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  input = in_pipe[1];
  output = out_pipe[0];
  error = err_pipe[0];
  // Only the ends that lead to the program stay open.
  if (options.terminal) {
    close_descriptor(input);
    close_descriptor(output);
    close_descriptor(error);
    input = ::fcntl(terminal, F_DUPFD_CLOEXEC, 0);
    output = terminal;
  } else {
    if (options.input_file) close_descriptor(input);
    if (options.output_file || options.output_descriptor) close_descriptor(output);
    if (options.error_joins_output || options.error_file) close_descriptor(error);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    close_descriptor(input);
    close_descriptor(output);
    close_descriptor(error);
    reaped = true;
    return;
  }
  for (int fd : {input, output, error}) {
    if (fd != NO_DESCRIPTOR) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

template <class Done>
bool InteractiveRun::Child::pump(Done done, Clock::time_point until) {
  while (!done()) {
    pollfd fds[3];
    nfds_t count = 0;
    if (input != NO_DESCRIPTOR && !unsent.empty()) fds[count++] = {input, POLLOUT, 0};
    if (output != NO_DESCRIPTOR) fds[count++] = {output, POLLIN, 0};
    if (error != NO_DESCRIPTOR) fds[count++] = {error, POLLIN, 0};
    if (count == 0) return true;

    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    if (::poll(fds, count, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX))) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed: " << std::strerror(errno);
      return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input)
        serve_input();
      else if (fds[i].fd == output)
        serve_output(output, out);
      else
        serve_output(error, err);
    }
  }
  return true;
}

void InteractiveRun::Child::serve_input() {
  const ssize_t n = ::write(input, unsent.data(), unsent.size());
  if (n >= 0) {
    unsent.erase(0, static_cast<std::size_t>(n));
  } else if (errno != EAGAIN && errno != EINTR) {
    // EPIPE: the program has closed its input (it ended, perhaps early on
    // purpose); what it did not take is simply never read.
    unsent.clear();
    close_descriptor(input);
  }
}

void InteractiveRun::Child::serve_output(int& fd, std::string& into) {
  char chunk[READ_CHUNK];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) {
    into.append(chunk, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    close_descriptor(fd);
  }
}

void InteractiveRun::Child::time_out(const char* waiting_for) {
  if (!timed_out) {
    ADD_FAILURE() << "tonegen still running after " << RUN_TIMEOUT.count() << " s, while waiting for " << waiting_for
                  << "; standard output so far: \"" << out << "\"";
  }
  timed_out = true;
  if (!reaped) ::kill(pid, SIGKILL);
  unsent.clear();
  close_descriptor(input);
}

void InteractiveRun::Child::reap() {
  while (!reaped) {
    struct rusage usage {};
    const pid_t r = ::wait4(pid, &wait_status, timed_out ? 0 : WNOHANG, &usage);
    if (r == pid || (r < 0 && errno != EINTR)) {
      reaped = true;
      // ru_maxrss is in KiB on Linux.
      peak_memory_kib = usage.ru_maxrss;
    } else if (r == 0) {
      // The pipes are closed but the process is not gone yet; it has until
      // the deadline like everything else.
      if (Clock::now() >= deadline)
        time_out("the program to end");
      else
        std::this_thread::sleep_for(REAP_INTERVAL);
    }
  }
}

InteractiveRun::Child::~Child() {
  close_descriptor(input);
  close_descriptor(output);
  close_descriptor(error);
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wait_status, 0);
  }
}

InteractiveRun::InteractiveRun(const std::filesystem::path& working_directory, const RunOptions& options)
    : child_(std::make_unique<Child>()) {
  child_->start(working_directory, options);
}

InteractiveRun::~InteractiveRun() = default;

std::string InteractiveRun::read_output(std::size_t count) {
  Child& c = *child_;
  if (!c.pump([&] { return c.out.size() >= count || c.output == NO_DESCRIPTOR; }, c.deadline)) {
    c.time_out("output");
  }
  const std::size_t taken = std::min(count, c.out.size());
  std::string head = c.out.substr(0, taken);
  c.out.erase(0, taken);
  return head;
}

std::string InteractiveRun::output_within(std::chrono::milliseconds window) {
  Child& c = *child_;
  const Clock::time_point until = std::min(Clock::now() + window, c.deadline);
  // Running out of the window is the normal end here; only the run's own
  // deadline is a failure.
  if (!c.pump([&] { return c.output == NO_DESCRIPTOR; }, until) && until == c.deadline) {
    c.time_out("output");
  }
  return std::exchange(c.out, {});
}

void InteractiveRun::send(std::string_view text) {
  Child& c = *child_;
  if (c.input == NO_DESCRIPTOR) return;  // the program has closed its input already
  c.unsent.append(text);
  if (!c.pump([&] { return c.unsent.empty(); }, c.deadline)) c.time_out("the program to take its input");
}

RunResult InteractiveRun::finish() {
  Child& c = *child_;
  close_descriptor(c.input);
  if (!c.pump([] { return false; }, c.deadline)) c.time_out("the output to end");
  c.reap();
  return RunResult{std::exchange(c.out, {}), std::exchange(c.err, {}), c.wait_status, c.timed_out, c.peak_memory_kib};
}

std::string InteractiveRun::take_output() { return std::exchange(child_->out, {}); }

void InteractiveRun::send_signal(int signal_number) {
  if (!child_->reaped) ::kill(child_->pid, signal_number);
}

pid_t InteractiveRun::pid() const { return child_->pid; }

bool InteractiveRun::wait_until_stopped() {
  Child& c = *child_;
  while (!c.reaped) {
    int status = 0;
    const pid_t r = ::waitpid(c.pid, &status, WUNTRACED | WNOHANG);
    if (r == c.pid && WIFSTOPPED(status)) return true;
    if (r == c.pid || (r < 0 && errno != EINTR)) {
      // It ended instead; finish() reports how.
      c.wait_status = status;
      c.reaped = true;
      return false;
    }
    if (Clock::now() >= c.deadline) {
      c.time_out("the program to stop");
      return false;
    }
    std::this_thread::sleep_for(REAP_INTERVAL);
  }
  return false;
}

RunResult run_tonegen(std::string_view input, const std::filesystem::path& working_directory,
                      const RunOptions& options) {
  InteractiveRun run(working_directory, options);
  run.send(input);
  return run.finish();
}

FifoReader::FifoReader(const std::filesystem::path& path) : deadline_(Clock::now() + RUN_TIMEOUT) {
  // Permissions of the FIFO before the umask: only the test and the program
  // use it.
  constexpr mode_t FIFO_MODE = 0600;
  if (::mkfifo(path.c_str(), FIFO_MODE) != 0) {
    ADD_FAILURE() << "mkfifo(" << path << ") failed: " << std::strerror(errno);
    return;
  }
  // Without O_NONBLOCK the open would wait for the writer.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ADD_FAILURE() << "cannot open " << path << " for reading: " << std::strerror(errno);
}

FifoReader::~FifoReader() { close_descriptor(fd_); }

std::size_t FifoReader::capacity() const {
  const int size = ::fcntl(fd_, F_GETPIPE_SZ);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

bool FifoReader::wait_until_holding(std::size_t count) {
  for (;;) {
    int held = 0;
    if (::ioctl(fd_, FIONREAD, &held) != 0) {
      ADD_FAILURE() << "FIONREAD failed: " << std::strerror(errno);
      return false;
    }
    if (static_cast<std::size_t>(held) >= count) return true;
    if (Clock::now() >= deadline_) return false;
    std::this_thread::sleep_for(REAP_INTERVAL);
  }
}

std::string FifoReader::read(std::size_t count) {
  std::string data;
  char chunk[READ_CHUNK];
  while (data.size() < count) {
    const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, count - data.size()));
    if (n > 0) {
      data.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // 0: no writer (any more); EAGAIN: the writer has not written yet.
    if (n == 0 || errno == EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) break;
      pollfd fd{fd_, POLLIN, 0};
      // A FIFO whose writer has gone reports POLLHUP at once, so only
      // data or the deadline end the wait.
      if (::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX))) > 0 &&
          (fd.revents & POLLIN) == 0) {
        break;
      }
    } else if (errno != EINTR) {
      ADD_FAILURE() << "reading the FIFO failed: " << std::strerror(errno);
      break;
    }
  }
  return data;
}

std::string FifoReader::read_to_end() { return read(std::string().max_size()); }

std::optional<std::string> command_output(const std::string& command) {
  const std::string bounded = "timeout 20 " + command;
  FILE* pipe = ::popen(bounded.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string reference_bytes(const ToneParameters& parameters) {
  const std::vector<std::int16_t> samples = mpfr_reference::ReferenceTone(parameters).samples();
  std::string bytes;
  bytes.reserve(samples.size() * sizeof(std::int16_t));
  for (const std::int16_t sample : samples) {
    // The two's-complement bits of the sample, low byte first.
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<char>(bits & UCHAR_MAX));
    bytes.push_back(static_cast<char>(bits >> CHAR_BIT));
  }
  return bytes;
}

testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << actual.size() << " bytes, expected " << expected.size();
  const auto offset = static_cast<std::size_t>(a - actual.begin());
  if (a != actual.end() && e != expected.end()) {
    std::ostringstream bytes;
    bytes << std::hex << "0x" << (static_cast<unsigned>(*a) & UCHAR_MAX) << " instead of 0x"
          << (static_cast<unsigned>(*e) & UCHAR_MAX);
    failure << "; first difference at byte " << offset << ": " << bytes.str();
  } else {
    failure << "; equal up to byte " << offset;
  }
  return failure;
}

}  // namespace e2e
