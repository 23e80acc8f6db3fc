/*
 * Parses the transcripts file into named texts and suites of input and output cases, and hands
 * them out by name. load() does this once, on first use, and keeps the table until the process
 * ends; suite() and text() both look things up through it. A line that defines a text is expanded
 * as it is read, so a text must stand above the lines that name it. Faults found in the file or in
 * a lookup end the process through broken().
 */
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The table of transcripts in tests/data/transcripts.txt, which the Windows tests read too,
// and the dialogue texts named in it.
namespace test::table {

struct Case {
  std::string input;
  std::string output;
};

struct Table {
  // A {} stays in the stored text and is filled only where the text is named with an argument.
  std::map<std::string, std::string> texts;
  // By "PROGRAM SUITE".
  std::map<std::string, std::vector<Case>> suites;
};

// A broken table is the test's own fault: it says where and ends the run.
[[noreturn]] inline void broken(int line, const std::string& why) {
  std::fprintf(stderr, "%s, line %d: %s\n", TRANSCRIPTS_PATH, line, why.c_str());
  std::exit(2);
}

// Leaves the stream just behind the closing quote. The caller must have seen the opening quote
// with peek(), as it is dropped here unchecked.
inline std::string quoted(std::istream& in, int line) {
  std::string text;
  in.get();  // the opening quote
  for (int c = in.get(); c != '"'; c = in.get()) {
    if (c == EOF) broken(line, "a string without its closing quote");
    if (c != '\\') {
      text += static_cast<char>(c);
      continue;
    }
    // The escaped character is consumed here, so \" does not end the string. A line that ends
    // after the backslash gives EOF, which lands in the default case.
    switch (c = in.get()) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case '\\':
        text += '\\';
        break;
      case '"':
        text += '"';
        break;
      case 'x': {
        char hex[3] = {};
        if (!in.get(hex[0]) || !in.get(hex[1])) broken(line, "\\x without two digits");
        char* end = nullptr;
        const long byte = std::strtol(hex, &end, 16);
        // strtol stops at the first character it cannot use: \x41 gives 65, while \x4g leaves end
        // at hex + 1 and is refused.
        if (end != hex + 2) broken(line, "\\x without two digits");
        text += static_cast<char>(byte);
        break;
      }
      default:
        broken(line, "an unknown escape");
    }
  }
  return text;
}

// Quoted strings and names of texts, name(argument) filling a text's {}, joined.
inline std::string pieces(std::istream& in, const Table& table, int line) {
  std::string joined;
  for (in >> std::ws; in.peek() != EOF; in >> std::ws) {
    if (in.peek() == '"') {
      joined += quoted(in, line);
      continue;
    }
    std::string word;
    while (in.peek() != EOF && !std::isspace(in.peek())) word += static_cast<char>(in.get());
    std::string argument;
    const auto open = word.find('(');
    if (open != std::string::npos) {
      if (word.back() != ')') broken(line, "no ) after the argument of " + word);
      // For range(7), open is 5 and the size 8, so the argument is the 1 character from position
      // 6, and the name is cut to its first 5. White space ends a word, so an argument cannot hold
      // a blank.
      argument = word.substr(open + 1, word.size() - open - 2);
      word.resize(open);
    }
    const auto found = table.texts.find(word);
    if (found == table.texts.end()) broken(line, "no text named " + word);
    std::string text = found->second;
    const auto hole = text.find("{}");
    if ((hole != std::string::npos) != (open != std::string::npos)) {
      broken(line, word + " takes an argument where its text has {}, and only there");
    }
    if (hole != std::string::npos) text.replace(hole, 2, argument);
    joined += text;
  }
  return joined;
}

inline const Table& load() {
  static const Table table = [] {
    Table read;
    std::ifstream file(TRANSCRIPTS_PATH, std::ios::binary);
    if (!file) broken(0, "cannot be read");
    std::string suite;
    std::string text;
    for (int line = 1; std::getline(file, text); ++line) {
      std::istringstream in(text);
      in >> std::ws;
      if (in.peek() == EOF || in.peek() == '#') continue;
      if (in.peek() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) broken(line, "a suite without its ]");
        suite = text.substr(text.find('[') + 1, close - text.find('[') - 1);
        // Makes the entry even when no case follows, so that suite() finds an empty suite instead
        // of ending the run.
        read.suites[suite];
        continue;
      }
      if (in.peek() == '"') {
        if (suite.empty()) broken(line, "a case before its suite");
        Case c;
        c.input = quoted(in, line);
        std::string arrow;
        if (!(in >> arrow) || arrow != "->") broken(line, "no -> after the input");
        c.output = pieces(in, read, line);
        read.suites[suite].push_back(c);
        continue;
      }
      std::string keyword, name, equals;
      if (!(in >> keyword >> name >> equals) || keyword != "text" || equals != "=") {
        broken(line, "neither a text, a suite nor a case");
      }
      // A name given twice takes its later text from here on; lines already read keep the earlier
      // one.
      read.texts[name] = pieces(in, read, line);
    }
    return read;
  }();
  return table;
}

inline const std::vector<Case>& suite(const std::string& program, const std::string& name) {
  const auto& suites = load().suites;
  const auto found = suites.find(program + " " + name);
  if (found == suites.end()) broken(0, "no suite [" + program + " " + name + "]");
  return found->second;
}

// A named text, with its {} filled where it has one.
inline std::string text(const std::string& name, const std::string& argument = "") {
  // An empty argument counts as none, so asking for a text with a {} that way ends the run.
  std::istringstream in(argument.empty() ? name : name + "(" + argument + ")");
  return pieces(in, load(), 0);
}

}  // namespace test::table
