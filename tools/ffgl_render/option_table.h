// Command-line options as a table: each row names its forms, its value, its help and what it sets. One
// parser and one help printer walk the table, so the help cannot drift from what is accepted.
#ifndef ZUB_TOOLS_FFGL_RENDER_OPTION_TABLE_H
#define ZUB_TOOLS_FFGL_RENDER_OPTION_TABLE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zub::render {

// A strict decimal number: the whole text, finite.
bool ParseNumber(const std::string& text, double* value);

// The numbers an option takes, and how it refuses others: "<bad> '<text>'<expected>".
struct NumberBounds {
  double min;
  double max;
  bool aboveMin;         // min itself is refused
  bool whole;            // whole numbers only
  const char* bad;       // "bad frame rate"
  const char* expected;  // " (expected a number above 0, e.g. 30)"
};

// "" when `text` is a number within `bounds` (then in *value), else the complaint.
std::string ParseBounded(const std::string& text, const NumberBounds& bounds, double* value);

// What a tool says of an argument no row takes.
std::string UnknownArgument(const std::string& arg);

// The help's option lines: two spaces, the forms in the first 20 columns, the text from column 23 (the
// completion and the manual page check read the forms from there).
constexpr int kHelpFormsWidth = 20;

template <typename Target>
struct OptionRow {
  // Sets the target from `value` ("" for a flag) given under `form`; "" on success, else a complaint.
  using Setter = std::function<std::string(const std::string& form, const std::string& value, Target* target)>;

  std::vector<std::string> forms;  // as the help shows them: {"-q", "--quiet"}
  const char* argument;            // the value's name in the help ("WxH"), nullptr for a flag
  const char* needs;               // a missing value: "-s needs a size"
  const char* example;             // a value the row takes
  const char* help;                // lines after the first are indented to the help's column
  Setter set;
  std::vector<std::string> aliases = {};  // taken too, not shown
  bool nonEmpty = false;                  // an empty value is a missing one
  int group = 0;                          // the help's section

  OptionRow Alias(std::vector<std::string> more) && {
    aliases = std::move(more);
    return std::move(*this);
  }
  OptionRow NonEmpty() && {
    nonEmpty = true;
    return std::move(*this);
  }
  OptionRow InGroup(int section) && {
    group = section;
    return std::move(*this);
  }

  bool Takes(const std::string& arg) const {
    for (const auto* names : {&forms, &aliases}) {
      for (const std::string& name : *names) {
        if (name == arg) return true;
      }
    }
    return false;
  }

  // "-ss TIME, -to TIME", "-q, --quiet".
  std::string Label() const {
    std::string label;
    for (const std::string& form : forms) {
      if (!label.empty()) label += ", ";
      label += form;
      if (argument) label += std::string(" ") + argument;
    }
    return label;
  }
};

// Setters for the common targets.
template <typename Target>
typename OptionRow<Target>::Setter SetFlag(bool Target::*member, bool to = true) {
  return [member, to](const std::string&, const std::string&, Target* target) {
    target->*member = to;
    return std::string();
  };
}

template <typename Target>
typename OptionRow<Target>::Setter SetText(std::string Target::*member) {
  return [member](const std::string&, const std::string& value, Target* target) {
    target->*member = value;
    return std::string();
  };
}

template <typename Target, typename Number>
typename OptionRow<Target>::Setter SetNumber(Number Target::*member, NumberBounds bounds) {
  return [member, bounds](const std::string&, const std::string& value, Target* target) {
    double number = 0;
    std::string complaint = ParseBounded(value, bounds, &number);
    if (complaint.empty()) target->*member = static_cast<Number>(number);
    return complaint;
  };
}

// A row of one tool's table as a row of a tool whose options hold the first's as `part`.
template <typename Whole, typename Part>
OptionRow<Whole> LiftRow(const OptionRow<Part>& row, Part Whole::*part) {
  OptionRow<Whole> lifted{row.forms, row.argument, row.needs,    row.example, row.help,
                          nullptr,   row.aliases,  row.nonEmpty, row.group};
  lifted.set = [set = row.set, part](const std::string& form, const std::string& value, Whole* target) {
    return set(form, value, &(target->*part));
  };
  return lifted;
}

template <typename Target>
const OptionRow<Target>* FindRow(const std::vector<OptionRow<Target>>& rows, const std::string& arg) {
  for (const OptionRow<Target>& row : rows) {
    if (row.Takes(arg)) return &row;
  }
  return nullptr;
}

// Every argument through its row, in order; an argument no row takes goes to `unknown`. "" on success,
// else the first complaint.
template <typename Target>
std::string ParseWithTable(int argc, char** argv, const std::vector<OptionRow<Target>>& rows, Target* target,
                           const std::function<std::string(const std::string& arg)>& unknown) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const OptionRow<Target>* row = FindRow(rows, arg);
    if (!row) return unknown(arg);
    std::string value;
    if (row->argument) {
      if (i + 1 >= argc || (row->nonEmpty && argv[i + 1][0] == '\0')) return arg + " needs " + row->needs;
      value = argv[++i];
    }
    std::string complaint = row->set(arg, value, target);
    if (!complaint.empty()) return complaint;
  }
  return "";
}

// The help lines of the rows in `group`.
template <typename Target>
std::string FormatOptionRows(const std::vector<OptionRow<Target>>& rows, int group) {
  const std::string column(2 + kHelpFormsWidth + 1, ' ');
  std::string text;
  for (const OptionRow<Target>& row : rows) {
    if (row.group != group) continue;
    const std::string label = row.Label();
    text += "  " + label;
    text += label.size() <= kHelpFormsWidth ? std::string(kHelpFormsWidth + 1 - label.size(), ' ') : "\n" + column;
    for (const char* c = row.help; *c; ++c) {
      text += *c;
      if (*c == '\n') text += column;
    }
    text += '\n';
  }
  return text;
}

}  // namespace zub::render

#endif
