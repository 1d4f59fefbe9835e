#include "app/run_driver.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/command_line.hpp"
#include "app/help_screen.hpp"
#include "app/hints.hpp"
#include "app/linux_options.hpp"
#include "archive/archive_walk.hpp"
#include "dos/console.hpp"
#include "dos/session.hpp"
#include "ordering/extension_order.hpp"
#include "report/description_report.hpp"
#include "report/macro_head.hpp"
#include "search/read_directory.hpp"

namespace kirvo {

RunState StartRun() {
  RunState run;
  run.Foreground = 7;
  run.Background = 0;
  run.UsageLine = "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]";
  run.FileList.resize(MaxFiles);
  return run;
}

namespace {

// The run's ending for a search that found nothing to list.
RunEnd EndingOf(const DirectoryResult& result) {
  switch (result.outcome) {
    case SearchOutcome::Listed:
      return {RunEnding::MacrosListed};  // not an ending: the caller goes on
    case SearchOutcome::FileNotFound:
      return {RunEnding::FileNotFound};
    case SearchOutcome::PathNotFound:
      return {RunEnding::DirectoryNotFound};
    case SearchOutcome::TooManyFiles:
      return {RunEnding::TooManyFiles};
    case SearchOutcome::NothingFound:
      return {RunEnding::NothingMatched};
    case SearchOutcome::InvalidDrive:
      return {RunEnding::InvalidDrive};
    case SearchOutcome::Unreadable:
      return {RunEnding::DirectoryUnreadable,
              {FileOperation::Search, result.error, {}, result.host_error}};
    case SearchOutcome::HostExhausted:
      return {RunEnding::FatalReport, {FileOperation::Search, result.error, {}, result.host_error}};
  }
  return {RunEnding::FatalReport, {FileOperation::Search, result.error}};
}

RunEnd RunInOrder(RunState& run, DosSession& dos, const CommandTail& command_tail,
                  OutputWriter& out) {
  if (std::optional<RunEnding> end = ParseCommandLine(run, out, command_tail)) return *end;
  WriteHints(IgnoredWordHints(command_tail), out);
  const DirectoryResult found =
      ReadDirectory({run.FileSpec, run.TypedSpec}, dos, run.MatchCount, run.FileList);
  if (found.outcome != SearchOutcome::Listed) {
    RunEnd end = EndingOf(found);
    if (end.ending == RunEnding::FileNotFound || end.ending == RunEnding::NothingMatched) {
      end.directory_hint = DirectorySpecHint(run, command_tail, dos.GetDrive());
    }
    return end;
  }
  if (std::optional<std::string> hint =
          TypedNameHint(run, command_tail, run.FileList.front(), dos.GetDrive())) {
    WriteHints({*hint}, out);
  }
  SplitNames(run.MatchCount, run.FileList);
  ShellSort(run.MatchCount, run.FileList);
  JoinNames(run.MatchCount, run.FileList);
  int macro_count = 0;
  if (std::optional<FileFailure> failed = ReportDescriptions(
          {run.MatchCount, run.FileList, run.HpMode, run.SuppressHeader}, dos, out, macro_count)) {
    RunEnd end(RunEnding::FatalReport, *failed);
    if (failed->entry.directory != nullptr)
      end.file_path = dos.GetDrive().HostPathOf(failed->entry);
    return end;
  }
  return {macro_count != 0 ? RunEnding::MacrosListed : RunEnding::NoMacros};
}

// Whether the output's buffer and the file list that StartRun makes would fit now; asked of
// malloc, which says no without an exception.
bool RoomToStart() {
  void* room = std::malloc(StandardOutput::kBufferSize + sizeof(ListedFile) * MaxFiles);
  std::free(room);
  return room != nullptr;
}

// The report of an allocation that failed; it needs no memory of its own.
ExitStatus EndOutOfMemory(const CommandTail& command_tail, OutputWriter& out) {
  // A run state that holds nothing.
  return EndRun({RunEnding::FatalReport, {FileOperation::Memory, DosError::NotEnoughMemory}},
                RunState{}, command_tail, out);
}

}  // namespace

ExitStatus RunSteps(const CommandTail& command_tail, OutputWriter& out) {
  try {
    RunState run = StartRun();
    if (command_tail.request == TailRequest::ShowVersion) {
      ShowVersion(out);
      return EndRun({RunEnding::VersionShown}, run, command_tail, out);
    }
    DosSession dos;
    // The heads of a listing that can be listed at all, read while its directory is read.
    dos.GetDrive().ReadHeadsAhead(MaxFiles, HeadSize, MacroHeadStretches);
    return EndRun(RunInOrder(run, dos, command_tail, out), run, command_tail, out);
  } catch (const std::bad_alloc&) {
    // Whatever step ran out of memory, the run-time ends it the same way.
    return EndOutOfMemory(command_tail, out);
  }
}

namespace {

// When the output cannot be delivered: one stderr line and this status, as every run ends.
constexpr int kLostOutputStatus = static_cast<int>(ExitStatus::Failure);

// A code page the C library cannot convert: nothing to show its characters with.
ExitStatus EndForCodePage(CodePage code_page, int error) {
  return EndLinuxRun(
      {LinuxEnding::CodePageUnavailable, std::string(CodePageNumber(code_page)), error});
}

// The DOS tool on standard output as the parent handed it over. The output's buffer is taken
// before the first byte, without an exception; without it the fatal report still goes out.
ExitStatus RunDosTool(const CommandTail& command_tail, CodePage code_page) {
  const ConsoleKind kind = StandardOutputKind();
  // Only a terminal shows the code page's characters: elsewhere the bytes stay DOS's.
  HostResult<CodePageGlyphs> glyphs =
      kind == ConsoleKind::Terminal ? GlyphsOfCodePage(code_page) : CodePageGlyphs();
  if (!glyphs.Ok()) return EndForCodePage(code_page, glyphs.Error());
  StandardOutput standard_output(kind, kLostOutputStatus, std::move(glyphs).Value());
  OutputWriter out(standard_output);
  const ExitStatus status =
      out.Prepare() ? RunSteps(command_tail, out) : EndOutOfMemory(command_tail, out);
  standard_output.Close();
  return status;
}

// Memory ran out before a run could start: the DOS tool's fatal report, which takes none.
ExitStatus EndBeforeTheRun() {
  StandardOutput standard_output(StandardOutputKind(), kLostOutputStatus);
  OutputWriter out(standard_output);
  const ExitStatus status = EndOutOfMemory(CommandTail{}, out);
  standard_output.Close();
  return status;
}

LinuxEnding EndingOf(ArchiveOutcome outcome) {
  switch (outcome) {
    case ArchiveOutcome::Listed:
      return LinuxEnding::Listed;
    case ArchiveOutcome::NothingFound:
      return LinuxEnding::NothingFound;
    case ArchiveOutcome::Failed:
      return LinuxEnding::Failed;
  }
  return LinuxEnding::Failed;  // not reached: every outcome has its case above
}

// The Linux listing's requests; memory that runs out ends them with the Linux listing's line,
// never the DOS tool's report.
ExitStatus RunListing(LinuxCommandLine& linux_command) {
  try {
    switch (linux_command.request) {
      case LinuxRequest::Help: {
        // Linux text: the bytes go out as they are, also to a terminal.
        StandardOutput standard_output(ConsoleKind::Redirected, kLostOutputStatus);
        standard_output.PutBytes(LinuxHelp());
        standard_output.Close();
        return EndLinuxRun({LinuxEnding::HelpShown});
      }
      case LinuxRequest::UsageError:
        return EndLinuxRun({LinuxEnding::UsageError, linux_command.error});
      case LinuxRequest::Listing: {
        HostResult<CodePageGlyphs> glyphs = GlyphsOfCodePage(linux_command.code_page);
        if (!glyphs.Ok()) return EndForCodePage(linux_command.code_page, glyphs.Error());
        std::variant<RecordForm, std::string> records =
            RecordForm::Prepare(linux_command.records, std::move(glyphs).Value());
        if (const std::string* refused = std::get_if<std::string>(&records)) {
          return EndLinuxRun({LinuxEnding::UsageError, *refused});
        }
        ArchiveRequest& listing = linux_command.listing;
        listing.records = std::move(std::get<RecordForm>(records));
        // UTF-8 text or JSON with Linux line ends: the bytes go out as they are, also to a
        // terminal.
        StandardOutput standard_output(ConsoleKind::Redirected, kLostOutputStatus);
        const ArchiveOutcome outcome = ListArchive(listing, standard_output);
        standard_output.Close();
        return EndLinuxRun({EndingOf(outcome)});
      }
      case LinuxRequest::None:
      case LinuxRequest::Version:
        break;  // the DOS tool's
    }
  } catch (const std::bad_alloc&) {
    return EndLinuxRun({LinuxEnding::OutOfMemory});
  }
  return ExitStatus::Failure;  // not reached: RunRequest gives these to the DOS tool
}

ExitStatus RunRequest(int argc, const char* const argv[]) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  LinuxCommandLine linux_command = ReadLinuxOptions(arguments);
  switch (linux_command.request) {
    case LinuxRequest::None:
      // Holds the tail and the file spec's own spelling (`command_tail.spec_spelling`).
      return RunDosTool(CommandTailFromArguments(linux_command.dos_arguments),
                        linux_command.code_page);
    case LinuxRequest::Version:
      return RunDosTool(CommandTailFromArguments({"--version"}), linux_command.code_page);
    case LinuxRequest::Help:
    case LinuxRequest::UsageError:
    case LinuxRequest::Listing:
      return RunListing(linux_command);
  }
  return ExitStatus::Failure;  // not reached: every request has its case above
}

}  // namespace

ExitStatus RunProgram(int argc, const char* const argv[]) {
  // Where memory is this short, even the exception that reports it could not be made (the
  // run-time's own reserve for exceptions is taken before main, and is then missing), so the
  // room a run needs first is tried without one.
  if (!RoomToStart()) return EndBeforeTheRun();
  try {
    return RunRequest(argc, argv);
  } catch (const std::bad_alloc&) {
    // Reading the arguments ran out; a run's own shortage is its own fatal report.
    return EndBeforeTheRun();
  }
}

}  // namespace kirvo
