#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "posix/descriptor.hpp"
#include "posix/walk_parts.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"
#include "trusted_file/trusted_file.hpp"

// The setting loader's library on its own: the small types its walk is made of, the read of
// a file, and the program's folder as programs that are not kassiro find it.
namespace {

using trusted_file::Descriptor;

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open /dev/null");
  return fd;
}

TEST(Descriptor, ClosesWhatItHoldsOnce) {
  const int fd = open_null();
  { const Descriptor held(fd); }
  EXPECT_FALSE(is_open(fd));
  // Moved from, a descriptor holds nothing: the new holder closes, and only it. The number is
  // taken again by the next open, which a second close would end.
  int again = -1;
  {
    Descriptor first(open_null());
    const int number = first.get();
    Descriptor second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), number);
    second.reset();
    EXPECT_FALSE(is_open(number));
    again = open_null();
    EXPECT_EQ(again, number);
  }
  EXPECT_TRUE(is_open(again));
  ::close(again);
}

TEST(Descriptor, AssignmentClosesTheOldOneAndTakesTheNew) {
  Descriptor target(open_null());
  const int old = target.get();
  Descriptor source(open_null());
  const int taken = source.get();
  target = std::move(source);
  EXPECT_FALSE(is_open(old));
  EXPECT_EQ(target.get(), taken);
  EXPECT_EQ(source.get(), -1);
  EXPECT_TRUE(is_open(taken));
  // Onto itself, nothing changes.
  Descriptor& same = target;
  target = std::move(same);
  EXPECT_EQ(target.get(), taken);
  EXPECT_TRUE(is_open(taken));
}

TEST(Descriptor, ReleaseGivesItUpAndResetTakesAnother) {
  Descriptor held(open_null());
  const int released = held.release();
  EXPECT_EQ(held.get(), -1);
  { const Descriptor gone(std::move(held)); }
  EXPECT_TRUE(is_open(released));
  const int other = open_null();
  held.reset(released);
  held.reset(released);  // the same one again stays open
  EXPECT_TRUE(is_open(released));
  held.reset(other);
  EXPECT_FALSE(is_open(released));
  EXPECT_EQ(held.get(), other);
}

using trusted_file::PathRest;
using trusted_file::ShownFolder;

// The names that a path's rest gives, one after the other, each with whether a slash
// followed it and whether it was the last.
std::string names_of(PathRest& rest) {
  std::string names;
  for (const char* name; (name = rest.next()) != nullptr;) {
    names +=
        std::string("[") + name + (rest.slash_behind() ? "/" : "") + (rest.at_end() ? "]." : "]");
  }
  return names;
}

TEST(PathRest, GivesOneNameAtATime) {
  const struct {
    const char* path;
    const char* names;
  } rows[] = {
      {"a", "[a]."},
      {"/a/b", "[a/][b]."},
      {"//a///b//", "[a/][b/]."},
      {"a/./../b/", "[a/][./][../][b/]."},
      {"/", ""},
      {"///", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    PathRest rest;
    ASSERT_TRUE(rest.assign("", 0, row.path, std::strlen(row.path)));
    EXPECT_EQ(names_of(rest), row.names);
  }
  PathRest rest;
  ASSERT_TRUE(rest.assign("/cwd", 4, "k.conf", 6));
  EXPECT_EQ(names_of(rest), "[cwd/][k.conf].");
}

// A link's text goes in front of what is left, with a slash between; a slash behind the
// link's name stays behind its text.
TEST(PathRest, PutsALinksTextInFront) {
  const struct {
    const char* path;
    const char* text;
    const char* names;
  } rows[] = {
      {"link/k.conf", "a/b", "[a/][b/][k.conf]."},
      {"link", "a/b", "[a/][b]."},
      {"link/", "a/b", "[a/][b/]."},
      {"link//", "/abs", "[abs/]."},
      {"x/link", "..", "[..]."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    PathRest rest;
    ASSERT_TRUE(rest.assign("", 0, row.path, std::strlen(row.path)));
    const char* name = rest.next();
    if (std::strcmp(name, "x") == 0) name = rest.next();
    ASSERT_STREQ(name, "link");
    ASSERT_TRUE(rest.put_in_front(row.text, std::strlen(row.text)));
    EXPECT_EQ(names_of(rest), row.names);
  }
}

// Up to the last byte of its room, and not one further.
TEST(PathRest, FitsUpToItsRoom) {
  const std::string longest(PathRest::capacity - 1, 'a');
  PathRest rest;
  EXPECT_TRUE(rest.assign("", 0, longest.data(), longest.size()));
  EXPECT_FALSE(rest.assign("", 0, longest.data(), longest.size() + 1));
  EXPECT_TRUE(rest.assign("/", 1, longest.data(), longest.size() - 2));
  EXPECT_FALSE(rest.assign("/", 1, longest.data(), longest.size() - 1));
  // The text, a slash and the rest "k", with the NUL: capacity - 2 bytes of text do not fit.
  const std::string text(PathRest::capacity - 2, 'b');
  ASSERT_TRUE(rest.assign("", 0, "l/k", 3));
  ASSERT_STREQ(rest.next(), "l");
  EXPECT_FALSE(rest.put_in_front(text.data(), text.size()));
  EXPECT_TRUE(rest.put_in_front(text.data(), text.size() - 1));
  EXPECT_TRUE(std::string(rest.left()) == text.substr(1) + "/k");
}

// Each step of a walk, and the name of the folder it stands in after it.
struct Step {
  const char* name;  // a name entered, ".." up, "|" sealed (a link in /proc)
  const char* shown;
};

void walk(ShownFolder& shown, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (std::strcmp(step.name, "|") == 0) {
      shown.seal();
    } else if (std::strcmp(step.name, "..") == 0) {
      ASSERT_TRUE(shown.up());
    } else {
      ASSERT_TRUE(shown.enter(step.name));
    }
    EXPECT_STREQ(shown.text(), step.shown);
    EXPECT_EQ(shown.length(), std::strlen(step.shown));
  }
}

TEST(ShownFolder, NamesTheFolderAsTheWalkFoundIt) {
  ShownFolder shown;
  shown.start_at_root();
  walk(shown, {{"a", "/a"}, {"b", "/a/b"}, {"..", "/a"}, {"..", "/"}, {"..", "/"}, {"c", "/c"}});
  shown.start_at_current();
  walk(shown, {{"..", ".."}, {"..", "../.."}, {"x", "../../x"}, {"..", "../.."}});
  shown.start_at_current();
  walk(shown, {{"y", "./y"}, {"..", "."}, {"..", ".."}});
  // Through /proc/self/cwd: ".." goes up from the link's name, never into it.
  shown.start_at_root();
  walk(shown, {{"proc", "/proc"},
               {"self", "/proc/self"},
               {"|", "/proc/self"},
               {"cwd", "/proc/self/cwd"},
               {"|", "/proc/self/cwd"},
               {"..", "/proc/self/cwd/.."},
               {"o", "/proc/self/cwd/../o"},
               {"..", "/proc/self/cwd/.."},
               {"..", "/proc/self/cwd/../.."}});
  // A new start forgets the link.
  shown.start_at_root();
  walk(shown, {{"a", "/a"}, {"..", "/"}});
}

TEST(ShownFolder, NamesTheFoldersAbove) {
  char out[ShownFolder::capacity + 16];
  ShownFolder shown;
  shown.start_at_current();
  ASSERT_TRUE(shown.above(1, out));
  EXPECT_STREQ(out, "..");
  ASSERT_TRUE(shown.above(3, out));
  EXPECT_STREQ(out, "../../..");
  EXPECT_FALSE(shown.above(0, out));
  shown.start_at_root();
  ASSERT_TRUE(shown.enter("cwd"));
  ASSERT_TRUE(shown.above(2, out));
  EXPECT_STREQ(out, "/cwd/../..");
}

// A name of 4,095 bytes fits, with its NUL, and nothing past the room is written.
TEST(ShownFolder, FitsUpToItsRoom) {
  ShownFolder shown;
  shown.start_at_root();
  const std::string name(ShownFolder::capacity - 3, 'n');
  EXPECT_FALSE(shown.enter((name + "nn").c_str()));
  ASSERT_TRUE(shown.enter((name + "n").c_str()));
  EXPECT_EQ(shown.length(), ShownFolder::capacity - 1);
  EXPECT_FALSE(shown.enter("x"));
  // Above a folder: base and "/.." as often as fit, exactly.
  char out[ShownFolder::capacity + 16];
  std::memset(out, 0x5a, sizeof out);
  shown.start_at_current();
  ASSERT_TRUE(shown.above(1365, out));  // 4,094 bytes and the NUL
  EXPECT_EQ(std::strlen(out), 4094u);
  EXPECT_FALSE(shown.above(1366, out));
  shown.start_at_root();
  ASSERT_TRUE(shown.enter("abcdefghijklmnopqrst"));  // "/" and 20 letters: 21 bytes
  std::memset(out, 0x5a, sizeof out);
  ASSERT_TRUE(shown.above(1358, out));  // 21 + 1358 * 3 bytes and the NUL: 4,096
  EXPECT_EQ(std::strlen(out), 4095u);
  EXPECT_FALSE(shown.above(1359, out));
  for (std::size_t i = ShownFolder::capacity; i < sizeof out; ++i) {
    ASSERT_EQ(out[i], 0x5a) << "written past the room, at " << i;
  }
}

class Files : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    return folder_.write(name, text, mode);
  }
  std::string path(const std::string& name) const { return folder_.path(name); }

 private:
  test::TempFolder folder_{"trusted-file-test"};
};

using FileRead = Files;

// What a read says and leaves in the buffer: the file's bytes, never a byte past the room it
// was given, and nothing at all where the file is refused.
TEST_F(FileRead, ReadsWithinItsRoomAndSaysWhy) {
  using trusted_file::FileStatus;
  std::filesystem::create_directory(path("folder"));
  const struct {
    std::string path;
    std::size_t room;
    FileStatus status;
    std::string text;
  } rows[] = {
      {write("k.conf", "expected_password = 42\n"), 64, FileStatus::ok, "expected_password = 42\n"},
      {write("full.conf", "12345678"), 8, FileStatus::ok, "12345678"},
      {write("over.conf", "123456789"), 8, FileStatus::too_large, ""},
      {write("empty.conf", ""), 8, FileStatus::ok, ""},
      {write("open.conf", "x", 0666), 8, FileStatus::writable_by_others, ""},
      {path("missing.conf"), 8, FileStatus::not_found, ""},
      {path("folder"), 8, FileStatus::not_regular, ""},
      {"/dev/null", 8, FileStatus::not_regular, ""},
      {"/proc/self/cmdline", 8, FileStatus::not_on_disk, ""},
      {"/proc/self/exe", 8, FileStatus::through_descriptor, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    char buffer[80];
    std::memset(buffer, 0x5a, sizeof buffer);
    const trusted_file::FileRead read =
        trusted_file::read_trusted_file(row.path.c_str(), buffer, row.room);
    EXPECT_EQ(read.status, row.status);
    EXPECT_EQ(read.size, row.text.size());
    EXPECT_EQ(std::string(buffer, read.size), row.text);
    for (std::size_t i = row.room; i < sizeof buffer; ++i) {
      ASSERT_EQ(buffer[i], 0x5a) << "written past the room, at " << i;
    }
  }
}

using ProgramFolder = Files;

// A program finds the folder it was started from, in the build tree or copied elsewhere; run
// by the dynamic loader, whose file /proc/self/exe then is, it knows no folder of its own.
TEST_F(ProgramFolder, IsTheProgramsOwnAndUnknownThroughTheLoader) {
  const std::string probe = PROGRAM_FOLDER_PATH;
  const std::string copy = path("program_folder");
  std::filesystem::copy_file(probe, copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  for (const std::string& program : {probe, copy}) {
    SCOPED_TRACE(program);
    const std::string folder = std::filesystem::path(program).parent_path().string() + "/";
    EXPECT_EQ(test::run_program(program, "").out, "found " + folder + "\n");
    const std::string loader = test::dynamic_loader_of(program);
    // A program linked statically (as the emulated builds link every one) has no loader.
    if (loader.empty()) continue;
    test::Options options;
    options.wrapper = {loader};
    EXPECT_EQ(test::run_program(program, "", options).out, "unknown\n");
  }
}

}  // namespace
