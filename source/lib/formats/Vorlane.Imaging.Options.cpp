/*
 * Keeps the process-wide option table: each id maps to an int32 variable owned elsewhere, and four
 * ids are bound to the registry's own fields. Get and Set go through those pointers under one
 * mutex. Push snapshots every bound value, up to eight levels deep, and Pop writes the newest
 * snapshot back into whatever is bound at that moment.
 */
#include "Vorlane.Imaging.h"

#include <array>
#include <mutex>
#include <vector>

namespace Vorlane {

namespace {

// The registry binds ids to variables that their owners keep alive; the
// format objects bind their fields on construction and unbind them on
// destruction, so no slot outlives its variable.
struct TOptionRegistry {
  std::mutex Lock;
  std::vector<std::int32_t*> Table = std::vector<std::int32_t*>(256, nullptr);
  std::int32_t ColorReductionMask = 255;
  std::int32_t LoadOverrideFormat = 0;
  std::int32_t SaveOverrideFormat = 0;
  std::int32_t MipMapFilter = 1;
  std::array<std::vector<std::int32_t>, 8> Stack;
  // -1 means no snapshot is held; Stack[Position] is the newest one.
  int Position = -1;

  TOptionRegistry() {
    Table[ImagingColorReductionMask] = &ColorReductionMask;
    Table[ImagingLoadOverrideFormat] = &LoadOverrideFormat;
    Table[ImagingSaveOverrideFormat] = &SaveOverrideFormat;
    Table[ImagingMipMapFilter] = &MipMapFilter;
  }
};

TOptionRegistry& Registry() {
  // Built on the first call, so any caller reaching the table finds the four built-in bindings
  // already in place.
  static TOptionRegistry Instance;
  return Instance;
}

} // namespace

bool RegisterImageOption(std::int32_t AOptionId, std::int32_t* AVariable) {
  CheckImaging(AVariable != nullptr, "Option variable not assigned");
  if (AOptionId < 0)
    return false;
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  // Growing leaves 256 spare slots past the new id, so id 300 makes the table 556 long; the table
  // never shrinks.
  if (std::size_t(AOptionId) >= R.Table.size())
    R.Table.resize(std::size_t(AOptionId) + 256, nullptr);
  R.Table[std::size_t(AOptionId)] = AVariable;
  return true;
}

void UnregisterImageOption(std::int32_t AOptionId, std::int32_t* AVariable) {
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  // The slot is cleared only while it still points at AVariable, so a later owner that
  // re-registered the id keeps its binding.
  if (AOptionId >= 0 && std::size_t(AOptionId) < R.Table.size() && R.Table[std::size_t(AOptionId)] == AVariable)
    R.Table[std::size_t(AOptionId)] = nullptr;
}

std::int32_t GetImageOption(std::int32_t AOptionId) {
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  if (AOptionId < 0 || std::size_t(AOptionId) >= R.Table.size() || !R.Table[std::size_t(AOptionId)])
    return InvalidOption;
  return *R.Table[std::size_t(AOptionId)];
}

bool SetImageOption(std::int32_t AOptionId, std::int32_t AValue) {
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  if (AOptionId < 0 || std::size_t(AOptionId) >= R.Table.size() || !R.Table[std::size_t(AOptionId)])
    return false;
  *R.Table[std::size_t(AOptionId)] = AValue;
  return true;
}

std::int32_t ImageOptionTableLength() {
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  return std::int32_t(R.Table.size());
}

bool TOptionStack::Push() {
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  if (R.Position == 7)
    return false;
  ++R.Position;
  std::vector<std::int32_t>& Saved = R.Stack[std::size_t(R.Position)];
  // Unbound slots are saved as 0, and a variable bound to such a slot before Pop then receives
  // that 0.
  Saved.assign(R.Table.size(), 0);
  for (std::size_t I = 0; I < R.Table.size(); ++I)
    if (R.Table[I])
      Saved[I] = *R.Table[I];
  return true;
}

bool TOptionStack::Pop() {
  TOptionRegistry& R = Registry();
  std::lock_guard Guard(R.Lock);
  if (R.Position == -1)
    return false;
  const std::vector<std::int32_t>& Saved = R.Stack[std::size_t(R.Position)];
  // Restores by slot, not by variable. A slot rebound since Push gets the old value in its new
  // variable, and slots that are unbound now are skipped.
  R.Table.resize(std::max(R.Table.size(), Saved.size()), nullptr);
  for (std::size_t I = 0; I < Saved.size(); ++I)
    if (R.Table[I])
      *R.Table[I] = Saved[I];
  --R.Position;
  return true;
}

TOptionStack& ImageOptionStack() {
  static TOptionStack Instance;
  return Instance;
}

} // namespace Vorlane
