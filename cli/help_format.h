// The layout of `quelo --help`: one synopsis, the options with the name of
// their value only (no type or range tags of the parser).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quelo::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  // `synopsis`: the usage lines, each "quelo ..." without a prefix.
  explicit HelpFormatter(std::string synopsis) : synopsis_(std::move(synopsis)) {}

  // The synopsis, then the description.
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_option_opts(const CLI::Option* option) const override;

 private:
  std::string synopsis_;
};

}  // namespace quelo::cli
