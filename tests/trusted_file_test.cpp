#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/process.hpp"
#include "trusted_file/trusted_file.hpp"

// The setting loader's library on its own: the read of a file, and the
// program's folder as programs that are not kassiro find it.
namespace {

class Files : public testing::Test {
 protected:
  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trusted-file-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
  }
  ~Files() override { std::filesystem::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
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

// The dynamic loader that the program at `path` names (PT_INTERP), or "" for a program
// linked statically.
std::string loader_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) throw std::runtime_error("no ELF file: " + path);
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("no 64-bit ELF file: " + path);
  }
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr entry;
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof entry > bytes.size()) break;
    std::memcpy(&entry, bytes.data() + at, sizeof entry);
    if (entry.p_type == PT_INTERP && entry.p_offset + entry.p_filesz <= bytes.size()) {
      return std::string(bytes.c_str() + entry.p_offset);
    }
  }
  return "";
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
    const std::string loader = loader_of(program);
    // A program linked statically (as the emulated builds link every one) has no loader.
    if (loader.empty()) continue;
    test::Options options;
    options.wrapper = {loader};
    EXPECT_EQ(test::run_program(program, "", options).out, "unknown\n");
  }
}

}  // namespace
