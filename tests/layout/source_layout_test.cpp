// The source tree as a reader meets it: which folder may include which, what driver/ holds, where
// the process may end, that every folder says what it owns, and that a folder is one namespace.
// Checked on the real tree and, to show the check can fail, on small trees made here.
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

// The folders whose files declare everything in torva::<folder> (the others follow folder by
// folder). Outside that namespace a file holds only preprocessor lines, comments, forward
// declarations of other folders' types (bare, or in a `namespace torva::<other> { ... }` of
// forward declarations alone) and, in a main.cpp, `int main`; inside it the only namespaces
// opened are anonymous ones and `detail`.
const std::set<std::string> kNamespaceFolders = {"bn",    "evidence", "results", "shard",
                                                 "merge", "permute",  "report",  "prepare",
                                                 "slurm", "dataset",  "driver"};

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

// `line` without string and character literals and without comments; `inComment` carries a
// block comment from one line to the next.
std::string codeOf(const std::string &line, bool &inComment) {
  std::string code;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (inComment) {
      if (line.compare(i, 2, "*/") == 0) {
        inComment = false;
        ++i;
      }
    } else if (line.compare(i, 2, "/*") == 0) {
      inComment = true;
      ++i;
    } else if (line.compare(i, 2, "//") == 0) {
      break;
    } else if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i];
      for (++i; i < line.size() && line[i] != quote; ++i)
        if (line[i] == '\\')
          ++i;
    } else {
      code += line[i];
    }
  }
  return code;
}

// Whether `code` opens a namespace, with its name in `name` ("" for an anonymous one).
bool opensNamespace(const std::string &code, std::string &name) {
  std::size_t at = code.find_first_not_of(" \t");
  if (at == std::string::npos || code.compare(at, 9, "namespace") != 0)
    return false;
  at += 9;
  const std::size_t brace = code.find('{', at);
  if (brace == std::string::npos)
    return false; // a namespace alias or a using-directive: not an opening
  name = code.substr(at, brace - at);
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; }),
             name.end());
  return true;
}

bool isForwardDeclaration(const std::string &code) {
  static const char *const kinds[] = {"class ", "struct "};
  for (const char *kind : kinds) {
    const std::string prefix = kind;
    if (code.compare(0, prefix.size(), prefix) == 0 && code.back() == ';' &&
        code.find_first_of("{}=(:<", prefix.size()) == std::string::npos)
      return true;
  }
  return false;
}

std::string trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Every line of the file at `path` (shown as `relative`) of folder `folder` that breaks the
// namespace rule above.
void namespaceProblems(const fs::path &path, const std::string &relative, const std::string &folder,
                       std::vector<std::string> &problems) {
  const std::string own = "torva::" + folder;
  const bool isMain = path.filename() == "main.cpp";
  enum class Scope { Outside, Own, ForwardBlock, MainBody, Reported };
  Scope scope = Scope::Outside;
  int depth = 0;    // braces open at the line's start
  int scopeEnd = 0; // depth at which the current scope other than Outside closes
  bool inComment = false;
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string code = trimmed(codeOf(line, inComment));
    const std::string where = relative + ":" + std::to_string(number);
    std::string name;
    const bool opens = opensNamespace(code, name);
    if (scope == Scope::Outside && !code.empty() && code[0] != '#') {
      if (opens && name == own)
        scope = Scope::Own;
      else if (opens && (name == "torva" || name.compare(0, 7, "torva::") == 0))
        scope = Scope::ForwardBlock;
      else if (isMain && code.compare(0, 9, "int main(") == 0)
        scope = Scope::MainBody;
      else if (!isForwardDeclaration(code)) {
        problems.push_back(where + " declares outside " + own + ": " + code);
        scope = Scope::Reported; // the rest of a declaration over several lines is not repeated
      }
      scopeEnd = depth;
    } else if (scope == Scope::Own && opens && !name.empty() && name != "detail") {
      problems.push_back(where + " opens namespace " + name + " inside " + own);
    } else if (scope == Scope::ForwardBlock && !code.empty() && code != "}" &&
               !isForwardDeclaration(code)) {
      problems.push_back(where + " declares more than forward declarations outside " + own + ": " +
                         code);
    }
    for (char c : code)
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    if (scope != Scope::Outside && depth <= scopeEnd)
      scope = Scope::Outside;
  }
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
      const std::string extension = file.path().extension().string();
      if (kNamespaceFolders.count(name) != 0 && (extension == ".h" || extension == ".cpp"))
        namespaceProblems(file.path(), relative, name, problems);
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

TEST(SourceLayout, TheTreeKeepsItsIncludeGraphNamespacesAndEndsOnlyInMainsAndTheStartUp) {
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
              "#include \"run/c.h\"\n#include \"merge/d.h\"\n\nnamespace torva::driver {\n"
              "int run() { return 0; }\n} // namespace torva::driver\n\n"
              "int main() {\n  std::exit(torva::driver::run());\n}\n");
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
  writeSource(root / "merge" / "main_part.cpp",
              "namespace torva::merge {\n  exitWithStatus(0);\n} // namespace torva::merge\n");
  // Namespaces: roi/ is not converted yet, so its global declaration passes; merge/ is, so a
  // global declaration, a plain torva namespace, a named namespace inside its own and a
  // definition among forward declarations are each reported. Forward declarations of other
  // folders' types outside the namespace, and an anonymous or detail namespace inside, pass.
  writeSource(root / "roi" / "g.h", "#pragma once\nvoid bml();\n");
  writeSource(root / "merge" / "d.h",
              "#pragma once\n// what d owns\n#include <string>\n\nstruct DecodedStudy;\n"
              "namespace torva::bn {\nclass BN;\n}\n\nnamespace torva::merge {\n"
              "struct FoundShard {\n  int index = 0;\n};\nnamespace detail {\nint f();\n}\n"
              "} // namespace torva::merge\n");
  writeSource(root / "merge" / "h.h",
              "#pragma once\n/* a block comment\n   namespace torva::merge { */\n"
              "struct MergedRun {\n  int shards = 0;\n};\nnamespace torva {\nint g();\n}\n"
              "namespace torva::shard {\nclass ShardFile;\nint h();\n}\n"
              "namespace torva::merge {\nnamespace inner {\n}\n} // namespace torva::merge\n"
              "int late();\n");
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
      "merge/h.h:12 declares more than forward declarations outside torva::merge: int h();",
      "merge/h.h:15 opens namespace inner inside torva::merge",
      "merge/h.h:18 declares outside torva::merge: int late();",
      "merge/h.h:4 declares outside torva::merge: struct MergedRun {",
      "merge/h.h:8 declares more than forward declarations outside torva::merge: int g();",
      "merge/main_part.cpp:2 ends the process (exitWithStatus); only a command's main.cpp and "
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
