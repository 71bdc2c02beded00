# vorlane_precompile(<target> [<extra header>...])
# Most of what a source file of this project costs to compile under the sanitizers is
# the standard library and {fmt} it includes, parsed again in every file. Those
# headers are precompiled once per target and given to each of its C++ files.
# Only headers that never change with the project go here: a project header in the
# list would rebuild every file of a target whenever it changed. The header check
# (check-headers) does not use them, so it still proves that every header includes
# what it uses. VORLANE_PCH=OFF builds without them.
option(VORLANE_PCH "Precompile the standard headers every source file uses" ON)

set(VORLANE_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstring> <functional>
  <limits> <map> <memory> <mutex> <optional> <span> <string> <string_view>
  <utility> <vector> <fmt/format.h>)

function(vorlane_precompile TARGET)
  if(NOT VORLANE_PCH)
    return()
  endif()
  set(_headers)
  foreach(_header IN LISTS VORLANE_PCH_HEADERS ARGN)
    list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:${_header}>")
  endforeach()
  target_precompile_headers(${TARGET} PRIVATE ${_headers})
endfunction()
