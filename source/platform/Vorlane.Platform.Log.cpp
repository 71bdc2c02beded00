#include "Vorlane.Platform.Log.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace Vorlane::Log {

namespace {

struct TSinks {
  std::mutex Lock;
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
  // Sinks run under the lock, so lines from different threads never interleave.
  std::lock_guard Guard(S.Lock);
  for (auto& Entry : S.List) Entry.second(AText);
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

} // namespace Vorlane::Log
