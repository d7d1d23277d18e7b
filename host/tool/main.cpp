// quivlet-host: inspects, renders and validates a module file, driving it
// as a host does (three exports, the table of operations, the callback).
#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/inspect/Inspect.h"
#include "host/validate/Check.h"

#if defined(QHOST_HAVE_RENDER)
#include "host/patch/HostSettings.h"
#include "host/patch/Patch.h"
#include "host/reference/SampleFormats.h"
#include "host/render/FileFormat.h"
#include "host/render/OutputLevel.h"
#include "host/render/Picture.h"
#include "host/render/RenderSummary.h"
#include "host/render/Renderer.h"
#include "host/render/WavFile.h"
#endif

#if defined(_WIN32)
#include <io.h>
// Both platforms define the same two macros, so Progress needs no platform check of its own.
#define QHOST_ISATTY _isatty
#define QHOST_STDERR 2
#else
#include <unistd.h>
#define QHOST_ISATTY isatty
#define QHOST_STDERR STDERR_FILENO
#endif

namespace {

// Scripts can tell the two apart: 1 means that the work failed or a check did not pass, 2 that the
// command line was wrong.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Returns the status it is given, so that a caller can print and leave in one statement, as in
// `return Error(...)`.
int Error(const std::string& message, int status = kExitFailure) {
  std::fprintf(stderr, "quivlet-host: %s\n", message.c_str());
  return status;
}

int RunInfo(const std::string& path) {
  qhost::Module module(path);
  qhost::HostRecorder recorder;
  const qhost::ModuleInfo info = qhost::InspectModule(module, recorder);
  // The text is complete before any of it is printed, so an exception during inspection leaves
  // stdout empty.
  std::fputs(qhost::FormatModuleInfo(info).c_str(), stdout);
  return 0;
}

// The command line parser writes straight into these fields, so the object must live until parsing
// is over. An empty `checks` means all of them.
struct ValidateOptions {
  std::string module;
  std::vector<std::string> checks;
  int timeout = qhost::validate::kDefaultCheckTimeout;  ///< seconds per check
  bool inProcess = false;
  bool list = false;
  bool verbose = false;  ///< also what each check measured
};

// Goes from cheap to costly: the list, the arguments, one trial load, the names of the checks,
// then the checks themselves. The result is 0 only when each selected check passed.
int RunValidate(const ValidateOptions& options) {
  namespace v = qhost::validate;
  // Comes before the test for a module, because listing needs none; for the same reason MODULE is
  // not marked as required on the command line.
  if (options.list) {
    for (const v::Check& check : v::AllChecks()) {
      std::printf("%-20s %s\n", check.name.c_str(), check.summary.c_str());
    }
    return 0;
  }
  if (options.module.empty()) return Error("validate: MODULE is required", kExitUsage);
  // Load once first, so that a module that does not load, or faults as it
  // loads, is one message and not a table of errors.
  const v::CheckResult load = options.inProcess
                                  ? v::RunInProcess(v::LoadCheck(), options.module)
                                  : v::RunIsolated(v::LoadCheck(), options.module, options.timeout);
  // An error's detail is printed as it stands; any other verdict short of a pass gets the module's
  // name in front.
  if (load.verdict == v::Verdict::kError) return Error(load.detail);
  if (load.verdict != v::Verdict::kPass) {
    return Error("module '" + options.module + "': " + load.detail);
  }
  // Holds pointers, not copies, so the checks that FindCheck and AllChecks hand out must outlive
  // this function's loops.
  std::vector<const v::Check*> selected;
  // All names are looked up before any check runs, so a misspelt one costs no waiting. A name
  // given twice is run twice.
  for (const std::string& name : options.checks) {
    const v::Check* check = v::FindCheck(name);
    if (check == nullptr) {
      return Error("validate: unknown check '" + name + "' (see --list)", kExitUsage);
    }
    selected.push_back(check);
  }
  if (selected.empty()) {
    for (const v::Check& check : v::AllChecks()) selected.push_back(&check);
  }
  std::vector<v::CheckResult> results;
  int failures = 0;
  // A steady clock, so that a change of the system time cannot distort the duration.
  const auto start = std::chrono::steady_clock::now();
  for (const v::Check* check : selected) {
    results.push_back(options.inProcess ? v::RunInProcess(*check, options.module)
                                        : v::RunIsolated(*check, options.module, options.timeout));
    // Adds 1 for any verdict other than a pass, so errors count here as well as failures.
    failures += results.back().verdict != v::Verdict::kPass;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("module: %s\n\n%s\n", options.module.c_str(), v::FormatResults(results).c_str());
  if (options.verbose) {
    std::printf("what the checks measured:\n");
    for (const v::CheckResult& r : results) {
      // Notes may run over several lines; each is printed with its check's name, and empty notes
      // print nothing.
      std::istringstream lines(r.notes);
      for (std::string line; std::getline(lines, line);) {
        std::printf("  %s: %s\n", r.name.c_str(), line.c_str());
      }
    }
    std::printf("\n");
  }
  // With 12 results and 2 failures this prints 12 checks, 10 passed, 2 not passed. `failures`
  // cannot exceed the number of results, so the unsigned subtraction does not wrap.
  std::printf("%zu checks, %zu passed, %d not passed (%.2f s)\n", results.size(),
              results.size() - static_cast<std::size_t>(failures), failures, seconds);
  return failures == 0 ? 0 : kExitFailure;
}

#if defined(QHOST_HAVE_RENDER)

// What the render command was asked for. Settings not given stay unset in `overrides` and `file`,
// so that the patch or the defaults can decide; an empty `picture` means that none is drawn, and
// an empty `normalize` differs from a request for 0 dBFS.
struct RenderOptions {
  std::string module;
  std::string patch;
  std::string output;
  std::string picture;
  double pictureMs = qhost::HostSettings::kPictureMs;
  qhost::RenderOverrides overrides;
  qhost::FileOverrides file;        ///< the WAV file's format and dither
  std::optional<double> normalize;  ///< the peak level asked for, dBFS
};

/// A progress bar on stderr, shown only on a terminal and only once the
/// render has run for a moment.
class Progress {
 public:
  Progress() : enabled_(QHOST_ISATTY(QHOST_STDERR) != 0), start_(Clock::now()) {}
  // Ends the bar's line, so that later messages start on a fresh one. Without a bar there is
  // nothing to end.
  ~Progress() {
    if (shown_) std::fputc('\n', stderr);
  }
  void Update(std::size_t done, std::size_t total) {
    // The test for a zero total also guards the division below.
    if (!enabled_ || total == 0) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(300)) return;
    // Redraws at most every 100 ms, except that the final update is let through so the bar can end
    // at 100%. `last_` is read only after a first drawing has set it.
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
    last_ = now;
    shown_ = true;
    constexpr int kWidth = 40;
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    // With 250 of 1000 done the fraction is 0.25: ten '#' are padded with '.' to 40 characters,
    // and 25% is shown. `done` is expected not to exceed `total`.
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    // The carriage return draws over the previous bar; fixed widths make the new text cover the
    // old one completely.
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100));
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

/// The names in a table of formats, in its order.
template <class Table>
std::vector<std::string> NamesOf(const Table& table) {
  std::vector<std::string> names;
  for (const auto& row : table) names.emplace_back(row.name);
  return names;
}

/// Refuses a value that `range` does not admit, in the words of a patch's
/// error for the same setting, and any text that is not a finite number
/// (a range check alone lets NaN through).
CLI::Validator Within(const qhost::SettingRange& range) {
  // The range is captured by value, because the validator is kept by the option and runs later,
  // during parsing.
  return CLI::Validator(
      [range](std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Refuses text with no number in it, text with something after the number, such as "48k",
        // and values such as "nan" or "1e999", which strtod turns into NaN or infinity.
        if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
          return "must be a finite number, not " + text;
        }
        // An empty string tells CLI11 that the value is accepted; any other string becomes the
        // error message.
        return range.Admits(v) ? std::string() : "must be " + range.Describe() + ", not " + text;
      },
      "");
}

/// An option of one of the render's settings, held to `range`; its help
/// says what it is, its range and its default.
CLI::Option* AddSetting(CLI::App* render, const std::string& flags, double& value,
                        const std::string& type, const std::string& what,
                        const qhost::SettingRange& range, const std::string& fallback) {
  // The option keeps a reference to `value` and fills it during parsing, so the variable must
  // still exist then. `fallback` is help text and is not assigned: an option left out leaves
  // `value` as it was.
  return render
      ->add_option(flags, value, what + ", " + range.Describe() + " (default: " + fallback + ")")
      ->type_name(type)
      ->check(Within(range));
}

/// The render command's options of the render's own settings, each held to
/// its range and shown with its default.
class SettingOptions {
 public:
  // Must be called before parsing and before Apply, which follows the pointers set here. The
  // defaults named in the help are not applied here.
  void Add(CLI::App* render) {
    using qhost::HostSettings;
    const std::string orPatch = "the patch's, else ";
    rate_ =
        AddSetting(render, "-r,--rate", rateValue_, "HZ", "sample rate", HostSettings::kSampleRates,
                   orPatch + qhost::SettingText(HostSettings::kSampleRate));
    // The permitted names come from the format table itself, so a format added there is accepted
    // here without further change.
    format_ = render
                  ->add_option("-f,--format", formatValue_,
                               "pin sample format: " + qhost::reference::FormatNames() +
                                   " (default: " + orPatch +
                                   qhost::reference::Info(HostSettings::kFormat).name + ")")
                  ->check(CLI::IsMember(NamesOf(qhost::reference::kFormats)));
    block_ = AddSetting(render, "-b,--block", blockValue_, "SAMPLES", "block size",
                        HostSettings::kBlockSizes,
                        orPatch + qhost::SettingText(HostSettings::kBlockSize));
    duration_ =
        AddSetting(render, "-d,--duration", durationValue_, "SECONDS", "render length",
                   HostSettings::kDurations, orPatch + qhost::SettingText(HostSettings::kDuration));
    gain_ = AddSetting(render, "--gain", gainValue_, "FACTOR", "mix gain", HostSettings::kGains,
                       orPatch + "1 / number heard");
    channels_ =
        AddSetting(render, "--channels", channelsValue_, "N", "output channels",
                   HostSettings::kChannelCounts, orPatch + "2 where an operator is panned, else 1");
    midi_ = render
                ->add_option("--midi", midiValue_,
                             "standard MIDI file of notes for the patch's voice (instead of the "
                             "patch's \"midi\")")
                ->type_name("FILE.mid");
  }
  /// The options given, into `overrides`.
  void Apply(qhost::RenderOverrides& overrides) const {
    // Within() admits only whole numbers in int's range for these two.
    if (*rate_) overrides.sampleRate = static_cast<int>(rateValue_);
    // An option tests true only when it was on the command line. One left out keeps its override
    // unset, so the 0 in its value field is never taken for a setting.
    if (*block_) overrides.blockSize = static_cast<int>(blockValue_);
    if (*format_) overrides.format = formatValue_;
    if (*duration_) overrides.duration = durationValue_;
    if (*gain_) overrides.gain = gainValue_;
    if (*channels_) overrides.channels = static_cast<int>(channelsValue_);
    if (*midi_) overrides.midi = midiValue_;
  }

 private:
  // Whole-number settings are doubles too, so that Within can refuse a value such as 44100.5 in
  // the range's own words instead of leaving it to an integer conversion.
  double rateValue_ = 0, blockValue_ = 0, durationValue_ = 0, gainValue_ = 0, channelsValue_ = 0;
  std::string formatValue_, midiValue_;
  // Owned by the CLI app, not by this class; they stay valid as long as the app does.
  CLI::Option* rate_ = nullptr;
  CLI::Option* format_ = nullptr;
  CLI::Option* block_ = nullptr;
  CLI::Option* duration_ = nullptr;
  CLI::Option* gain_ = nullptr;
  CLI::Option* channels_ = nullptr;
  CLI::Option* midi_ = nullptr;
};

/// The render command's options of the WAV file's own format, dither and
/// level, apart from the pins'.
class FileOptions {
 public:
  void Add(CLI::App* render) {
    using qhost::HostSettings;
    // Takes no value or one. Given bare, the option uses the default string as its value; left out
    // altogether, it leaves `normalize` empty in Apply and the mix keeps its level.
    normalizeOption_ =
        AddSetting(render, "--normalize", normalize_, "DBFS",
                   "scale the mix so that its peak is DBFS (before dither)",
                   HostSettings::kNormalizeRange,
                   "off; given alone, " + qhost::SettingText(HostSettings::kNormalizeDbfs))
            ->expected(0, 1)
            ->default_str(qhost::SettingText(HostSettings::kNormalizeDbfs));
    formatOption_ =
        render->add_option("--file-format", format_, "WAV sample format (default: the pins')")
            ->check(CLI::IsMember(NamesOf(qhost::kFileFormats)));
    // The '!' makes --no-dither store false in the same variable. Either spelling counts as the
    // option being given.
    ditherOption_ = render->add_flag("--dither,!--no-dither", dither_,
                                     std::string("TPDF dither in an integer file (default: ") +
                                         (qhost::HostSettings::kDither ? "on" : "off") + ")");
  }
  /// The options given, into `file` and `normalize`.
  void Apply(qhost::FileOverrides& file, std::optional<double>& normalize) const {
    if (*formatOption_) file.format = format_;
    // Three cases stay distinct: --dither sets true, --no-dither sets false, and neither leaves
    // the choice to the patch or the default.
    if (*ditherOption_) file.dither = dither_;
    if (*normalizeOption_) normalize = normalize_;
  }

 private:
  std::string format_;
  double normalize_ = 0;
  CLI::Option* normalizeOption_ = nullptr;
  bool dither_ = false;  ///< read only when given
  CLI::Option* formatOption_ = nullptr;
  CLI::Option* ditherOption_ = nullptr;
};

/// Normalizes the mix where asked, writes it as the WAV file and warns of
/// samples beyond full scale. `mix` then holds the file's own samples,
/// from which `summary` gets its peak, with the dither and the level
/// before normalizing.
void WriteOutput(const RenderOptions& options, const qhost::FileSettings& file, int sampleRate,
                 int channels, std::vector<double>& mix, qhost::RenderSummary& summary) {
  if (options.normalize) {
    // Scaling has to come before WriteWav, which rounds and clips to the file's format; scaling
    // afterwards would no longer match the file.
    summary.normalizedFrom = qhost::NormalizePeak(mix, *options.normalize);
    if (summary.normalizedFrom == 0) {
      std::fputs("quivlet-host: warning: the render is silent; --normalize leaves it so\n", stderr);
    }
  }
  const qhost::WrittenWav written =
      qhost::WriteWav(options.output, mix, sampleRate, file, channels);
  // `mix.size()` counts samples over all channels, not frames, as does the number beyond full
  // scale.
  if (const auto clipped = qhost::ClipWarning(written, mix.size(), file.format)) {
    std::fprintf(stderr, "quivlet-host: %s\n", clipped->c_str());
  }
  summary.dither = qhost::DitherNote(file, written.dithered);
  // Runs after WriteWav has replaced the mix by the file's values, so this peak can differ from
  // `written.peak`, which was measured before conversion. NaN counts as 0.
  for (double x : mix) summary.peak = std::max(summary.peak, std::isnan(x) ? 0.0 : std::fabs(x));
}

// Reads and resolves the patch, tests the outputs, loads the module, renders, writes the WAV file,
// prints the summary and then draws the picture. Problems are thrown as exceptions and reported by
// main, so a return from here means success.
int RunRender(const RenderOptions& options) {
  const qhost::Patch patch = qhost::LoadPatch(options.patch);
  const qhost::RenderSettings settings = qhost::ResolveSettings(patch, options.overrides);
  const qhost::FileSettings file = qhost::ResolveFileSettings(patch, options.file, settings.format);
  // Fail on an unwritable output before spending time on the render.
  qhost::CheckWritable(options.output);
  if (!options.picture.empty()) qhost::CheckWritable(options.picture);

  // Declared before the renderer that is built on it, and therefore destroyed after it.
  qhost::Module module(options.module);
  qhost::Renderer renderer(module, patch, settings);
  for (const std::string& warning : renderer.warnings()) {
    std::fprintf(stderr, "quivlet-host: %s\n", warning.c_str());
  }
  // Marks where the warnings already printed end. With 2 from the setup and 3 after the render,
  // the loop below prints only the one at index 2.
  const std::size_t warned = renderer.warnings().size();
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> mix;
  {
    // The inner scope destroys the progress bar as soon as the render ends, so its closing newline
    // comes before any further message.
    Progress progress;
    mix =
        renderer.Render([&](std::size_t done, std::size_t total) { progress.Update(done, total); });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Settings of automation events read back while they were played.
  for (std::size_t i = warned; i < renderer.warnings().size(); ++i) {
    std::fprintf(stderr, "quivlet-host: %s\n", renderer.warnings()[i].c_str());
  }
  const int channels = renderer.channels();
  qhost::RenderSummary summary;
  // From here on `mix` holds what the file holds; the picture below relies on that.
  WriteOutput(options, file, settings.sampleRate, channels, mix, summary);
  summary.output = options.output;
  summary.samples = renderer.totalSamples();
  summary.channels = channels;
  summary.voices = renderer.voices();
  summary.voicesUsed = renderer.voicesUsed();
  summary.notes = renderer.notesPlayed();
  summary.sampleRate = settings.sampleRate;
  summary.format = qhost::Info(settings.format).name;
  summary.fileFormat = qhost::FileInfo(file.format).name;
  summary.blockSize = settings.blockSize;
  summary.order = renderer.order();
  summary.heard = renderer.heard();
  summary.seconds = seconds;
  // Printed before the picture is drawn, so a failure in drawing comes after the WAV file and its
  // summary are complete.
  std::fputs(summary.Format().c_str(), stdout);
  if (!options.picture.empty()) {
    qhost::PictureOptions picture;
    picture.waveformMs = options.pictureMs;
    picture.title = std::filesystem::path(options.patch).filename().string() + "  -  " +
                    std::to_string(settings.sampleRate) + " Hz, " + summary.format + " pins, " +
                    summary.fileFormat +
                    " file, heard: " + qhost::RenderSummary::Names(summary.heard, ", ");
    // A stereo render's picture is of its left channel, and says so.
    std::vector<double> left;
    if (channels > 1) {
      picture.title += " (left channel of " + std::to_string(channels) + ")";
      // The samples of a frame follow one another, so with two channels this picks indices 0, 2, 4
      // and so on.
      for (std::size_t i = 0; i < mix.size(); i += static_cast<std::size_t>(channels)) {
        left.push_back(mix[i]);
      }
    }
    // Both branches name existing vectors of one type, so a mono mix is chosen without being
    // copied.
    qhost::DrawPicture(options.picture, channels > 1 ? left : mix, settings.sampleRate, picture);
    std::printf("wrote %s\n", options.picture.c_str());
  }
  return 0;
}

/// The render command: its arguments and options, and the render they ask
/// for.
class RenderCommand {
 public:
  // The parser keeps references to members of this object, so it must stay at the same address
  // until parsing is over.
  void Add(CLI::App& app) {
    command_ = app.add_subcommand("render", "render a patch to a WAV file");
    command_->add_option("MODULE", options_.module, "module file")->required();
    command_->add_option("PATCH", options_.patch, "patch file (JSON with comments)")->required();
    command_->add_option("-o,--output", options_.output, "WAV file to write")->required();
    settings_.Add(command_);
    // Each --hear takes a single name; otherwise it would swallow the words after it, such as
    // MODULE or PATCH. Several operators need the option repeated.
    command_
        ->add_option(
            "--hear", options_.overrides.heard,
            "operator to mix into the output (repeatable; default: those feeding no other)")
        ->allow_extra_args(false);
    file_.Add(command_);
    command_->add_option("--picture", options_.picture,
                         "also draw waveform, spectrum and spectrogram into this PNG");
    AddSetting(command_, "--picture-ms", options_.pictureMs, "MS",
               "milliseconds of waveform in the picture", qhost::HostSettings::kPictureMsRange,
               qhost::SettingText(qhost::HostSettings::kPictureMs));
  }
  // Needs Add to have run, since `command_` is null until then.
  bool parsed() const { return command_->parsed(); }
  /// Renders with the options given; after parsing.
  int Run() {
    // The setting options are held apart from `options_` until now, so both Apply calls must come
    // before RunRender reads it.
    settings_.Apply(options_.overrides);
    file_.Apply(options_.file, options_.normalize);
    return RunRender(options_);
  }

 private:
  CLI::App* command_ = nullptr;
  RenderOptions options_;
  SettingOptions settings_;
  FileOptions file_;
};

#endif

}  // namespace

// Sets up the commands, parses, then runs the one chosen. The variables bound to options live in
// this function because parsing fills them and the commands read them afterwards.
int main(int argc, char** argv) {
  // Started by `validate` as the child process that runs one check
  // (Windows), this runs it and ends here.
  qhost::validate::ServeCheckChild();
  CLI::App app{"quivlet-host: inspects, renders and validates a module file as a host does"};
  // Exactly one command must be given; none at all is a parse error and ends with the usage
  // status.
  app.require_subcommand(1);

  std::string infoModule;
  auto* info = app.add_subcommand("info", "show the effect's name, code, pins and properties");
  info->add_option("MODULE", infoModule, "module file (e.g. build/default/plugin/Quivlet.so)")
      ->required();

  ValidateOptions validate;
  auto* val = app.add_subcommand(
      "validate", "run the conformance and robustness checks; exit 0 only when all pass");
  val->add_option("MODULE", validate.module, "module file");
  // Takes one name per use, so that a MODULE written after it is not read as another check.
  val->add_option("--check", validate.checks, "run only this check (repeatable)")
      ->allow_extra_args(false);
  val->add_option("--timeout", validate.timeout, "seconds before a check counts as hung")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  val->add_flag("--in-process", validate.inProcess,
                "run checks in this process (a crash then ends the validator)");
  val->add_flag("--list", validate.list, "list the checks and exit");
  val->add_flag("--verbose", validate.verbose,
                "also show what each check measured (stack use, timing ratios)");

#if defined(QHOST_HAVE_RENDER)
  RenderCommand render;
  render.Add(app);
#endif

  // Parsing has its own try block, so a wrong command line returns 2 while a failure in a command
  // returns 1.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // The help requests derive from CLI::ParseError, so they must be caught ahead of it or they
    // would be reported as errors. `exit` prints the help and returns the success status.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    if (what.empty()) what = "invalid command line";
    // Reported through Error rather than `app.exit`, which gives usage errors the same prefix and
    // status as the others.
    return Error(what + " (see --help)", kExitUsage);
  }

  try {
    if (info->parsed()) return RunInfo(infoModule);
    if (val->parsed()) return RunValidate(validate);
#if defined(QHOST_HAVE_RENDER)
    if (render.parsed()) return render.Run();
#endif
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, to give a plain message instead of the
    // library's own text.
    return Error("out of memory");
  } catch (const std::exception& error) {
    return Error(error.what());
  }
  return Error("no command (see --help)", kExitUsage);
}
