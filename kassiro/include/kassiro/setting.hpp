#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/output.hpp"
#include "trusted_file/trusted_file.hpp"

namespace kassiro {

// The setting file holds the password number that opens the menu, on a line
// "expected_password = NUMBER"; blank lines and lines starting with '#' may stand around it.
struct Setting {
  enum class Problem : unsigned char {
    none,
    no_location,        // the program's own folder, and so the default file, is unknown
    location_too_long,  // the default file's path, beside the program's folder, is too long
    file,               // the file could not be read as a setting file: see `file_status`
    no_setting,         // no expected_password line
    not_a_setting,
    not_a_number,
    set_twice,
  };

  std::int32_t expected_password = 0;
  Problem problem = Problem::none;
  trusted_file::FileStatus file_status = trusted_file::FileStatus::ok;
  int error = 0;         // the system's error number, for FileStatus::cannot_read
  std::size_t line = 0;  // where the file is malformed
  // Left uninitialized: `path` is set before it is read, `folder` only with a folder
  // status. Zeroing them would add about 8,200 instructions to the 50,400 of a whole
  // withdrawal (callgrind: the C library clears 8 KiB with rep stosb, an instruction a byte).
  char path[4096];    // UTF-8
  char folder[4096];  // the folder that cannot be trusted, for the folder statuses

  bool ok() const { return problem == Problem::none; }
};

// The setting from the file that KASSIRO_CONFIG names, or else from the kassiro.conf that is
// installed with the program: `installed_path` is absolute, or relative to the program's
// folder.
Setting load_setting(const char* installed_path);

// The setting in the text of a setting file; `setting` keeps its path.
void parse_setting(std::string_view text, Setting& setting);

// Writes `path` so that it cannot act on the terminal or fake dialogue text: printable ASCII
// and valid printable UTF-8 as they are; controls, bidirectional marks and overrides as
// \xNN or \uNNNN, and each byte that is no valid UTF-8 as \xNN.
void show_path(std::string_view path, console::Output& out);

// One line that says what is wrong with which file. It never shows the file's contents.
void report_problem(const Setting& setting, console::Output& out);

}  // namespace kassiro
