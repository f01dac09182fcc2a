// What a tool's option table promises: every row takes the value it gives as an example, under each of
// its forms and aliases, and the forms it shows are those of the tool's --help and of its manual page.
#ifndef ZUB_TESTS_SUPPORT_OPTION_TABLE_CHECKS_H
#define ZUB_TESTS_SUPPORT_OPTION_TABLE_CHECKS_H

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ffgl_render/option_table.h"

namespace zub::test {

// The forms of the help's option lines as the bash completion reads them: the first 20 columns after a
// two-space indent, comma-separated, each form's first word.
inline std::set<std::string> HelpForms(const std::string& help) {
  std::set<std::string> forms;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    std::string head = line.substr(2, 20);
    for (size_t from = 0; from < head.size();) {
      size_t comma = head.find(", ", from);
      const std::string piece = head.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      forms.insert(piece.substr(0, piece.find(' ')));
      if (comma == std::string::npos) break;
      from = comma + 2;
    }
  }
  return forms;
}

// The options in bold at the head of each entry of a manual page's OPTIONS section.
inline std::set<std::string> ManPageForms(const std::string& path) {
  std::ifstream file(path);
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> forms;
  const size_t start = page.find("\n.SH OPTIONS\n");
  if (start == std::string::npos) return forms;
  const size_t end = page.find("\n.SH ", start + 1);
  std::istringstream lines(page.substr(start, end - start));
  const std::regex option(R"((?:^|[\s"])(\\-(?:\\-)?[A-Za-z0-9_:\\-]+))");
  bool entryHead = false;
  for (std::string line; std::getline(lines, line);) {
    if (entryHead && line.rfind(".B", 0) == 0) {
      for (std::sregex_iterator it(line.begin(), line.end(), option), done; it != done; ++it) {
        std::string form = (*it)[1];
        for (size_t at; (at = form.find("\\-")) != std::string::npos;) form.erase(at, 1);
        forms.insert(form);
      }
    }
    entryHead = line == ".TP";
  }
  return forms;
}

template <typename Target>
using ParseFunction = std::function<std::string(int argc, char** argv, Target* target)>;

// The arguments after the program's name through `parse`.
template <typename Target>
std::string ParseWords(const ParseFunction<Target>& parse, std::vector<std::string> words, Target* target) {
  words.insert(words.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return parse(static_cast<int>(argv.size()), argv.data(), target);
}

// Arguments after the program's name and what the parser says of them, "" when it takes them.
struct ArgumentCase {
  std::vector<std::string> words;
  std::string complaint;
};

// Each case through `parse`; `taken` looks at the options of the cases taken.
template <typename Target>
void ExpectComplaints(const ParseFunction<Target>& parse, const std::vector<ArgumentCase>& cases,
                      const std::function<void(const Target&)>& taken = nullptr) {
  for (const ArgumentCase& c : cases) {
    Target options{};
    EXPECT_EQ(ParseWords(parse, c.words, &options), c.complaint) << c.words[0];
    if (c.complaint.empty() && taken) taken(options);
  }
}

template <typename Target>
void ExpectRowsTakenHelpedAndDocumented(const std::vector<render::OptionRow<Target>>& rows,
                                        const ParseFunction<Target>& parse, const std::string& help,
                                        const std::string& manPage) {
  const std::set<std::string> helped = HelpForms(help);
  const std::set<std::string> documented = ManPageForms(manPage);
  ASSERT_FALSE(documented.empty()) << manPage;
  std::set<std::string> shown;
  for (const auto& row : rows) {
    std::vector<std::string> names = row.forms;
    names.insert(names.end(), row.aliases.begin(), row.aliases.end());
    for (const std::string& name : names) {
      const std::string value = row.argument ? row.example : "";
      Target alone{};
      EXPECT_EQ(row.set(name, value, &alone), "") << name << " " << value;
      // Through the whole parser too: the argument reaches this row (another row's complaint about the
      // combination, such as --warmup without --part, is no failure of parsing).
      std::vector<std::string> words = {name};
      if (row.argument) words.push_back(value);
      Target parsed{};
      const std::string complaint = ParseWords(parse, words, &parsed);
      EXPECT_EQ(complaint.find("unknown argument"), std::string::npos) << name << ": " << complaint;
      EXPECT_EQ(complaint.find(" needs "), std::string::npos) << name << ": " << complaint;
      EXPECT_EQ(complaint.find("renderer flag"), std::string::npos) << name << ": " << complaint;
    }
    EXPECT_NE(help.find("\n  " + row.Label()), std::string::npos) << row.Label();
    for (const std::string& form : row.forms) {
      shown.insert(form);
      EXPECT_TRUE(helped.count(form)) << form << " is not in --help";
      EXPECT_TRUE(documented.count(form)) << form << " is not in " << manPage;
    }
  }
  for (const std::string& form : documented) EXPECT_TRUE(shown.count(form)) << form << " is in no row";
  for (const std::string& form : helped) EXPECT_TRUE(shown.count(form)) << form << " is in no row";
}

}  // namespace zub::test

#endif
