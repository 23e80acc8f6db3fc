/*
 * Runs a program in a forked child with redirected streams, feeding and draining it from one poll
 * loop until both outputs end or the time is up. The overloads that take a whole text wrap it in a
 * feed and end in the one that forks. Setup that fails in the parent throws, while setup that
 * fails in the child shows only as exit status 126, or 127 where execve fails. Apart from that,
 * the loader lookup reads an ELF file's program headers without running it.
 */
#include "process.hpp"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test {

bool Outcome::exited_zero() const {
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

namespace {

// Inherited entries whose name is in `changes` are dropped before the new values are added, so a
// changed variable cannot appear twice: A=1 inherited and A set to 2 leaves only A=2.
std::vector<std::string> child_environment(const Environment& changes) {
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (changes.find(name) == changes.end()) result.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// Reads errno, so it must directly follow the call it judges.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Outcome run_program(const std::string& path, std::string_view input, const Options& options) {
  bool given = false;
  // Gives the whole input once, then the empty piece that ends it.
  const Feed once = [&]() -> std::string_view {
    if (given) return {};
    given = true;
    return input;
  };
  return run_program(path, once, options);
}

Outcome run_program(const std::string& path, std::string_view input, const Environment& environment,
                    int seconds) {
  Options options;
  options.environment = environment;
  options.seconds = seconds;
  return run_program(path, input, options);
}

namespace {
// Makes `directory` the current folder a name at a time (in a child, before exec).
bool enter(const std::string& directory) {
  if (directory[0] == '/' && ::chdir("/") != 0) return false;
  for (std::size_t at = 0; at < directory.size();) {
    const std::size_t slash = std::min(directory.find('/', at), directory.size());
    // Empty names are skipped: "/a//b" goes to "/", then "a", then "b". No single chdir gets the
    // whole path, so its length meets no path limit.
    if (slash > at && ::chdir(directory.substr(at, slash - at).c_str()) != 0) return false;
    at = slash + 1;
  }
  return true;
}
}  // namespace

Outcome run_program(const std::string& path, const Feed& feed, const Options& options) {
  int in[2], out[2], err[2];
  // Without O_CLOEXEC the program would inherit the write end of its own input pipe and never see
  // that input end. The copies that dup2 makes do not carry the flag.
  check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  check(full >= 0, "/dev/full");
  const int file = ::memfd_create("output", MFD_CLOEXEC);
  check(file >= 0, "memfd_create");
  std::vector<std::string> env = child_environment(options.environment);
  std::vector<char*> envp;
  // These pointers go into the strings of `env`, which must stay unchanged until execve.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> command = options.wrapper;
  for (std::string& word : program_command(path)) command.push_back(std::move(word));
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  using Output = Options::Output;
  // With the only read end closed before the fork, the child's writes meet a pipe without a
  // reader.
  if (options.output == Output::broken) {
    ::close(out[0]);
    out[0] = -1;
  }

  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  // An ignored signal stays ignored across execve, and this process ignores SIGPIPE from its first
  // run on, so the child restores the defaults.
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (options.input_closed) {
      ::close(0);
    } else if (options.input_fd >= 0) {
      ::dup2(options.input_fd, 0);
    } else {
      ::dup2(in[0], 0);
    }
    if (options.output == Output::closed) {
      ::close(1);
    } else if (options.output == Output::size_limited) {
      const rlimit nothing{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &nothing);
      ::dup2(file, 1);
    } else {
      ::dup2(options.output == Output::full ? full : out[1], 1);
    }
    ::dup2(err[1], 2);
    if (!options.directory.empty() && !enter(options.directory)) ::_exit(126);
    if (options.directory_removed && ::rmdir(options.directory.c_str()) != 0) ::_exit(126);
    if (options.cpus != 0) {
      cpu_set_t allowed;
      cpu_set_t chosen;
      CPU_ZERO(&chosen);
      if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(126);
      unsigned left = options.cpus;
      // Takes the lowest allowed CPUs: with 2, 3 and 5 allowed and two asked for, 2 and 3. Too few
      // allowed ends in 126.
      for (std::size_t cpu = 0; cpu < CPU_SETSIZE && left != 0; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &chosen);
          --left;
        }
      }
      if (left != 0 || ::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(126);
    }
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      // The user comes last: once root is given up, the groups can no longer be changed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(full);
  ::close(file);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  // A child that stops reading must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  Outcome outcome;
  std::string_view piece = feed();
  int to_child = in[1];
  if (piece.empty() || options.input_closed || options.input_fd >= 0) {
    ::close(to_child);
    to_child = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  // Counts the output pipes still open. The loop ends when both reach their end, not when the
  // child exits.
  int open_outputs = out[0] >= 0 ? 2 : 1;
  char buffer[65536];
  while (open_outputs > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors, so a closed stream keeps its place as -1.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
    // The time left is worked out anew, so interruptions do not extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    check(ready >= 0, "poll");
    for (int i = 0; i < 2; ++i) {
      // A hangup can come without POLLIN; the read then returns 0, which closes the stream.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(i == 0 ? out[0] : err[0]);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(to_child, piece.data(), piece.size());
      if (n > 0) {
        // A pipe may take only part of a piece. The feed is asked again once the rest is written,
        // so a piece must stay valid until then.
        piece.remove_prefix(static_cast<std::size_t>(n));
        if (piece.empty()) piece = feed();
      }
      // A child that closed its input gives EPIPE here, which just ends the feeding.
      if (piece.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  rusage usage{};
  // wait4 gives the usage of this one child, not a maximum over all earlier runs.
  while (::wait4(pid, &outcome.wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.peak_kib = usage.ru_maxrss;
  return outcome;
}

namespace {

// The interpreter that an ELF file of one class (Ehdr, Phdr: 32 or 64 bits) names.
template <class Ehdr, class Phdr>
std::string interpreter_in(const std::string& bytes) {
  Ehdr header;
  if (bytes.size() < sizeof header) return "";
  std::memcpy(&header, bytes.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Phdr entry;
    // Steps by the entry size that the header names: with a table at 64 and entries of 56 bytes,
    // entry 2 starts at 176.
    const auto at = static_cast<std::uint64_t>(header.e_phoff) + i * header.e_phentsize;
    if (at + sizeof entry > bytes.size()) break;
    std::memcpy(&entry, bytes.data() + at, sizeof entry);
    if (entry.p_type == PT_INTERP &&
        static_cast<std::uint64_t>(entry.p_offset) + entry.p_filesz <= bytes.size()) {
      // The name ends at its first NUL.
      return std::string(bytes.c_str() + static_cast<std::size_t>(entry.p_offset));
    }
  }
  return "";
}

}  // namespace

std::string dynamic_loader_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A file that cannot be opened reads as empty and is refused here too.
  if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
    throw std::runtime_error("no ELF file: " + path);
  }
  if (bytes[EI_CLASS] == ELFCLASS64) return interpreter_in<Elf64_Ehdr, Elf64_Phdr>(bytes);
  if (bytes[EI_CLASS] == ELFCLASS32) return interpreter_in<Elf32_Ehdr, Elf32_Phdr>(bytes);
  throw std::runtime_error("no ELF file of 32 or 64 bits: " + path);
}

}  // namespace test
