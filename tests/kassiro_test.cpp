#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kassiro_texts.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"
#include "support/transcript.hpp"

// kassiro run as a user runs it, with its input piped in.
namespace {

using namespace test::kassiro_texts;

// Setting files made for one test run, in a folder of their own.
class SettingFiles : public test::TempFolder {
 public:
  SettingFiles() : TempFolder("kassiro-test") {}
};

// Folders one inside the other below `top`, made, used and removed through descriptors, so
// that they may lie deeper than a path can name.
class FolderChain {
 public:
  explicit FolderChain(const std::string& top)
      : fds_{::open(top.c_str(), O_DIRECTORY | O_CLOEXEC)}, path_(top) {
    if (fds_.back() < 0) throw std::runtime_error("open " + top);
  }
  ~FolderChain() {
    for (const std::string& file : files_) ::unlinkat(fds_.back(), file.c_str(), 0);
    for (std::size_t i = fds_.size() - 1; i > 0; --i) {
      ::close(fds_[i]);
      ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
    }
    ::close(fds_[0]);
  }
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  void add(const std::string& name) {
    if (::mkdirat(fds_.back(), name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat");
    names_.push_back(name);
    fds_.push_back(::openat(fds_.back(), name.c_str(), O_DIRECTORY | O_CLOEXEC));
    if (fds_.back() < 0) throw std::runtime_error("openat");
    path_ += "/" + name;
  }
  // A file in the deepest folder.
  void write(const std::string& name, const std::string& text, mode_t mode) {
    const int file = ::openat(fds_.back(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (file < 0) throw std::runtime_error("openat " + name);
    files_.push_back(name);
    const bool written =
        ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    if (!written) throw std::runtime_error("write " + name);
  }
  // The folder `up` levels above the deepest one (0: the deepest).
  int folder(std::size_t up) const { return fds_[fds_.size() - 1 - up]; }
  const std::string& path() const { return path_; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> names_;
  std::vector<std::string> files_;
  std::string path_;
};

test::Outcome run_kassiro(const std::string& input, const test::Environment& environment = {
                                                        {"KASSIRO_CONFIG", std::nullopt}}) {
  return test::run_program(KASSIRO_PATH, input, environment);
}

using test::Transcript;

class Kassiro : public testing::TestWithParam<Transcript> {};

// Without KASSIRO_CONFIG, kassiro reads the setting that the build put beside it: 5807.
TEST_P(Kassiro, Transcript) {
  test::expect_transcript(KASSIRO_PATH, GetParam(), {{"KASSIRO_CONFIG", std::nullopt}});
}

INSTANTIATE_TEST_SUITE_P(States, Kassiro,
                         testing::ValuesIn(test::transcripts("kassiro", "States")));
INSTANTIATE_TEST_SUITE_P(NumberForms, Kassiro,
                         testing::ValuesIn(test::transcripts("kassiro", "NumberForms")));
INSTANTIATE_TEST_SUITE_P(Refusals, Kassiro,
                         testing::ValuesIn(test::transcripts("kassiro", "Refusals")));

class KassiroSetting : public testing::Test {
 protected:
  test::Outcome run_with(const std::string& path, const std::string& input) {
    return run_kassiro(input, {{"KASSIRO_CONFIG", path}});
  }
  // A setting that cannot be used: the greeting, one error line about the file, nothing else.
  void expect_refused(const std::string& path, const std::string& complaint) {
    const auto run = run_with(path, "5807\n3\n");
    EXPECT_EQ(run.out, greeting + "[ERROR] Setting file " + path + complaint + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.exited_zero());
  }
  // kassiro's output with the password 42 typed and the menu left, run in `folder` (removed
  // once kassiro stands in it, where asked).
  std::string run_in(const std::string& folder, const std::string& path, bool removed = false) {
    test::Options options;
    options.environment = {{"KASSIRO_CONFIG", path}};
    options.directory = folder;
    options.directory_removed = removed;
    return test::run_program(KASSIRO_PATH, "42\n4\n", options).out;
  }
  SettingFiles files;
};

TEST_F(KassiroSetting, AnotherFileSetsAnotherPassword) {
  const std::string path = files.write("other.conf", "# test\n\n  expected_password=42 \r\n");
  EXPECT_EQ(run_with(path, "42\n2\n").out,
            greeting + password + menu + "\n" + credit(3000) + goodbye);
  EXPECT_EQ(run_with(path, "5807\n").out, greeting + password + wrong);
  const std::string negative = files.write("negative.conf", "expected_password = -17\n");
  EXPECT_EQ(run_with(negative, "-17\n4\n").out, greeting + password + menu + ended + goodbye);
  // A plus sign as the minus sign is taken.
  const std::string plus = files.write("plus.conf", "expected_password = +5807\n");
  EXPECT_EQ(run_with(plus, "5807\n4\n").out, greeting + password + menu + ended + goodbye);
}

TEST_F(KassiroSetting, EmptyVariableMeansTheDefaultFile) {
  EXPECT_EQ(run_with("", "5807\n2\n").out,
            greeting + password + menu + "\n" + credit(3000) + goodbye);
}

TEST_F(KassiroSetting, UnusableFilesNeverOpenTheMenu) {
  expect_refused(files.path("missing.conf"), ": not found.");
  expect_refused(files.write("open.conf", "expected_password = 5807\n", 0666),
                 ": others than its owner may write to it.");
  expect_refused(files.write("group.conf", "expected_password = 5807\n", 0664),
                 ": others than its owner may write to it.");
  const std::string folder = files.path("folder");
  std::filesystem::create_directory(folder);
  expect_refused(folder, ": not a regular file.");
  const std::string fifo = files.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_refused(fifo, ": not a regular file.");
  const std::string through_file = files.write("plain", "") + "/kassiro.conf";
  expect_refused(through_file, ": cannot be read (Not a directory).");
  // A file on the way is no folder, whatever a folder's checks would say of it.
  const std::string through_open_file = files.write("open-plain", "", 0666) + "/kassiro.conf";
  expect_refused(through_open_file, ": cannot be read (Not a directory).");
  expect_refused(files.write("huge.conf", std::string(100000, '#')),
                 ": too large for a setting file.");
}

TEST_F(KassiroSetting, MalformedFilesSayWhereAndNeverShowTheirContents) {
  struct Bad {
    const char* text;
    const char* complaint;
  };
  const Bad cases[] = {
      {"", ": no expected_password setting in it."},
      {"# only a comment\n\n", ": no expected_password setting in it."},
      {"expected_password = 12345x\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"\nexpected_password = 0x16AF\n",
       ", line 2: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password = 99999999999\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password = +-5807\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password = ++5807\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password = +\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password = + 5807\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password =\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password 5807\n", ", line 1: not an expected_password setting."},
      {"password = 5807\n", ", line 1: not an expected_password setting."},
      {"expected_passwords = 5807\n", ", line 1: not an expected_password setting."},
      {"expected_password = 5807\nexpected_password = 5807\n",
       ", line 2: expected_password is set a second time."},
      // Bytes 0x80 to 0xFF, which are negative as a signed char: never digits, blanks or
      // letters of the name.
      {"expected_password = 58\xb5"
       "07\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password = \xb9\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password =\xa0"
       "5807\n",
       ", line 1: expected_password is not a decimal whole number in the 32-bit range."},
      {"expected_password\xa0= 5807\n", ", line 1: not an expected_password setting."},
      {"expected_passwor\xe4 = 5807\n", ", line 1: not an expected_password setting."},
      {"\xff\xfe"
       "expected_password = 5807\n",
       ", line 1: not an expected_password setting."},
      {"\x85"
       "expected_password = 5807\n",
       ", line 1: not an expected_password setting."},
  };
  int n = 0;
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.text);
    const std::string path = files.write("bad" + std::to_string(n++) + ".conf", bad.text);
    expect_refused(path, bad.complaint);
  }
}

// A path longer than the system takes is named by its start.
TEST_F(KassiroSetting, OverlongPathIsCutShortInTheMessage) {
  const std::string path = "/" + std::string(5000, 'a');
  const auto run = run_with(path, "5807\n");
  EXPECT_EQ(run.out, greeting + "[ERROR] Setting file " + path.substr(0, 200) +
                         "...: cannot be read (File name too long).\n");
  EXPECT_TRUE(run.exited_zero());
}

TEST_F(KassiroSetting, ControlCharactersInThePathCannotFakeDialogue) {
  const std::string path = files.path("x\n[OK] Withdraw 3000 Euros.");
  const auto run = run_with(path, "");
  EXPECT_EQ(run.out, greeting + "[ERROR] Setting file " +
                         files.path("x\\x0a[OK] Withdraw 3000 Euros.") + ": not found.\n");
}

// Every byte or character of a path that could act on the terminal, reorder the line or is
// no valid UTF-8 is shown escaped; printable UTF-8 stays as it is.
TEST_F(KassiroSetting, PathsAreShownSafely) {
  const std::pair<std::string, std::string> names[] = {
      {"tab\there", "tab\\x09here"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {"del\x7f", "del\\x7f"},
      {"raw\x9b"
       "31m",
       "raw\\x9b"
       "31m"},  // a C1 control as one byte: no valid UTF-8
      {"c1\xc2\x9b"
       "31m",
       "c1\\u009b"
       "31m"},  // the same control in UTF-8
      {"next\xc2\x85line", "next\\u0085line"},
      {"bidi\xe2\x80\xae"
       "fdp.exe",
       "bidi\\u202e"
       "fdp.exe"},
      {"isolate\xe2\x81\xa6x", "isolate\\u2066x"},
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},
      {"bad\xff", "bad\\xff"},
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
      {"cut\xe6\x97", "cut\\xe6\\x97"},
      {"w\xc3\xbc\xe6\x97\xa5 \xf0\x9f\x98\x80", "w\xc3\xbc\xe6\x97\xa5 \xf0\x9f\x98\x80"},
  };
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(name);
    const auto run = run_with(files.path(name), "");
    EXPECT_EQ(run.out, greeting + "[ERROR] Setting file " + files.path(shown) + ": not found.\n");
  }
}

TEST_F(KassiroSetting, ByteOrderMarkAndCrLfAreRead) {
  const std::string bom = files.write("bom.conf",
                                      "\xEF\xBB\xBF"
                                      "expected_password = 42\n");
  EXPECT_EQ(run_with(bom, "42\n4\n").out, greeting + password + menu + ended + goodbye);
  const std::string crlf =
      files.write("crlf.conf", "# a comment\r\n\r\nexpected_password = 42\r\n");
  EXPECT_EQ(run_with(crlf, "42\n4\n").out, greeting + password + menu + ended + goodbye);
  // Only at the very start, and only once.
  expect_refused(files.write("late-bom.conf",
                             "\n\xEF\xBB\xBF"
                             "expected_password = 42\n"),
                 ", line 2: not an expected_password setting.");
  expect_refused(files.write("two-boms.conf",
                             "\xEF\xBB\xBF\xEF\xBB\xBF"
                             "expected_password = 42\n"),
                 ", line 1: not an expected_password setting.");
}

// Trusted as a careful loader trusts a file: the file and every folder above it owned by the
// running user or by root and writable by nobody else, but for a folder of root's with the
// sticky bit.
TEST_F(KassiroSetting, FoldersThatOthersMayWriteAreRefused) {
  const std::string setting = "expected_password = 42\n";
  struct Folder {
    const char* name;
    mode_t mode;
  };
  for (const Folder folder :
       {Folder{"open", 0777}, Folder{"group", 0770}, Folder{"group-sticky", 01770}}) {
    SCOPED_TRACE(folder.name);
    const std::string path = files.path(folder.name);
    ASSERT_TRUE(std::filesystem::create_directory(path));
    ASSERT_EQ(::chmod(path.c_str(), folder.mode), 0);
    // The file in it, and one deeper down, in a private folder: the open one is still above.
    const std::string deeper = path + "/private";
    ASSERT_TRUE(std::filesystem::create_directory(deeper));
    ASSERT_EQ(::chmod(deeper.c_str(), 0700), 0);
    for (const std::string& name : {std::string(folder.name) + "/kassiro.conf",
                                    std::string(folder.name) + "/private/kassiro.conf"}) {
      const std::string file = files.write(name, setting);
      if (folder.mode & S_ISVTX && ::geteuid() == 0) {
        // root's own sticky folder: nobody else can rename or remove what it holds.
        EXPECT_EQ(run_with(file, "42\n4\n").out, greeting + password + menu + ended + goodbye);
      } else {
        expect_refused(file, ": its folder " + path + " may be written by others.");
      }
    }
  }
  // The folders reached through a link are the ones checked.
  const std::string open = files.path("open");
  const std::string link = files.path("link.conf");
  ASSERT_EQ(::symlink((open + "/kassiro.conf").c_str(), link.c_str()), 0);
  expect_refused(link, ": its folder " + open + " may be written by others.");
}

// The path is walked one name at a time, each folder checked before a name is looked up in it:
// the folders that hold links are checked as well as those the links lead to, and each is
// named as the walk found it.
TEST_F(KassiroSetting, LinksAndDotDotAreWalkedAndEveryFolderOnTheWayChecked) {
  const std::string setting = "expected_password = 42\n";
  const std::string open = files.path("open");
  const std::string trusted = files.path("trusted");
  ASSERT_TRUE(std::filesystem::create_directory(open));
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_TRUE(std::filesystem::create_directory(trusted));
  ASSERT_EQ(::chmod(trusted.c_str(), 0700), 0);
  const std::string good = files.write("trusted/kassiro.conf", setting);
  const auto link = [](const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  };
  // A link in a folder that others may write, to a trusted file: they choose what is read.
  link(good, open + "/to-trusted");
  expect_refused(open + "/to-trusted", ": its folder " + open + " may be written by others.");
  // A chain of links, through a trusted folder and then an open one.
  link(open + "/to-trusted", trusted + "/to-open");
  expect_refused(trusted + "/to-open", ": its folder " + open + " may be written by others.");
  // A folder reached by a link is named as the walk found it: the link's target.
  link(open, files.path("open-link"));
  expect_refused(files.path("open-link") + "/to-trusted",
                 ": its folder " + open + " may be written by others.");
  // Out of a checked folder by "..": into an open one, and through one.
  expect_refused(trusted + "/../open/to-trusted",
                 ": its folder " + open + " may be written by others.");
  expect_refused(open + "/../trusted/kassiro.conf",
                 ": its folder " + open + " may be written by others.");
  // A loop of links.
  link(files.path("loop-b"), files.path("loop-a"));
  link(files.path("loop-a"), files.path("loop-b"));
  expect_refused(files.path("loop-a"), ": cannot be read (Too many levels of symbolic links).");
  // Links in trusted folders, absolute and relative, and ".." within them, are followed.
  link("trusted/kassiro.conf", files.path("relative.conf"));
  for (const std::string& path :
       {files.path("relative.conf"), trusted + "/../trusted/./kassiro.conf", good}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run_with(path, "42\n4\n").out, greeting + password + menu + ended + goodbye);
  }
  // Names with bytes 0x80 to 0xFF, no UTF-8 among them, are walked as any others: a folder,
  // a link to it and the file, trusted, and an open folder of such a name named escaped.
  const std::string odd = files.path("\xff\x80\xb5");
  ASSERT_TRUE(std::filesystem::create_directory(odd));
  ASSERT_EQ(::chmod(odd.c_str(), 0700), 0);
  files.write("\xff\x80\xb5/\xe9t\xe9.conf", setting);
  link(odd, files.path("\xc3\xa9"));
  EXPECT_EQ(run_with(files.path("\xc3\xa9/\xe9t\xe9.conf"), "42\n4\n").out,
            greeting + password + menu + ended + goodbye);
  ASSERT_EQ(::chmod(odd.c_str(), 0777), 0);
  EXPECT_EQ(run_with(files.path("\xc3\xa9/\xe9t\xe9.conf"), "42\n4\n").out,
            greeting + "[ERROR] Setting file " + files.path("\xc3\xa9/\\xe9t\\xe9.conf") +
                ": its folder " + files.path("\\xff\\x80\\xb5") + " may be written by others.\n");
}

// A name with a slash behind it names a folder, as the kernel has it: after a file, or a link
// to one, that is no folder; a folder itself is no setting.
TEST_F(KassiroSetting, TrailingSlashesNameFolders) {
  files.write("k.conf", "expected_password = 42\n");
  std::filesystem::create_directory(files.path("folder"));
  ASSERT_EQ(::symlink("k.conf", files.path("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("k.conf/", files.path("slash-link").c_str()), 0);
  ASSERT_EQ(::symlink("to-file/", files.path("slash-chain").c_str()), 0);
  const std::string not_a_folder = ": cannot be read (Not a directory).";
  const std::string folder = ": not a regular file.";
  const struct {
    const char* path;
    const std::string& complaint;
  } rows[] = {
      {"k.conf/", not_a_folder},    {"k.conf//", not_a_folder},   {"k.conf/.", not_a_folder},
      {"to-file/", not_a_folder},   {"slash-link", not_a_folder}, {"slash-chain", not_a_folder},
      {"to-file//.", not_a_folder}, {"folder/", folder},          {"folder//", folder},
      {"folder/.", folder},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    expect_refused(files.path(row.path), row.complaint);
  }
  EXPECT_EQ(run_with(files.path("to-file"), "42\n4\n").out,
            greeting + password + menu + ended + goodbye);
}

// Special files are refused by what they are, without being opened: a writer blocked on a
// FIFO stays blocked, and no socket, device or terminal is touched. Standard input given as
// the setting is the pipe it is, not the text of its link in /proc.
TEST_F(KassiroSetting, SpecialFilesAreRefusedUnopened) {
  const std::string fifo = files.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Blocks until a reader opens the FIFO, then ends at once.
    ::open(fifo.c_str(), O_WRONLY);
    ::_exit(0);
  }
  expect_refused(fifo, ": not a regular file.");
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened";
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);

  const std::string socket_path = files.path("socket");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  expect_refused(socket_path, ": not a regular file.");
  ::close(listener);

  for (const char* device :
       {"/dev/null", "/dev/zero", "/dev/tty", "/dev/stdin", "/proc/self/fd/0"}) {
    SCOPED_TRACE(device);
    if (::access(device, F_OK) == 0) expect_refused(device, ": not a regular file.");
  }
  if (::geteuid() == 0) {
    // A device that only its owner may open, and one that no driver serves.
    const std::string owners = files.path("owners-device");
    const std::string orphan = files.path("orphan-device");
    ASSERT_EQ(::mknod(owners.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(orphan.c_str(), S_IFCHR | 0600, ::makedev(240, 77)), 0);
    expect_refused(owners, ": not a regular file.");
    expect_refused(orphan, ": not a regular file.");
  }
}

// A file of /proc or /sys is made up as it is read: the arguments of any user's process are
// root's file in /proc, mode 0444. Such a file is never a setting.
TEST_F(KassiroSetting, FilesOfVirtualFileSystemsAreNoSetting) {
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    char name[] = "expected_password = 2222\n";
    char* argv[] = {name, nullptr};
    ::execv("/bin/sleep", argv);
    ::_exit(127);
  }
  // Its arguments are in place once it runs sleep.
  const std::string cmdline = "/proc/" + std::to_string(holder) + "/cmdline";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(cmdline);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.rfind("expected_password", 0) == 0) break;
    ::usleep(1000);
  }
  expect_refused(cmdline, ": not a file on a disk.");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  expect_refused("/proc/self/cmdline", ": not a file on a disk.");
  for (const char* file : {"/sys/kernel/uevent_seqnum", "/sys/kernel/profiling"}) {
    SCOPED_TRACE(file);
    if (::access(file, R_OK) == 0) expect_refused(file, ": not a file on a disk.");
  }
}

// The kernel's other virtual file systems, each mounted in a mount namespace of kassiro's own
// (as root, with unshare): a message queue, a huge page file and the files that a kernel
// makes up are no setting either.
TEST_F(KassiroSetting, FilesOfOtherVirtualFileSystemsAreNoSetting) {
  const std::string unshare = "/usr/bin/unshare";
  const std::string mounted = files.path("mnt");
  ASSERT_TRUE(std::filesystem::create_directory(mounted));
  // sh -c SCRIPT FOLDER TYPE FILE CREATE PROGRAM...: mounts, makes FILE where asked, runs.
  const std::string script =
      "mount -t \"$1\" none \"$0\" || exit 99; [ \"$3\" = no ] || : >\"$0/$2\"; shift 3; "
      "exec \"$@\"";
  const auto in_a_mount = [&](const char* type, const char* file, bool create) {
    test::Options options;
    options.environment = {{"KASSIRO_CONFIG", mounted + "/" + file}};
    options.wrapper = {
        unshare, "--mount", "--propagation",      "private", "/bin/sh", "-c", script, mounted,
        type,    file,      create ? "yes" : "no"};
    return test::run_program(KASSIRO_PATH, "42\n4\n", options);
  };
  if (::geteuid() != 0 || ::access(unshare.c_str(), X_OK) != 0 ||
      !in_a_mount("tmpfs", "k.conf", true).exited_zero()) {
    GTEST_SKIP() << "a mount namespace of its own needs root and unshare (util-linux)";
  }
  const struct {
    const char* type;
    const char* file;
    bool create;
  } rows[] = {
      {"mqueue", "queue", true},        {"hugetlbfs", "pages", true},
      {"tracefs", "README", false},     {"securityfs", "lsm", false},
      {"binfmt_misc", "status", false}, {"cgroup2", "cgroup.controllers", false},
  };
  std::string missing;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    const test::Outcome run = in_a_mount(row.type, row.file, row.create);
    if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 99) {
      missing += std::string(" ") + row.type;
      continue;
    }
    EXPECT_EQ(run.out, greeting + "[ERROR] Setting file " + mounted + "/" + row.file +
                           ": not a file on a disk.\n");
  }
  if (!missing.empty()) GTEST_SKIP() << "this kernel mounts no" << missing;
}

// The user's own file, written again and again while kassiro starts again and again: emptied
// and written in place, or a new file renamed over it as an editor saves. No run may give a
// reason that is not so: that it is no file on a disk, or that another file took its name.
TEST_F(KassiroSetting, AFileWrittenAgainGivesNoFalseReason) {
  const std::string text = "expected_password = 42\n";
  const std::string path = files.write("k.conf", text);
  const std::string spare = files.path("k.conf.new");
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed over" : "written in place");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (;;) {
        const int fd = ::open((renamed ? spare : path).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, text.data(), text.size()) < 0) ::_exit(1);
        ::close(fd);
        if (renamed && ::rename(spare.c_str(), path.c_str()) != 0) ::_exit(1);
      }
    }
    int false_reasons = 0;
    for (int run = 0; run < 1000; ++run) {
      const std::string out = run_with(path, "42\n4\n").out;
      if (out.find(": not a file on a disk.") != std::string::npos ||
          out.find("(Resource temporarily unavailable)") != std::string::npos) {
        ++false_reasons;
        ADD_FAILURE() << out;
      }
    }
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer stopped";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(false_reasons, 0);
  }
}

// The user's own file exchanged, again and again, with a FIFO that nobody writes to, and with
// a link to another of the user's files: the file or the link is read, or the FIFO refused;
// never does kassiro wait on the FIFO, nor give a reason that is not so.
TEST_F(KassiroSetting, AFileExchangedByItsOwnerNeverBlocksNorGivesAFalseReason) {
  const std::string path = files.write("k.conf", "expected_password = 42\n");
  files.write("k2.conf", "expected_password = 42\n");
  ASSERT_EQ(::mkfifo(files.path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("k2.conf", files.path("link").c_str()), 0);
  const std::string opened = greeting + password + menu + ended + goodbye;
  const std::string not_regular =
      greeting + "[ERROR] Setting file " + path + ": not a regular file.\n";
  for (const char* other : {"fifo", "link"}) {
    SCOPED_TRACE(other);
    const std::string swapped = files.path(other);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      for (;;) ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE);
    }
    int others = 0;
    for (int run = 0; run < 1000 && others == 0; ++run) {
      test::Options options;
      options.environment = {{"KASSIRO_CONFIG", path}};
      options.seconds = 10;
      const test::Outcome outcome = test::run_program(KASSIRO_PATH, "42\n4\n", options);
      if (outcome.out != opened && outcome.out != not_regular) {
        ++others;
        ADD_FAILURE() << (outcome.timed_out ? "waited: " : "") << outcome.out;
      }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    // Put back as it was.
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    if (!S_ISREG(info.st_mode)) {
      ASSERT_EQ(::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0);
    }
  }
}

// A link in /proc opens what the kernel opens through it, never its text: a folder reached so
// is checked with every folder above it, up through ".." to the root, each named by the link
// and the ".." between; a file reached so has folders nobody can know, and is refused.
TEST_F(KassiroSetting, LinksInProcAreWhatTheKernelOpens) {
  const std::string setting = "expected_password = 42\n";
  files.write("k.conf", setting);
  // The victim's folder v, and its file vk.conf, in a folder that anyone may write.
  const std::string open = files.path("a");
  ASSERT_TRUE(std::filesystem::create_directory(open));
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_TRUE(std::filesystem::create_directory(open + "/v"));
  files.write("a/vk.conf", setting);
  files.write("a/v/k.conf", setting);
  // A trusted folder t beside an open one o: up from t by "..", and down into o.
  ASSERT_TRUE(std::filesystem::create_directory(files.path("t")));
  ASSERT_TRUE(std::filesystem::create_directory(files.path("o")));
  ASSERT_EQ(::chmod(files.path("o").c_str(), 0777), 0);
  files.write("o/k.conf", setting);
  // Held open here, and named through this process's descriptors.
  const int file = ::open((open + "/vk.conf").c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = ::open((open + "/v").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int top = ::open(files.path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_GE(folder, 0);
  ASSERT_GE(top, 0);
  const std::string fds = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::string file_fd = fds + std::to_string(file);
  const std::string folder_fd = fds + std::to_string(folder);
  const std::string top_fd = fds + std::to_string(top);
  const std::string opened = greeting + password + menu + ended + goodbye;
  const auto refused = [](const std::string& path, const std::string& complaint) {
    return greeting + "[ERROR] Setting file " + path + complaint + "\n";
  };
  const std::string descriptor = ": reached through a descriptor: its folders cannot be checked.";
  const std::string writable = " may be written by others.";
  const struct {
    std::string directory;
    std::string path;
    std::string expected;
  } rows[] = {
      {files.path(""), "/proc/self/cwd/k.conf", opened},
      {files.path(""), "/proc/self/cwd/missing.conf",
       refused("/proc/self/cwd/missing.conf", ": not found.")},
      {files.path(""), top_fd + "/k.conf", opened},
      {files.path(""), "/proc/self/root" + files.path("k.conf"), opened},
      // By their paths, the folder a above is seen; through the links, too.
      {open + "/v", "k.conf", refused("k.conf", ": its folder " + open + writable)},
      {open + "/v", "/proc/self/cwd/k.conf",
       refused("/proc/self/cwd/k.conf", ": its folder /proc/self/cwd/.." + writable)},
      {open + "/v", "/proc/self/cwd/../vk.conf",
       refused("/proc/self/cwd/../vk.conf", ": its folder /proc/self/cwd/.." + writable)},
      {open + "/v", "/proc/thread-self/cwd/./k.conf",
       refused("/proc/thread-self/cwd/./k.conf",
               ": its folder /proc/thread-self/cwd/.." + writable)},
      {files.path("t"), "/proc/self/cwd/../o/k.conf",
       refused("/proc/self/cwd/../o/k.conf", ": its folder /proc/self/cwd/../o" + writable)},
      {files.path("t"), "/proc/self/cwd/../t/../o/k.conf",
       refused("/proc/self/cwd/../t/../o/k.conf", ": its folder /proc/self/cwd/../o" + writable)},
      {files.path(""), folder_fd + "/k.conf",
       refused(folder_fd + "/k.conf", ": its folder " + folder_fd + "/.." + writable)},
      {files.path(""), folder_fd + "/../v/k.conf",
       refused(folder_fd + "/../v/k.conf", ": its folder " + folder_fd + "/.." + writable)},
      // A file through a descriptor, whatever its folders are.
      {files.path(""), file_fd, refused(file_fd, descriptor)},
      {files.path(""), "/proc/self/exe", refused("/proc/self/exe", descriptor)},
      // A folder at the end is no setting; a file on the way is no folder.
      {files.path(""), "/proc/self/cwd", refused("/proc/self/cwd", ": not a regular file.")},
      {files.path(""), "/proc/self/cwd/", refused("/proc/self/cwd/", ": not a regular file.")},
      // At the end of the path, before the folders above it are looked at.
      {open + "/v", "/proc/self/cwd", refused("/proc/self/cwd", ": not a regular file.")},
      {files.path(""), file_fd + "/k.conf",
       refused(file_fd + "/k.conf", ": cannot be read (Not a directory).")},
      {files.path(""), "/proc/self/exe/k.conf",
       refused("/proc/self/exe/k.conf", ": cannot be read (Not a directory).")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(run_in(row.directory, row.path), row.expected);
  }
  ::close(file);
  ::close(folder);
  ::close(top);
}

// The walk as it is built with O_PATH and as it is built without: names on the way are opened
// only as folders, so that a FIFO there is never waited on and a device never opened, and a
// link is followed alike.
TEST_F(KassiroSetting, WithAndWithoutOPathTheWalkIsTheSame) {
  const std::string setting = "expected_password = 42\n";
  files.write("k.conf", setting);
  // A FIFO in a sticky folder that anyone may write, with nobody writing to it: an open that
  // waits for a writer never ends.
  const std::string sticky = files.path("st");
  ASSERT_TRUE(std::filesystem::create_directory(sticky));
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(::mkfifo((sticky + "/x").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("k.conf", files.path("link").c_str()), 0);
  ASSERT_EQ(::symlink(files.path("").c_str(), files.path("up").c_str()), 0);
  const std::string opened = greeting + password + menu + ended + goodbye;
  const auto no_folder = [](const std::string& path) {
    return greeting + "[ERROR] Setting file " + path + ": cannot be read (Not a directory).\n";
  };
  const struct {
    std::string path;
    std::string expected;
  } rows[] = {
      {"k.conf", opened},
      {"link", opened},
      {"up/link", opened},
      {"./up/./link", opened},
      {"/proc/self/cwd/k.conf", opened},
      {"st/x/k.conf", no_folder("st/x/k.conf")},
      {"/dev/ptmx/k.conf", no_folder("/dev/ptmx/k.conf")},
      {"/dev/null/k.conf", no_folder("/dev/null/k.conf")},
      {"k.conf/", no_folder("k.conf/")},
  };
  for (const char* program : {KASSIRO_PATH, KASSIRO_WITHOUT_O_PATH_PATH}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(program) + " " + row.path);
      test::Options options;
      options.environment = {{"KASSIRO_CONFIG", row.path}};
      options.directory = files.path("");
      options.seconds = 10;
      const test::Outcome run = test::run_program(program, "42\n4\n", options);
      EXPECT_FALSE(run.timed_out);
      EXPECT_EQ(run.out, row.expected);
    }
  }
}

// Links in /proc count against the kernel's limit as any other link: 40 in a path are
// followed, the 41st refused.
TEST_F(KassiroSetting, LinksInProcCountAgainstTheLimit) {
  files.write("k.conf", "expected_password = 42\n");
  // One link each: this process's folder in /proc is a folder.
  const std::string root = "/proc/" + std::to_string(::getpid()) + "/root";
  std::string forty;
  for (int n = 0; n < 40; ++n) forty += root;
  EXPECT_EQ(run_with(forty + files.path("k.conf"), "42\n4\n").out,
            greeting + password + menu + ended + goodbye);
  expect_refused(root + forty + files.path("k.conf"),
                 ": cannot be read (Too many levels of symbolic links).");
}

// A relative path from a current folder that was removed, or that lies deeper than a path can
// name, is walked from the folder itself, once every folder above it is checked; a refusal
// names them as the walk found them.
TEST_F(KassiroSetting, RemovedAndVeryDeepCurrentFolders) {
  const std::string setting = "expected_password = 42\n";
  files.write("k.conf", setting);
  ASSERT_TRUE(std::filesystem::create_directory(files.path("gone")));
  EXPECT_EQ(run_in(files.path("gone"), "k.conf", true),
            greeting + "[ERROR] Setting file k.conf: not found.\n");
  ASSERT_TRUE(std::filesystem::create_directory(files.path("gone")));
  EXPECT_EQ(run_in(files.path("gone"), "../k.conf", true),
            greeting + password + menu + ended + goodbye);

  // 1,500 folders of 3 letters: deeper than PATH_MAX.
  FolderChain deep(files.path(""));
  for (int level = 0; level < 1500; ++level) deep.add("abc");
  deep.write("k.conf", setting, 0644);
  const std::string opened = greeting + password + menu + ended + goodbye;
  EXPECT_EQ(run_in(deep.path(), "k.conf"), opened);
  EXPECT_EQ(run_in(deep.path(), "../abc/./k.conf"), opened);
  const std::string refused = greeting + "[ERROR] Setting file k.conf: its folder ";
  ASSERT_EQ(::fchmod(deep.folder(3), 0777), 0);
  EXPECT_EQ(run_in(deep.path(), "k.conf"), refused + "../../.. may be written by others.\n");
  ASSERT_EQ(::fchmod(deep.folder(3), 0755), 0);
  ASSERT_EQ(::fchmod(deep.folder(0), 0777), 0);
  EXPECT_EQ(run_in(deep.path(), "k.conf"), refused + ". may be written by others.\n");
}

// A refusal names a folder in at most 4,095 bytes: up to the last folder above the current
// one (or above one reached through /proc) whose name fits, and no further. ".." from the
// current folder stays "..", and a folder below it is named from there.
TEST_F(KassiroSetting, FoldersAboveAreNamedUpToTheLimit) {
  FolderChain deep(files.path(""));
  for (int level = 0; level < 1370; ++level) deep.add("abc");
  // Beside the current folder, an open one.
  ASSERT_EQ(::mkdirat(deep.folder(1), "open", 0777), 0);
  ASSERT_EQ(::fchmodat(deep.folder(1), "open", 0777, 0), 0);
  const auto dots = [](std::size_t ups) {
    std::string text = "..";
    for (std::size_t i = 1; i < ups; ++i) text += "/..";
    return text;
  };
  const auto refused = [](const std::string& path, const std::string& folder) {
    return greeting + "[ERROR] Setting file " + path + ": its folder " + folder +
           " may be written by others.\n";
  };
  const auto too_long = [](const std::string& path) {
    return greeting + "[ERROR] Setting file " + path + ": cannot be read (File name too long).\n";
  };
  EXPECT_EQ(run_in(deep.path(), "../open/k.conf"), refused("../open/k.conf", "../open"));
  EXPECT_EQ(run_in(deep.path(), "../../abc/open/k.conf"),
            refused("../../abc/open/k.conf", "../../abc/open"));
  // "..", 1,365 times, is 4,094 bytes; "/proc/thread-self/cwd" and 1,358 of "/.." are 4,095.
  const std::string cwd = "/proc/thread-self/cwd";
  const struct {
    std::string path;
    std::size_t up;
    std::string expected;
  } rows[] = {
      {"k.conf", 1365, refused("k.conf", dots(1365))},
      {"k.conf", 1366, too_long("k.conf")},
      {cwd + "/k.conf", 1358, refused(cwd + "/k.conf", cwd + "/" + dots(1358))},
      {cwd + "/k.conf", 1359, too_long(cwd + "/k.conf")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + " " + std::to_string(row.up));
    ASSERT_EQ(::fchmod(deep.folder(row.up), 0777), 0);
    EXPECT_EQ(run_in(deep.path(), row.path), row.expected);
    ASSERT_EQ(::fchmod(deep.folder(row.up), 0755), 0);
  }
  ASSERT_EQ(::unlinkat(deep.folder(1), "open", AT_REMOVEDIR), 0);
}

// A current folder whose path and the relative path behind it fit in 4,095 bytes is named by
// its path; one byte longer, it is walked from the folder itself, named ".".
TEST_F(KassiroSetting, ACurrentFolderIsNamedByItsPathUpToTheLimit) {
  // Two chains of the same folders, below "x" and below "xy": paths of 4,088 and 4,089 bytes,
  // which "/k.conf" makes 4,095 and 4,096.
  ASSERT_TRUE(std::filesystem::create_directory(files.path("x")));
  ASSERT_TRUE(std::filesystem::create_directory(files.path("xy")));
  FolderChain shorter(files.path("x"));
  FolderChain longer(files.path("xy"));
  while (shorter.path().size() < 4088) {
    const std::string name(std::min<std::size_t>(200, 4088 - shorter.path().size() - 1), 'f');
    shorter.add(name);
    longer.add(name);
  }
  ASSERT_EQ(shorter.path().size(), 4088u);
  ASSERT_EQ(::fchmod(shorter.folder(0), 0777), 0);
  ASSERT_EQ(::fchmod(longer.folder(0), 0777), 0);
  const std::string refused = greeting + "[ERROR] Setting file k.conf: its folder ";
  EXPECT_EQ(run_in(shorter.path(), "k.conf"),
            refused + shorter.path() + " may be written by others.\n");
  EXPECT_EQ(run_in(longer.path(), "k.conf"), refused + ". may be written by others.\n");
}

// The kernel's own limit on links in a path: 40 are followed, the 41st refused.
TEST_F(KassiroSetting, FortyLinksAreFollowedAndNoMore) {
  files.write("k.conf", "expected_password = 42\n");
  std::string target = "k.conf";
  for (int n = 1; n <= 41; ++n) {
    const std::string name = "link" + std::to_string(n);
    ASSERT_EQ(::symlink(target.c_str(), files.path(name).c_str()), 0);
    target = name;
    if (n == 9 || n == 40) {
      SCOPED_TRACE(n);
      EXPECT_EQ(run_with(files.path(name), "42\n4\n").out,
                greeting + password + menu + ended + goodbye);
    }
  }
  expect_refused(files.path("link41"), ": cannot be read (Too many levels of symbolic links).");
}

// The largest setting file there may be, and one byte more.
TEST_F(KassiroSetting, SixteenKibibytesAndNotOneByteMore) {
  const std::string line = "expected_password = 42\n";
  std::string text = line + std::string(16384 - line.size() - 1, '#') + "\n";
  EXPECT_EQ(run_with(files.write("full.conf", text), "42\n4\n").out,
            greeting + password + menu + ended + goodbye);
  expect_refused(files.write("over.conf", text + "\n"), ": too large for a setting file.");
}

// Run as a user of its own (a uid with no account), beside files and folders of root's, of
// that user and of another: both root and the running user are trusted, nobody else is, and
// only root's folders that others may write keep the sticky exception, where a link counts
// only by its own owner.
TEST_F(KassiroSetting, RunAsAUserOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  constexpr uid_t user = 54321;
  constexpr uid_t other = 65534;
  ASSERT_EQ(::chmod(files.path("").c_str(), 0755), 0);
  // A copy of the program that the user may run, wherever the build tree lies.
  const std::string program = files.path("kassiro");
  std::filesystem::copy_file(KASSIRO_PATH, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string setting = "expected_password = 42\n";
  const auto own = [](const std::string& path, uid_t owner) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
  };
  const auto folder = [&](const std::string& name, uid_t owner, mode_t mode) {
    ASSERT_TRUE(std::filesystem::create_directory(files.path(name)));
    ASSERT_EQ(::chmod(files.path(name).c_str(), mode), 0);
    own(files.path(name), owner);
    files.write(name + "/k.conf", setting);
  };
  files.write("root.conf", setting);
  own(files.write("user.conf", setting), user);
  own(files.write("other.conf", setting), other);
  folder("mine", user, 0755);
  folder("theirs", other, 0755);
  folder("sticky-mine", user, 01777);
  folder("sticky-root", 0, 01777);
  // Root's folder that the user may search but not read.
  folder("search-only", 0, 0711);
  folder("search-only/inner", 0, 0755);
  ASSERT_EQ(::symlink("../root.conf", files.path("sticky-root/users-link").c_str()), 0);
  own(files.path("sticky-root/users-link"), user);
  ASSERT_EQ(::symlink("../root.conf", files.path("sticky-root/others-link").c_str()), 0);
  own(files.path("sticky-root/others-link"), other);

  const std::string opened = greeting + password + menu + ended + goodbye;
  const auto refused = [&](const std::string& path, const std::string& complaint) {
    return greeting + "[ERROR] Setting file " + path + complaint + "\n";
  };
  const auto folder_refused = [&](const std::string& path, const std::string& name,
                                  const std::string& why) {
    return refused(path, ": its folder " + files.path(name) + why);
  };
  const struct {
    std::string path;
    std::string expected;
    std::string directory = "";
  } rows[] = {
      {files.path("root.conf"), opened},
      {files.path("user.conf"), opened},
      {files.path("other.conf"), refused(files.path("other.conf"), ": owned by another user.")},
      {files.path("mine/k.conf"), opened},
      {files.path("theirs/k.conf"),
       folder_refused(files.path("theirs/k.conf"), "theirs", " is owned by another user.")},
      {files.path("sticky-mine/k.conf"),
       folder_refused(files.path("sticky-mine/k.conf"), "sticky-mine",
                      " may be written by others.")},
      {files.path("sticky-root/k.conf"), opened},
      {files.path("sticky-root/users-link"), opened},
      {files.path("sticky-root/others-link"),
       folder_refused(files.path("sticky-root/others-link"), "sticky-root",
                      " may be written by others.")},
      {"mine/k.conf", opened},
      {files.path("search-only/k.conf"), opened},
      {"search-only/inner/../inner/k.conf", opened},
      // The folders above one reached through /proc, opened up from it by "..".
      {"/proc/self/cwd/k.conf", opened, "search-only/inner"},
      {"./mine/../root.conf", opened},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    test::Options options;
    options.environment = {{"KASSIRO_CONFIG", row.path}};
    options.directory = files.path(row.directory);
    options.user = user;
    const test::Outcome run = test::run_program(program, "42\n4\n", options);
    EXPECT_EQ(run.out, row.expected);
    EXPECT_TRUE(run.exited_zero());
  }
}

// In a user namespace, every owner that it cannot map shows as the overflow uid, which may be
// the user's own there: such an owner is unknown, never the user's. Where root is not mapped,
// every file is refused at "/", the root's owner being unknown too.
TEST_F(KassiroSetting, OwnersThatAUserNamespaceCannotMapAreUnknown) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t victim = 54321;
  constexpr uid_t attacker = 54322;
  const std::string unshare = "/usr/bin/unshare";
  ASSERT_EQ(::chmod(files.path("").c_str(), 0755), 0);
  const std::string program = files.path("kassiro");
  std::filesystem::copy_file(KASSIRO_PATH, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string theirs = files.path("a");
  ASSERT_TRUE(std::filesystem::create_directory(theirs));
  const std::string file = files.write("a/k.conf", "expected_password = 1111\n");
  for (const std::string& path : {theirs, file}) {
    ASSERT_EQ(::chown(path.c_str(), attacker, attacker), 0);
  }
  const std::string roots = files.write("root.conf", "expected_password = 1111\n");
  const auto run = [&](const std::string& path, std::vector<std::string> wrapper) {
    test::Options options;
    options.environment = {{"KASSIRO_CONFIG", path}};
    options.user = victim;
    options.wrapper = std::move(wrapper);
    return test::run_program(program, "1111\n4\n", options);
  };
  const std::vector<std::string> as_overflow = {unshare, "--user", "--map-user=65534",
                                                "--map-group=65534"};
  const std::vector<std::string> as_root = {unshare, "--user", "--map-root-user"};
  const std::vector<std::string> as_itself = {unshare, "--user", "--map-current-user"};
  // kassiro ends with 0 whatever it read; unshare ends with 1 where it cannot start it.
  if (::access(unshare.c_str(), X_OK) != 0 || !run(roots, as_overflow).exited_zero()) {
    GTEST_SKIP() << "a user namespace of a user's own needs unshare (util-linux) and a kernel "
                    "that lets users make one";
  }
  const auto refused = [](const std::string& path, const std::string& folder) {
    return greeting + "[ERROR] Setting file " + path + ": its folder " + folder +
           " is owned by another user.\n";
  };
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> wrapper;
    std::string expected;
  } rows[] = {
      {"no namespace", file, {}, refused(file, theirs)},
      {"mapped to the overflow uid", file, as_overflow, refused(file, "/")},
      {"mapped to root", file, as_root, refused(file, "/")},
      {"mapped to itself", file, as_itself, refused(file, "/")},
      {"root's file, mapped to the overflow uid", roots, as_overflow, refused(roots, "/")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const test::Outcome outcome = run(row.path, row.wrapper);
    EXPECT_EQ(outcome.out, row.expected);
    EXPECT_TRUE(outcome.exited_zero());
  }
}

// A FUSE file system says whom it likes owns its files. One that another user mounted (its
// daemon's real uid that user's) is trusted by nobody, whatever owners it reports; one that
// root or the user mounted is judged by its owners as any other.
// (Not built for another target, i386 on this machine or another processor under its
// emulator, which has no libfuse of that target's here.)
#if defined(OWNER_FS_PATH) || !defined(BUILT_FOR_ANOTHER_TARGET)
TEST_F(KassiroSetting, AFuseFileSystemThatAnotherUserMountedIsRefused) {
#ifndef OWNER_FS_PATH
  GTEST_SKIP() << "a FUSE file system of the tests' own needs libfuse3-dev";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "mounting for another user needs root";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "FUSE needs /dev/fuse (the kernel's fuse module)";
  }
  // Mounts of this test's own, gone with it.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  constexpr uid_t victim = 54321;
  constexpr uid_t attacker = 54322;
  ASSERT_EQ(::chmod(files.path("").c_str(), 0755), 0);
  const std::string program = files.path("kassiro");
  std::filesystem::copy_file(KASSIRO_PATH, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string point = files.path("mnt");
  ASSERT_TRUE(std::filesystem::create_directory(point));
  files.write("root.conf", "expected_password = 1111\n");
  const std::string opened = greeting + password + menu + ended + goodbye;
  const auto refusal = [&](const std::string& name) {
    return greeting + "[ERROR] Setting file " + point + "/" + name +
           ": on a file system that another user mounted.\n";
  };
  const std::string refused = refusal("k.conf");
  const std::string link_refused = refusal("link");
  const std::string bound = files.write("bound.conf", "");
  const std::string bound_refused = greeting + "[ERROR] Setting file " + bound +
                                    ": on a file system that another user mounted.\n";
  const struct {
    const char* name;
    uid_t mounter;
    uid_t owner;
    long user;  // kassiro's user; -1: root
    const std::string& expected;
    const char* file = "k.conf";
    // The file bound, by root, onto a file beside the mount point, whose folder is no FUSE's.
    bool bound = false;
  } rows[] = {
      {"another user's, said to be root's, read by root", attacker, 0, -1, refused},
      {"another user's, said to be root's, read by the user", attacker, 0, victim, refused},
      {"another user's, said to be the user's", attacker, victim, victim, refused},
      {"root's, said to be root's, read by the user", 0, 0, victim, opened},
      {"the user's own, read by the user", victim, victim, victim, opened},
      // A link in another user's file system leads where that user likes.
      {"a link in another user's, to root's file", attacker, 0, -1, link_refused, "link"},
      {"a link in root's, to root's file", 0, 0, -1, opened, "link"},
      {"another user's file bound elsewhere", attacker, 0, -1, bound_refused, "k.conf", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t daemon = ::fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
      // Mounted by that user: its real uid is the one the mount records.
      ::close(ready[0]);
      if (::setresgid(row.mounter, 0, 0) != 0 || ::setresuid(row.mounter, 0, 0) != 0) ::_exit(1);
      const std::string owner = std::to_string(row.owner);
      const std::string fd = std::to_string(ready[1]);
      ::execl(OWNER_FS_PATH, "owner_fs", point.c_str(), owner.c_str(), fd.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(ready[1]);
    char word[8] = {};
    const ssize_t got = ::read(ready[0], word, sizeof word - 1);
    ::close(ready[0]);
    if (got > 0) {
      test::Options options;
      const std::string file = point + "/" + row.file;
      const bool bind =
          row.bound && ::mount(file.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0;
      EXPECT_EQ(bind, row.bound);
      options.environment = {{"KASSIRO_CONFIG", row.bound ? bound : file}};
      options.user = row.user;
      EXPECT_EQ(test::run_program(program, "1111\n4\n", options).out, row.expected);
      if (bind) ::umount2(bound.c_str(), MNT_DETACH);
    }
    ::kill(daemon, SIGTERM);
    int status = 0;
    ::waitpid(daemon, &status, 0);
    ::umount2(point.c_str(), MNT_DETACH);
    ASSERT_GT(got, 0) << "the FUSE file system did not start";
  }
#endif
}
#endif

// Run from a file that has no folder (a memfd), or by the dynamic loader, kassiro cannot know
// where its default setting lies, and says so.
TEST_F(KassiroSetting, NoFolderOfItsOwnIsSaid) {
  const std::string unknown =
      greeting + "[ERROR] Cannot find the setting file: the program's own folder is unknown.\n";
  const int memory = ::memfd_create("kassiro", 0);
  ASSERT_GE(memory, 0);
  std::ifstream program(KASSIRO_PATH, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(program)), {});
  ASSERT_EQ(::write(memory, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(memory);
  const auto run = test::run_program(path, "5807\n4\n", {{"KASSIRO_CONFIG", std::nullopt}});
  ::close(memory);
  EXPECT_EQ(run.out, unknown);
  EXPECT_TRUE(run.exited_zero());
  // Started by the dynamic loader that it names (where it names one: a dynamically linked
  // build), whose file /proc/self/exe then is.
  const std::string loader = test::dynamic_loader_of(KASSIRO_PATH);
  if (!loader.empty()) {
    test::Options options;
    options.environment = {{"KASSIRO_CONFIG", std::nullopt}};
    options.wrapper = {loader};
    EXPECT_EQ(test::run_program(KASSIRO_PATH, "5807\n4\n", options).out, unknown);
  }
}

// Run from a folder whose path leaves no room for the default setting's beside it, kassiro
// says that the path is too long, not that its folder is unknown.
TEST_F(KassiroSetting, TooLongAPathBesideItsFolderIsSaid) {
  // Folders down to a path of 4,085 bytes, with a copy of kassiro: the program's path fits
  // in 4,096 bytes, the setting's beside it does not.
  FolderChain chain(files.path(""));
  while (chain.path().size() < 4085) {
    chain.add(std::string(std::min<std::size_t>(200, 4085 - chain.path().size() - 1), 'f'));
  }
  std::ifstream program(KASSIRO_PATH, std::ios::binary);
  chain.write("kassiro", std::string((std::istreambuf_iterator<char>(program)), {}), 0755);
  test::Options options;
  options.environment = {{"KASSIRO_CONFIG", std::nullopt}};
  options.directory = chain.path();
  EXPECT_EQ(test::run_program("./kassiro", "", options).out,
            greeting +
                "[ERROR] Cannot find the setting file: the path beside the program's own "
                "folder is too long.\n");
}

// Another user swaps a link in a folder of theirs, again and again, between a trusted folder and
// one of theirs that holds a file of root's, while kassiro starts again and again with a path
// through that link: not once may the file in their folder be read.
TEST_F(KassiroSetting, NoSwapOfALinkLetsAFileInAnotherUsersFolderThrough) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a process of another user needs root to start";
  }
  constexpr uid_t nobody = 65534;
  ASSERT_EQ(::chmod(files.path("").c_str(), 0755), 0);
  const std::string trusted = files.path("trusted");
  const std::string theirs = files.path("theirs");
  ASSERT_TRUE(std::filesystem::create_directory(trusted));
  ASSERT_TRUE(std::filesystem::create_directory(theirs));
  ASSERT_TRUE(std::filesystem::create_directory(theirs + "/inside"));
  files.write("trusted/kassiro.conf", "expected_password = 42\n");
  files.write("theirs/inside/kassiro.conf", "expected_password = 1111\n");
  ASSERT_EQ(::symlink(trusted.c_str(), (theirs + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((theirs + "/inside").c_str(), (theirs + "/spare").c_str()), 0);
  for (const std::string& path : {theirs, theirs + "/inside"}) {
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
  }
  for (const std::string& path : {theirs + "/link", theirs + "/spare"}) {
    ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0);
  }
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(1);
    const std::string link = theirs + "/link";
    const std::string spare = theirs + "/spare";
    for (;;) ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
  }
  const std::string path = theirs + "/link/kassiro.conf";
  int opened = 0;
  int others = 0;
  for (int run = 0; run < 300; ++run) {
    const std::string out = run_with(path, "1111\n4\n").out;
    if (out.find(menu) != std::string::npos) ++opened;
    if (out != greeting + "[ERROR] Setting file " + path + ": its folder " + theirs +
                   " is owned by another user.\n") {
      ++others;
    }
  }
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  EXPECT_EQ(opened, 0) << "times the file in their folder opened the menu";
  EXPECT_EQ(others, 0) << "times another answer came";
}

TEST_F(KassiroSetting, FilesAndFoldersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  constexpr uid_t nobody = 65534;
  const std::string file = files.write("theirs.conf", "expected_password = 42\n");
  ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
  expect_refused(file, ": owned by another user.");

  const std::string folder = files.path("theirs");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string inner = files.write("theirs/kassiro.conf", "expected_password = 42\n");
  ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
  expect_refused(inner, ": its folder " + folder + " is owned by another user.");
}

}  // namespace
