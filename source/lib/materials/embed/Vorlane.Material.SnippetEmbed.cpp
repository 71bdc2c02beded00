// Build-time tool: turns GLSL snippet files into a header with one enumerator per
// snippet and a source file holding the texts. A snippet starts at a line
// "//@@ Name" and runs to the next such line or the end of the file; its lines
// are written with CR LF whatever the file's own line ends are.
//
// Usage: snippet-embed <out.h> <out.cpp> <input.glsl>...

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TSnippet {
  std::string Name;
  std::vector<std::string> Lines;
};

std::string Escape(const std::string& ALine) {
  std::string Result;
  for (char C : ALine) {
    if (C == '\\' || C == '"') Result += '\\';
    Result += C;
  }
  return Result;
}

bool Fail(const std::string& AMessage) {
  std::cerr << "snippet-embed: " << AMessage << "\n";
  return false;
}

bool Read(const std::string& APath, std::vector<TSnippet>& ASnippets, std::set<std::string>& ANames) {
  std::ifstream In(APath, std::ios::binary);
  if (!In) return Fail("cannot open " + APath);
  std::string Line;
  int LineNo = 0;
  while (std::getline(In, Line)) {
    ++LineNo;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.rfind("//@@ ", 0) == 0) {
      std::string Name = Line.substr(5);
      if (Name.empty() || !ANames.insert(Name).second)
        return Fail(APath + ":" + std::to_string(LineNo) + ": empty or repeated snippet name " + Name);
      ASnippets.push_back({Name, {}});
      continue;
    }
    if (ASnippets.empty()) {
      if (!Line.empty()) return Fail(APath + ":" + std::to_string(LineNo) + ": text before the first snippet");
      continue;
    }
    for (unsigned char C : Line)
      if (C >= 0x80) return Fail(APath + ":" + std::to_string(LineNo) + ": snippets are ASCII");
    ASnippets.back().Lines.push_back(Line);
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: snippet-embed <out.h> <out.cpp> <input.glsl>...\n";
    return 2;
  }
  std::vector<TSnippet> Snippets;
  std::set<std::string> Names;
  for (int I = 3; I < argc; ++I)
    if (!Read(argv[I], Snippets, Names)) return 1;

  std::ostringstream H;
  H << "#pragma once\n// Generated from the GLSL snippet files; do not edit.\n\n#include <string_view>\n\n"
       "namespace Vorlane {\n\n/// The snippets of the generated material programs.\nenum class TDefaultGLSL : int {\n";
  for (const auto& S : Snippets) H << "  " << S.Name << ",\n";
  H << "};\n\n/// The text of ASnippet (static storage, CR LF line ends).\n"
       "[[nodiscard]] std::string_view DefaultGLSL(TDefaultGLSL ASnippet);\n"
       "/// The number of snippets.\ninline constexpr int DefaultGLSLCount = "
    << Snippets.size() << ";\n\n} // namespace Vorlane\n";

  std::ostringstream C;
  C << "// Generated from the GLSL snippet files; do not edit.\n#include \"Vorlane.Material.Snippets.Default.h\"\n\n"
       "#include <stdexcept>\n\nnamespace Vorlane {\n\nnamespace {\n\nconstexpr std::string_view kTexts[] = {\n";
  for (const auto& S : Snippets) {
    C << "    // " << S.Name << "\n";
    if (S.Lines.empty()) C << "    \"\"";
    for (std::size_t L = 0; L < S.Lines.size(); ++L)
      C << "    \"" << Escape(S.Lines[L]) << "\\r\\n\"" << (L + 1 < S.Lines.size() ? "\n" : "");
    C << ",\n";
  }
  C << "};\n\n} // namespace\n\nstd::string_view DefaultGLSL(TDefaultGLSL ASnippet) {\n"
       "  const auto Index = static_cast<unsigned>(ASnippet);\n"
       "  if (Index >= sizeof(kTexts) / sizeof(kTexts[0])) throw std::out_of_range(\"unknown GLSL snippet\");\n"
       "  return kTexts[Index];\n}\n\n} // namespace Vorlane\n";

  auto Write = [](const char* APath, const std::string& AText) {
    // Leave an unchanged file alone so that dependants are not rebuilt.
    std::ifstream Old(APath, std::ios::binary);
    std::stringstream Existing;
    Existing << Old.rdbuf();
    if (Old && Existing.str() == AText) return true;
    std::ofstream Out(APath, std::ios::binary);
    Out << AText;
    return static_cast<bool>(Out);
  };
  if (!Write(argv[1], H.str()) || !Write(argv[2], C.str())) return Fail("cannot write the output files"), 1;
  return 0;
}
