// The source tree as a reader meets it: which folder may include which, what driver/ holds, where
// the process may end, and that every folder says what it owns. Checked on the real tree and, to
// show the check can fail, on small trees made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The folders each folder may include besides itself. A library folder never includes a
// command's folder, and run/ never includes shard/, so the graph has no cycle.
const std::map<std::string, std::set<std::string>> kAllowedIncludes = {
    {"util", {}},
    {"data", {"util"}},
    {"bn", {"data", "util"}},
    {"segment", {"data", "util"}},
    {"roi", {"segment", "bn", "data", "util"}},
    {"evidence", {"roi", "bn", "data", "util"}},
    {"dataset", {"util"}},
    {"results", {"util"}},
    {"run", {"results", "roi", "segment", "evidence", "bn", "data", "util"}},
    {"shard", {"run", "results", "roi", "evidence", "data", "util"}},
    {"driver", {"shard", "run", "results", "roi", "evidence", "bn", "data", "util"}},
    {"merge", {"shard", "run", "results", "roi", "bn", "data", "util"}},
    {"permute", {"run", "results", "roi", "evidence", "data", "util"}},
    {"prepare", {"run", "results", "roi", "data", "util"}},
    {"report", {"run", "results", "evidence", "roi", "bn", "data", "util"}},
    {"slurm", {"run", "data", "util"}},
};

// The folders of the commands, each a main.cpp and what only it uses.
const std::set<std::string> kCommandFolders = {"driver",  "merge",  "permute",
                                               "prepare", "report", "slurm"};

// driver/ is the analysis command only; what other commands share lives elsewhere.
const std::set<std::string> kDriverFiles = {"README.md", "main.cpp", "command.h", "command.cpp"};

// The calls that end the process. Only a command's main.cpp, the start-up the commands share and
// the mechanism itself may make them; everything below returns its failure as a value, so that
// the caller decides and a worker thread's failure waits for the earlier iterations' output.
const std::set<std::string> kProcessEnds = {
    "exit",           "_exit",       "_Exit",   "quick_exit",         "exitWithMessage",
    "exitWithStatus", "performExit", "endWith", "endIfStopRequested",
};

bool mayEndTheProcess(const std::string &relative) {
  const std::size_t slash = relative.find('/');
  if (slash != std::string::npos && relative.compare(slash, std::string::npos, "/main.cpp") == 0)
    return true;
  for (const char *prefix : {"run/startup.", "util/fatal.", "util/stop_signal."})
    if (relative.rfind(prefix, 0) == 0)
      return true;
  return false;
}

bool identifierCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `line` without its string and character literals and its trailing "//" comment.
std::string codeOf(const std::string &line) {
  std::string code;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '/' && at + 1 < line.size() && line[at + 1] == '/')
      break;
    if (c != '"' && c != '\'') {
      code.push_back(c);
      continue;
    }
    for (++at; at < line.size() && line[at] != c; ++at)
      at += line[at] == '\\' ? 1 : 0;
    code.push_back(' ');
  }
  return code;
}

// The first name in `line` of kProcessEnds that is called (followed by "("), outside literals
// and comments; "" when there is none. `std::atexit(` registers a handler and is no call of
// exit.
std::string processEndIn(const std::string &line) {
  const std::string code = codeOf(line);
  std::size_t at = 0;
  while (at < code.size()) {
    if (!identifierCharacter(code[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < code.size() && identifierCharacter(code[end]))
      ++end;
    const std::string name = code.substr(at, end - at);
    const std::size_t next = code.find_first_not_of(" \t", end);
    if (kProcessEnds.count(name) != 0 && next != std::string::npos && code[next] == '(')
      return name;
    at = end;
  }
  return std::string();
}

// The folder of a line `#include "folder/..."`, or "" for any other line (system headers and
// includes without a folder are not part of the graph).
std::string includedFolder(const std::string &line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#')
    return std::string();
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0)
    return std::string();
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"')
    return std::string();
  const std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", at + 1);
  if (end == std::string::npos || end == at + 1 || line[end] != '/')
    return std::string();
  return line.substr(at + 1, end - at - 1);
}

// Every break of the rules above in the tree at `root` (a src/ folder), one line each.
std::vector<std::string> layoutProblems(const fs::path &root) {
  std::vector<std::string> problems;
  for (const fs::directory_entry &folder : fs::directory_iterator(root)) {
    if (!folder.is_directory())
      continue;
    const std::string name = folder.path().filename().string();
    const auto allowed = kAllowedIncludes.find(name);
    if (allowed == kAllowedIncludes.end()) {
      problems.push_back("src/" + name + " is not a folder of the layout");
      continue;
    }
    if (!fs::exists(folder.path() / "README.md"))
      problems.push_back("src/" + name + " has no README.md saying what it owns");
    for (const fs::directory_entry &file : fs::recursive_directory_iterator(folder.path())) {
      if (!file.is_regular_file())
        continue;
      const std::string relative = fs::relative(file.path(), root).string();
      if (name == "driver" && kDriverFiles.count(file.path().filename().string()) == 0)
        problems.push_back(relative + " is in driver/, which holds only the analysis command");
      std::ifstream in(file.path());
      std::string line;
      const bool mayEnd = mayEndTheProcess(relative);
      for (int number = 1; std::getline(in, line); ++number) {
        if (const std::string end = processEndIn(line); !end.empty() && !mayEnd)
          problems.push_back(relative + ":" + std::to_string(number) + " ends the process (" + end +
                             "); only a command's main.cpp and the start-up may");
        const std::string target = includedFolder(line);
        if (target.empty() || target == name || allowed->second.count(target) != 0)
          continue;
        const std::string where = relative + ":" + std::to_string(number);
        if (kCommandFolders.count(target) != 0)
          problems.push_back(where + " includes the command folder " + target + "/");
        else
          problems.push_back(where + " includes " + target + "/, which " + name +
                             "/ may not include");
      }
    }
  }
  return problems;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

void writeSource(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(SourceLayout, TheTreeKeepsItsIncludeGraphAndEndsOnlyInMainsAndTheStartUp) {
  const std::vector<std::string> problems = layoutProblems(TORVA_SOURCE_DIR);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(SourceLayout, EveryFolderOfTheTableExists) {
  for (const auto &entry : kAllowedIncludes)
    EXPECT_TRUE(fs::is_directory(fs::path(TORVA_SOURCE_DIR) / entry.first)) << entry.first;
}

// A small tree with one break of each kind: every one is reported, and nothing else.
TEST(SourceLayout, ReportsEachKindOfBreakInAMadeTree) {
  testsupport::ScopedTempDir dir;
  const fs::path root = fs::path(dir.path()) / "src";
  for (const char *folder : {"util", "roi", "run", "driver", "merge"})
    writeSource(root / folder / "README.md", "owns\n");
  writeSource(root / "util" / "a.h", "#pragma once\n#include <string>\n");
  writeSource(
      root / "roi" / "b.cpp",
      "#include \"roi/b.h\"\n#include \"util/a.h\"\n#include \"local.h\"\n#include <sys/stat.h>\n");
  writeSource(root / "run" / "c.cpp", "#include \"util/a.h\"\n  # include \"driver/command.h\"\n");
  writeSource(root / "driver" / "main.cpp",
              "#include \"run/c.h\"\n#include \"merge/d.h\"\nint main() { std::exit(0); }\n");
  writeSource(root / "run" / "startup.cpp", "  exitWithMessage(2, stderr, usage);\n");
  writeSource(root / "util" / "fatal.cpp", "  std::exit(status);\n");
  writeSource(root / "roi" / "g.cpp", "// exit(1) in a comment is no call\n"
                                      "  return torva::Failure(1, stderr, message);\n"
                                      "  std::exit(2);\n"
                                      "  if (late) endIfStopRequested (); // a stop\n"
                                      "  static const bool once = std::atexit(clean) == 0;\n"
                                      "  torva::endWith(failure);\n"
                                      "  out << \"show this text and exit (as the only\";\n"
                                      "  const char quote = '\"'; exitWithStatus(1);\n");
  writeSource(root / "merge" / "main_part.cpp", "  exitWithStatus(0);\n");
  writeSource(root / "driver" / "ensemble.cpp", "#include \"run/c.h\"\n");
  writeSource(root / "merge" / "d.cpp", "#include \"util/a.h\"\n// #include \"driver/x.h\"\n");
  writeSource(root / "util" / "e.cpp", "#include \"roi/b.h\"\n");
  writeSource(root / "extra" / "f.h", "#pragma once\n");
  fs::create_directories(root / "shard");

  std::vector<std::string> problems = layoutProblems(root);
  std::sort(problems.begin(), problems.end());
  const std::vector<std::string> expected = {
      "driver/ensemble.cpp is in driver/, which holds only the analysis command",
      "driver/main.cpp:2 includes the command folder merge/",
      "merge/main_part.cpp:1 ends the process (exitWithStatus); only a command's main.cpp and "
      "the start-up may",
      "roi/g.cpp:3 ends the process (exit); only a command's main.cpp and the start-up may",
      "roi/g.cpp:4 ends the process (endIfStopRequested); only a command's main.cpp and the "
      "start-up may",
      "roi/g.cpp:6 ends the process (endWith); only a command's main.cpp and the start-up may",
      "roi/g.cpp:8 ends the process (exitWithStatus); only a command's main.cpp and the "
      "start-up may",
      "run/c.cpp:2 includes the command folder driver/",
      "src/extra is not a folder of the layout",
      "src/shard has no README.md saying what it owns",
      "util/e.cpp:1 includes roi/, which util/ may not include",
  };
  EXPECT_EQ(problems, expected) << joined(problems);
}

} // namespace
