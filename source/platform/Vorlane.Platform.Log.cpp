#include "Vorlane.Platform.Log.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace Vorlane::Log {

namespace {

struct TSinks {
  // Recursive: a sink may itself log (or add and remove sinks) without deadlocking.
  std::recursive_mutex Lock;
  int NextId = DefaultSinkId + 1;
  std::vector<std::pair<int, TSink>> List{{DefaultSinkId, [](std::string_view ALine) {
                                             std::fwrite(ALine.data(), 1, ALine.size(), stderr);
                                             std::fputc('\n', stderr);
                                           }}};
};

TSinks& Sinks() {
  static TSinks S;
  return S;
}

} // namespace

void d(std::string_view AText) {
  auto& S = Sinks();
  // Sinks run under the lock, so lines from different threads never interleave. A
  // sink that logs or changes the sinks works against a copy of the list.
  std::lock_guard Guard(S.Lock);
  const auto List = S.List;
  for (const auto& Entry : List) Entry.second(AText);
}

int AddSink(TSink ASink) {
  auto& S = Sinks();
  std::lock_guard Guard(S.Lock);
  const int Id = S.NextId++;
  S.List.emplace_back(Id, std::move(ASink));
  return Id;
}

void RemoveSink(int AId) {
  auto& S = Sinks();
  std::lock_guard Guard(S.Lock);
  std::erase_if(S.List, [AId](const auto& AEntry) { return AEntry.first == AId; });
}

std::vector<int> SinkIds() {
  auto& S = Sinks();
  std::lock_guard Guard(S.Lock);
  std::vector<int> Result;
  Result.reserve(S.List.size());
  for (const auto& Entry : S.List) Result.push_back(Entry.first);
  return Result;
}

} // namespace Vorlane::Log
