#pragma once
// The process-wide debug log: lines go to every installed sink. Thread-safe.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane::Log {

using TSink = std::function<void(std::string_view ALine)>;

/// Writes one line to every sink (stderr until a sink is added or the default removed).
void d(std::string_view AText);

template <class... A>
void d(fmt::format_string<A...> AFormat, A&&... AArgs) {
  d(std::string_view(fmt::format(AFormat, std::forward<A>(AArgs)...)));
}

/// Adds a sink; the result identifies it for RemoveSink.
int AddSink(TSink ASink);
void RemoveSink(int AId);
/// The ids of the installed sinks, in the order they were added.
std::vector<int> SinkIds();
/// The stderr sink is installed at start; it has this id.
inline constexpr int DefaultSinkId = 0;

} // namespace Vorlane::Log
