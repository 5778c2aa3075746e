/*
 * Turns the argument list into an Options value, or into an exit code once help, the version or an
 * error has been printed. ParseCommandLine binds each option to a field or a local, with a check
 * on its single value, and lets CLI11 parse. What depends on several options together is tested
 * afterwards, in order: unknown options, the raw-input trio, then the positional names, which
 * ModeError sorts into inputs and output. The check and help helpers read ranges, choices and
 * defaults from the settings table, so most of the option texts follow it. Help and version go to
 * `out` with status 0, errors to `err` as one line with status 2.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "cli/files/output_format.h"
#include "cli/help_format.h"
#include "cli/option_checks.h"
#include "dsp/effect_settings.h"

namespace quelo::cli {
namespace {

// These forms match what ModeError accepts: two names, one name with something to produce from it,
// or any number of inputs with -o. It also accepts no name at all with --save-preset, which is
// mentioned only in that option's help and the examples.
constexpr const char* kSynopsis =
    "quelo [options] INPUT OUTPUT\n"
    "quelo [options] {--report | --plot FILE | --residue FILE} INPUT\n"
    "quelo [options] -o DIR INPUT...";

// The closing sentence about repeated options holds because ParseCommandLine makes TakeLast the
// default policy; change the two together.
std::string Description() {
  std::ostringstream text;
  text << "Removes a steady harmonic drone (by default at " << kDefaultFundamental
       << " Hz, and all of its harmonics) from audio files.\n"
          "A repeated option takes its last value.";
  return text.str();
}

// A raw string, so its line breaks and indentation are part of the text. Its figures are typed by
// hand: the 40 to 1000 Hz here does not follow the settings table as FundamentalHelp does, so a
// changed range or default must be edited here too.
constexpr const char* kFooter = R"(Methods:
  tracking  follows a model of every harmonic up to half the rate, locked to
            the drone's fundamental as it drifts (within 2.5 % of the one
            set), and subtracts it; harmonics are touched only once they
            have shown themselves steady, so speech, music and clicks pass,
            and a file is clean from its first frame (the effect first
            learns from its first seconds). Intensity 0 is a narrow notch
            that follows slowly and admits only clearly steady harmonics; 1
            a wide notch that follows fast and admits readily.
  median    pulls the steady part of the bins near each harmonic below a
            sixteenth of the rate down to the median of their neighbours;
            Intensity widens those bands in proportion to the harmonic's
            frequency (about +-3.5 % of it at 0.5, +-7 % at 1). It takes the
            level of what surrounds a harmonic for the drone's, leaves the
            higher harmonics alone and lets the drone back around
            transients; use it to match results made before the tracking
            method (its output is the unit's own, sample for sample), or
            for a drone that wanders by more than 2.5 %. The drone comes
            out over its first half second or so; --learn-first has it first
            learn from the first seconds, as the tracking method always
            does, so the output is clean from its first frame (and no
            longer the unit's own).
  --fundamental auto first searches each whole file for a drone from 40 to
  1000 Hz with the first pass (a drone's lines hold through its span, notes
  do not), says what it found and cleans around it; a file without one is
  written unchanged. It reads each INPUT twice, so not standard input.
  A preset holds the method and the fundamental; without -p the method is
  tracking, and a preset saved without a method (by a host that left the
  unit at its start) runs the median method.

Formats: anything libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis/Opus, W64, RF64,
CAF, ...). The output's format follows OUTPUT's extension; its sample format
follows the input's where that format has it (16-bit in, 16-bit out; float in,
float out), else the nearest it has (FLAC keeps float input as 24-bit; Ogg,
Opus and MP3 use their codec; MP3 keeps an MP3 input's bit-rate mode). Tags, pictures, the bext chunk and the channel
layout are kept.
Integer outputs clip samples beyond full scale and say how many.

The output is aligned with the input and exactly as long; --keep-latency
writes the raw stream, delayed by the effect's latency, instead.

Exit status: 0 nothing failed (files cleaned, or skipped as existing), 1 a file
failed, 2 usage error. See also: man quelo.

Examples:
  quelo take.wav take-clean.wav
  quelo -i 0.8 --report take.flac take-clean.flac
  quelo --report-format json -o cleaned/ session/*.wav > report.jsonl
  quelo --plot take.png take.wav take-clean.wav
  quelo --residue removed.wav take.wav take-clean.wav
  quelo --residue removed.wav take.wav                 # only what is removed
  quelo --report take.wav                              # only the report
  quelo --plot take.png take.wav                       # only the picture
  sox take.wav -t flac - | quelo -t wav - - | aplay    # standard input and output
  quelo -j 4 -o cleaned/ session/*.wav
  quelo -t flac -o cleaned/ podcast/*.mp3             # every output as FLAC
  quelo -i 0.7 --save-preset strong.aupreset
  quelo -p strong.aupreset take.aiff take-clean.aiff
  quelo --fundamental 50 hum.wav hum-clean.wav         # mains hum at 50 Hz
  quelo --fundamental auto -o cleaned/ tapes/*.flac
  quelo --method median old.wav old-clean.wav)";

// "<description>, <range> (default <value>)": the range as "MIN to MAX" (with
// the unit) or, for an enumerated setting, its choices as "a|b".
std::string SettingHelp(const SettingInfo& setting) {
  const char* unit = setting.unit == SettingUnit::kHertz ? " Hz" : "";
  std::ostringstream text;
  text << setting.description << ", ";
  // A setting without choices is numeric and shows its range. For one with choices, the default
  // value is an index into them, hence the cast below.
  if (setting.choices.empty()) {
    text << setting.minimum << " to " << setting.maximum << unit << " (default " << setting.defaultValue << unit
         << ")";
  } else {
    // The bar goes before each choice except the first, so two choices give "a|b" with none at
    // either end.
    for (size_t i = 0; i < setting.choices.size(); ++i) text << (i ? "|" : "") << setting.choices[i];
    text << " (default " << setting.choices[static_cast<size_t>(setting.defaultValue)] << ")";
  }
  return text.str();
}

// Line breaks become spaces so that an error stays on one line, even when the parser's message or
// a typed value contains some. `text` is a copy, so the caller's string is left as it was.
std::string UsageLine(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return "quelo: " + text + " (see quelo --help)";
}

// A failed check reads "--jobs must be ...", not "--jobs: must be ...".
std::string ErrorLine(const CLI::ParseError& error) {
  // Only failed checks are reworded; other parse errors keep the parser's text. Erasing one
  // character at the first ": " leaves the space: "--jobs: must be a whole number of at least 1,
  // not 0" becomes "--jobs must be a whole number of at least 1, not 0".
  std::string text = error.what();
  if (dynamic_cast<const CLI::ValidationError*>(&error))
    if (const size_t colon = text.find(": "); colon != std::string::npos) text.erase(colon, 1);
  return UsageLine(text);
}

// CLI11 stores names without their dashes, so they are put back here to compare with what was
// typed. The positional "files" has neither a long nor a short name and so is never suggested.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The first argument the parser did not know, with the option it most
// likely meant.
std::optional<std::string> UnknownOptionError(const CLI::App& app) {
  // These are the arguments that allow_extras let through instead of failing the parse. Only the
  // first is reported, and the suggestion is left out when no name is close enough.
  const std::vector<std::string> unknown = app.remaining();
  if (unknown.empty()) return std::nullopt;
  std::string text = "unknown option " + unknown.front();
  if (const auto meant = NearestOption(unknown.front(), OptionNames(app))) text += " (did you mean " + *meant + "?)";
  return text;
}

// Reads options.inputs, so ModeError fills in the inputs and the output before calling it. With no
// inputs no audio is written, and the -t requirement is skipped.
std::optional<std::string> StandardOutputError(const Options& options) {
  // Adds up three comparisons, each 0 or 1: OUTPUT and --residue both given as "-" make 2, which
  // is refused because their bytes would mix in one stream.
  const int toStandardOutput = (options.output == "-") + (options.residue == "-") + (options.savePreset == "-");
  if (toStandardOutput > 1) return "only one of OUTPUT, --residue and --save-preset can be standard output (-)";
  if (options.Batch() && options.residue == "-") return "--residue with -o DIR is a folder, not standard output (-)";
  // Audio on standard output has no name to take its format from.
  if (options.type.empty() && !options.inputs.empty() && (options.output == "-" || options.residue == "-"))
    return std::string(options.output == "-" ? "OUTPUT" : "--residue") +
           " - (standard output) needs -t TYPE (wav, flac, au, raw, ...)";
  return std::nullopt;
}

// Tries the type as the extension of a made-up file name, so -t accepts what the same lookup
// accepts for a real output path. As in the other checks here, an empty string returned means the
// value is accepted, and the empty second argument gives the check no description of its own.
CLI::Validator OutputType() {
  return CLI::Validator(
      [](const std::string& type) -> std::string {
        if (!type.empty() && MajorFormatForPath("output." + type)) return {};
        return "must be a format such as wav, flac, aiff, au, raw, ogg, not " + type;
      },
      "");
}

// The cast matters for bytes outside ASCII: where char is signed they are negative, and
// std::tolower is undefined for negative values other than EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// --method: a choice of the method's row, in any case.
CLI::Validator MethodChoice() {
  return CLI::Validator(
      [](const std::string& typed) -> std::string {
        for (const char* choice : Setting(SettingId::kMethod).choices)
          if (Lower(typed) == Lower(choice)) return {};
        // The names in this message are fixed text, while the loop above reads the table; a new
        // choice has to be added here by hand.
        return "must be tracking or median, not " + typed;
      },
      "");
}

// The position in the table's choices is taken as the enum value, so the choices must stay in the
// order of SuppressionMethod. Text that has passed MethodChoice matches one of them.
std::optional<SuppressionMethod> MethodNamed(const std::string& typed) {
  const auto& choices = Setting(SettingId::kMethod).choices;
  for (size_t i = 0; i < choices.size(); ++i)
    if (Lower(typed) == Lower(choices[i])) return static_cast<SuppressionMethod>(i);
  return std::nullopt;
}

// --fundamental: a number in the setting's range, or "auto".
CLI::Validator FundamentalChoice() {
  const SettingInfo& setting = Setting(SettingId::kFundamental);
  const CLI::Validator number = NumberFrom(setting.minimum, setting.maximum);
  // The number check is captured by value because the returned validator is used after this
  // function has ended.
  return CLI::Validator(
      [number](std::string& typed) -> std::string {
        if (Lower(typed) == "auto") return {};
        std::string error = number(typed);
        // Turns "must be a number from 40 to 1000, not 20" into "must be a number from 40 to 1000
        // (in Hz) or auto, not 20". This relies on NumberFrom's message containing ", not":
        // without it find returns npos and insert throws.
        if (!error.empty()) error.insert(error.find(", not"), " (in Hz) or auto");
        return error;
      },
      "");
}

// "tracking or median (default tracking; see Methods)", from the table.
std::string MethodHelp() {
  const SettingInfo& setting = Setting(SettingId::kMethod);
  std::string names;
  // Walks the choices from last to first; `i` is already decremented inside the body. With two
  // choices, index 1 is followed by " or " and index 0, the last one visited, by nothing.
  for (size_t i = setting.choices.size(); i-- > 0;) names += Lower(setting.choices[i]) + (i ? " or " : "");
  return "How to remove the drone: " + names + " (default " +
         Lower(setting.choices[static_cast<size_t>(setting.defaultValue)]) + "; see Methods)";
}

// "The drone's fundamental, 40 to 1000 Hz (default 236.5; ...)", from the table.
std::string FundamentalHelp() {
  const SettingInfo& setting = Setting(SettingId::kFundamental);
  std::ostringstream text;
  text << "The drone's fundamental, " << setting.minimum << " to " << setting.maximum << " Hz (default "
       << setting.defaultValue << "; 50 or 60 for mains hum), or auto: found in each file";
  return text.str();
}

// --raw-rate and --raw-channels go together; --raw-encoding needs both.
std::optional<std::string> RawError(const Options& options, bool encodingGiven) {
  // A value above 0 means the option was given, since their checks refuse anything below 1. The
  // encoding has a default and cannot be recognised that way, so the caller passes whether it was
  // typed.
  const bool rate = options.raw.sampleRate > 0, channels = options.raw.channels > 0;
  if (rate != channels) return rate ? "--raw-rate needs --raw-channels too" : "--raw-channels needs --raw-rate too";
  if (encodingGiven && !rate) return "--raw-encoding needs --raw-rate and --raw-channels";
  return std::nullopt;
}

// --raw-encoding: one of the names raw_input.h lists.
CLI::Validator RawEncodingChoice() {
  return CLI::Validator(
      [](const std::string& typed) -> std::string {
        if (RawEncodingNamed(typed)) return {};
        return std::string("must be one of ") + RawEncodingNames() + ", not " + typed;
      },
      "");
}

// The positional arguments in the two modes, and what needs which.
std::optional<std::string> ModeError(Options& options, std::vector<std::string>& positional) {
  // With -o every name is an input, so "-" is refused anywhere; otherwise only the first name is
  // one, and `--fundamental auto -t wav a.wav -` passes. front() is reached only after "-" was
  // found, so the list is not empty there.
  if (options.findFundamental && std::find(positional.begin(), positional.end(), "-") != positional.end() &&
      (options.Batch() || positional.front() == "-"))
    return "--fundamental auto reads each INPUT twice: give a file, not standard input (-)";
  if (options.Batch()) {
    if (positional.empty()) return "-o DIR needs at least one INPUT";
    if (std::find(positional.begin(), positional.end(), "-") != positional.end())
      return "standard input (-) cannot be an INPUT of -o DIR";
    options.inputs = positional;
    return StandardOutputError(options);
  }
  // The inputs stay empty here, which Run takes as nothing to clean once the preset is saved.
  if (positional.empty() && !options.savePreset.empty()) return StandardOutputError(options);  // only the preset
  // INPUT alone: only the residue, the report or the picture (a second
  // name is always OUTPUT, never taken for one of them).
  if (positional.size() == 1 && (!options.residue.empty() || options.report || !options.plot.empty())) {
    options.inputs = positional;
    return StandardOutputError(options);
  }
  if (positional.size() == 1)
    return "missing OUTPUT (or, with INPUT alone, --report, --plot FILE or --residue FILE for only that; "
           "-o DIR for many files)";
  // Reached with no name and no preset to save, or with three or more names and no -o.
  if (positional.size() != 2) return "expected INPUT OUTPUT, or -o DIR INPUT...";
  options.inputs = {positional[0]};
  options.output = positional[1];
  return StandardOutputError(options);
}

}  // namespace

// The parser writes through references to `options` and the locals below, so these must stay alive
// until parse has returned. Values that need converting, or whose absence matters, go into locals
// first and are copied over afterwards.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app(Description(), "quelo");
  app.formatter(std::make_shared<HelpFormatter>(kSynopsis));
  app.footer(kFooter);
  app.allow_extras();  // unknown options are reported below, with a suggestion
  // Must come before the options are added, because CLI11 copies these defaults into each option
  // when it is created.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_version_flag("--version", "quelo " QUELO_VERSION);
  Options options;
  std::vector<std::string> positional;
  // Kept apart from options.intensity, which is assigned only if the option was typed; otherwise
  // this 0 would look like a chosen intensity and override a preset's.
  float intensity = 0;
  const SettingInfo& intensitySetting = Setting(SettingId::kIntensity);
  auto* intensityOption = app.add_option(std::string("-i,--") + intensitySetting.symbol, intensity,
                                         SettingHelp(intensitySetting))
                              ->check(NumberFrom(intensitySetting.minimum, intensitySetting.maximum))
                              ->type_name("X");
  std::string method, fundamental;
  auto* methodOption = app.add_option("--method", method, MethodHelp())->check(MethodChoice())->type_name("NAME");
  auto* fundamentalOption =
      app.add_option("--fundamental", fundamental, FundamentalHelp())->check(FundamentalChoice())->type_name("HZ");
  app.add_option("-p,--preset", options.preset, "Apply a preset file first (class-info property list, XML or binary)")
      ->type_name("FILE");
  app.add_option("--save-preset", options.savePreset, "Write the settings as an XML preset file; with no INPUT, only that")
      ->type_name("FILE");
  app.add_flag("--keep-latency", options.keepLatency, "Write the raw stream, delayed by the effect's latency");
  app.add_flag("--learn-first", options.learnFirst,
               "With the median method, first learn from the file's first seconds, so that the output is clean "
               "from its first frame (the tracking method always does)");
  app.add_option("--residue", options.residue, "Also write what was removed (input minus output); with INPUT alone, only that; a folder with -o")
      ->type_name("FILE");
  app.add_option("-t,--type", options.type,
                 "Format of an output whose name has no extension, such as - (wav, flac, aiff, au, mp3, raw, ...); "
                 "with -o DIR, of every output, named with that extension")
      ->check(OutputType())
      ->type_name("TYPE");
  std::string rawEncoding;
  app.add_option("--raw-rate", options.raw.sampleRate, "Read every INPUT as headerless samples at this rate")
      ->check(WholeNumberAtLeast(1))
      ->type_name("HZ");
  app.add_option("--raw-channels", options.raw.channels, "... of this many channels, interleaved")
      ->check(WholeNumberAtLeast(1))
      ->type_name("N");
  auto* rawEncodingOption =
      app.add_option("--raw-encoding", rawEncoding,
                     std::string("... in this encoding: ") + RawEncodingNames() + " (default s16, little-endian)")
          ->check(RawEncodingChoice())
          ->type_name("NAME");
  app.add_option("-o", options.outputFolder, "Clean many files into DIR, each named after its input")->type_name("DIR");
  app.add_flag("-f,--force", options.force, "Overwrite existing outputs");
  app.add_option("-j,--jobs", options.jobs, "Files processed in parallel (default: number of cores)")
      ->check(WholeNumberAtLeast(1))
      ->type_name("N");
  app.add_flag("-q,--quiet", options.quiet, "No progress display, and no note of a file without the drone");
  app.add_flag("--report", options.report, "Print the drone's level at every harmonic before and after; with INPUT alone, only that");
  // Starts as a valid name, so the conversion after parsing has a value even when the option is
  // absent.
  std::string reportFormat = "text";
  auto* formatOption = app.add_option("--report-format", reportFormat, "Form of the report: text (default), json, csv (a row per file) or csv-harmonics (a row per file and harmonic)")
                           ->check(CLI::Validator(
                               [](const std::string& text) -> std::string {
                                 return ParseReportFormat(text) ? "" : "must be text, json, csv or csv-harmonics, not " + text;
                               },
                               ""))
                           ->type_name("FORM");
  app.add_option("--plot", options.plot, "Draw the spectrum before and after (.png or .svg); with INPUT alone, only that; a folder with -o")
      ->type_name("FILE");
  // Collects every name in order, in place of the TakeLast default set above. The empty group
  // keeps it out of the option list in the help, where the synopsis shows the names instead.
  app.add_option("files", positional)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group("");

  // Help and version requests are exceptions derived from ParseError in CLI11, so their handlers
  // come first; after the general one they would be printed as errors with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    out << app.help();
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& e) {
    err << ErrorLine(e) << "\n";
    return {std::nullopt, 2};
  }
  // Comes before ModeError because the value of a mistyped option lands among the names:
  // `--intensty 0.5 a.wav b.wav` leaves three of them, and the user would be told about INPUT and
  // OUTPUT instead of the misspelling.
  if (const auto error = UnknownOptionError(app)) {
    err << UsageLine(*error) << "\n";
    return {std::nullopt, 2};
  }
  // An option pointer tests true only when the option appeared on the command line.
  if (*intensityOption) options.intensity = intensity;
  if (*methodOption) options.method = MethodNamed(method);
  if (*fundamentalOption) {
    // "auto" in any case sets the search flag and leaves options.fundamental unassigned; any other
    // text has already passed the number check and is converted.
    options.findFundamental = Lower(fundamental) == "auto";
    if (!options.findFundamental) options.fundamental = std::stof(fundamental);
  }
  if (*rawEncodingOption) {
    // The same lookup accepted this name in RawEncodingChoice, so it has a value to dereference.
    // One name sets both the encoding and the byte order.
    const RawInput named = *RawEncodingNamed(rawEncoding);
    options.raw.encoding = named.encoding;
    options.raw.endian = named.endian;
  }
  if (const auto error = RawError(options, bool(*rawEncodingOption))) {
    err << UsageLine(*error) << "\n";
    return {std::nullopt, 2};
  }
  options.reportFormat = *ParseReportFormat(reportFormat);
  // Asking for a format asks for the report. This has to happen before ModeError, which accepts
  // INPUT alone only when something is to be made from it: `quelo --report-format json take.wav`
  // is then a report-only run.
  if (*formatOption) options.report = true;
  if (const auto error = ModeError(options, positional)) {
    err << UsageLine(*error) << "\n";
    return {std::nullopt, 2};
  }
  return {options, 0};
}

}  // namespace quelo::cli
