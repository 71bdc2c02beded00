#pragma once
// The listing of calls out (tests/data/calls-out.txt), written by
// `scripts/check-pointers --calls-out --write` from the syntax tree and kept current by
// the pointer check. Each handler harness checks its table of rows against the
// entries of its object graph, so that an event, hook or overridable virtual added to
// the code without a harness row fails a test.
//
// One line a site, tab-separated: kind (event, virtual, signal, reaches), the member
// called ("Class::Name"), the site ("path:line", relative to the source tree) and the
// function that holds the site ("Class::Name"). Lines starting with '#' are comments.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Vorlane::Testing {

struct TCallOutEntry {
  std::string Kind;   // "event", "virtual", "signal" or "reaches"
  std::string Member; // "Class::Name" of what is called
  std::string Site;   // "source/....cpp:123"
  std::string Caller; // "Class::Name" of the function holding the site

  /// The class part of Member ("TControl3D" of "TControl3D::OnRender").
  std::string MemberClass() const {
    const auto At = Member.rfind("::");
    return At == std::string::npos ? std::string() : Member.substr(0, At);
  }
  /// The file part of Site.
  std::string SiteFile() const { return Site.substr(0, Site.rfind(':')); }
  /// True for what runs caller code itself (not a function that only reaches one).
  bool IsCallOut() const { return Kind == "event" || Kind == "virtual" || Kind == "signal"; }
};

/// Reads the listing; a missing or unreadable listing fails the calling test.
inline std::vector<TCallOutEntry> ReadCallsOutListing() {
  std::vector<TCallOutEntry> Entries;
  const std::string Path = std::string(VORLANE_TEST_DATA_DIR) + "/calls-out.txt";
  std::ifstream In(Path);
  if (!In) {
    ADD_FAILURE() << "the listing of calls out is missing: " << Path
                  << " (run scripts/check-pointers --calls-out --write after configuring the test build)";
    return Entries;
  }
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    std::vector<std::string> Fields;
    std::stringstream Split(Line);
    for (std::string Field; std::getline(Split, Field, '\t');)
      Fields.push_back(Field);
    if (Fields.size() < 4) {
      ADD_FAILURE() << "malformed line in " << Path << ": " << Line;
      continue;
    }
    Entries.push_back({Fields[0], Fields[1], Fields[2], Fields[3]});
  }
  return Entries;
}

/// The call-out members (event, virtual, signal) of the entries Select keeps, each
/// with the sites it is called from.
inline std::map<std::string, std::vector<std::string>>
CallOutMembers(const std::vector<TCallOutEntry>& AEntries, const std::function<bool(const TCallOutEntry&)>& Select) {
  std::map<std::string, std::vector<std::string>> Members;
  for (const auto& E : AEntries)
    if (E.IsCallOut() && Select(E))
      Members[E.Member].push_back(E.Site);
  return Members;
}

/// A selector: the entry's site lies in one of the files whose path holds one of the
/// given texts (a folder, or a file name's stem).
inline std::function<bool(const TCallOutEntry&)> SitesIn(std::vector<std::string> APathParts) {
  return [Parts = std::move(APathParts)](const TCallOutEntry& E) {
    const std::string File = E.SiteFile();
    return std::any_of(Parts.begin(), Parts.end(),
                       [&](const std::string& P) { return File.find(P) != std::string::npos; });
  };
}

/// Fails the calling test for every call-out member of the selected entries that the
/// harness table (its rows' members) does not name, and for every row that names no
/// member of the listing any more (a stale row hides nothing, but says the table is old).
inline void ExpectTableCoversListing(const std::set<std::string>& ARows,
                                     const std::function<bool(const TCallOutEntry&)>& Select,
                                     const std::string& AGraph) {
  const auto Entries = ReadCallsOutListing();
  const auto Members = CallOutMembers(Entries, Select);
  if (Members.empty())
    ADD_FAILURE() << AGraph << ": the listing holds no call out of this graph; is the selector right?";
  for (const auto& [Member, Sites] : Members)
    EXPECT_TRUE(ARows.count(Member)) << AGraph << ": the call out " << Member << " (called at " << Sites.front()
                                     << (Sites.size() > 1 ? " and elsewhere" : "") << ") has no harness row";
  std::set<std::string> Listed;
  for (const auto& E : Entries)
    if (E.IsCallOut())
      Listed.insert(E.Member);
  for (const auto& Row : ARows)
    EXPECT_TRUE(Listed.count(Row)) << AGraph << ": the harness row " << Row << " names no call out of the listing";
}

} // namespace Vorlane::Testing
