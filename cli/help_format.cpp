#include "cli/help_format.h"

#include <sstream>

namespace quelo::cli {

std::string HelpFormatter::make_usage(const CLI::App* app, std::string) const {
  std::istringstream lines(synopsis_);
  std::string text, line;
  for (bool first = true; std::getline(lines, line); first = false) text += (first ? "Usage: " : "       ") + line + "\n";
  return text + "\n" + app->get_description() + "\n";
}

// "X" for an option that takes a value named X: the parser would add the
// value's type and its checks ("X:FLOAT in [0 - 1]").
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (option->get_type_size() == 0) return {};
  const std::string typeName = option->get_type_name();
  const std::string name = typeName.substr(0, typeName.find(':'));
  return name.empty() ? std::string() : " " + name;
}

}  // namespace quelo::cli
