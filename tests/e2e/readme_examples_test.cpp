// The README's commands, run as typed: each `$ kirvo ...` line of a code block that shows its
// output gives that output (both streams, as a terminal shows them one after the other).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string command;
  std::string output;
};

// The commands of the README's code blocks that are followed by the output they give.
std::vector<Example> ExamplesWithOutput(const std::string& readme) {
  std::vector<Example> examples;
  std::istringstream lines(readme);
  std::string line;
  bool in_block = false;
  Example* open = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      open = nullptr;
      continue;
    }
    if (!in_block) continue;
    if (line.rfind("$ kirvo ", 0) == 0) {
      examples.push_back({line.substr(2), {}});
      open = &examples.back();
    } else if (line.rfind("$ ", 0) == 0) {
      open = nullptr;
    } else if (open != nullptr) {
      open->output += line + "\n";
    }
  }
  std::erase_if(examples, [](const Example& example) { return example.output.empty(); });
  return examples;
}

bool HasProgram(const char* name) {
  for (const char* directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (::access((fs::path(directory) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

TEST(ReadmeExamples, RunAsTypedTheyGiveWhatTheReadmeShows) {
  const fs::path source = fs::path(KIRVO_TEST_DATA).parent_path().parent_path();
  const std::vector<Example> examples =
      ExamplesWithOutput(test::ReadFileBytes(source / "README.md"));
  ASSERT_GE(examples.size(), 3U);
  const std::string bin = fs::path(KIRVO_BINARY).parent_path().string();
  for (const Example& example : examples) {
    if (example.command.find("| jq") != std::string::npos && !HasProgram("jq")) continue;
    test::ProgramRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c", "PATH=\"$0:$PATH\"; " + example.command + " 2>&1", bin};
    run.directory = source;
    const test::ProgramResult result = test::RunProgram(run);
    EXPECT_EQ(result.out, example.output) << example.command;
  }
}

}  // namespace
}  // namespace kirvo
