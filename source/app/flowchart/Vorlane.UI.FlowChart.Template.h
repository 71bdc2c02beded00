#pragma once
// Templates of the flow chart: a prototype pattern, the class of the objects it
// stands for, and which templates may be attached to or contained in its patterns.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Types.h"
#include "Vorlane.UI.FlowChart.WeakList.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// One template. A template can be attachable or containable for another, never both.
///
/// An object, held weakly by its prototype and the patterns that carry it: they read
/// null once it goes with its canvas. It leaves the rule lists of the other templates
/// then, and holds its prototype weakly too.
class TFlowChartTemplate : public TObject {
public:
  TFlowChartTemplate(int AID, std::string ADisplayName);
  ~TFlowChartTemplate() override;
  TFlowChartTemplate(const TFlowChartTemplate&) = delete;
  TFlowChartTemplate& operator=(const TFlowChartTemplate&) = delete;

  /// The number the collection gave the template: 0 for its first, then 1, 2, ...
  int ID() const noexcept { return FID; }
  /// The identifier the template was added with.
  const std::string& DisplayName() const noexcept { return FDisplayName; }

  const TClassInfo* OwnerClass() const noexcept { return FOwnerClass; }
  void SetOwnerClass(const TClassInfo* AValue) noexcept { FOwnerClass = AValue; }
  /// The prototype; not owned. Null once the prototype is freed.
  TFlowChartPattern* Pattern() const noexcept { return FPattern.Get(); }
  void SetPattern(TFlowChartPattern* AValue);

  std::vector<TFlowChartTemplate*> Attachables() const { return FAttachables.Live(); }
  std::vector<TFlowChartTemplate*> Containables() const { return FContainables.Live(); }

  bool IsAttachable(const TFlowChartTemplate* ATemplate) const { return ATemplate && IsInAttachables(ATemplate); }
  bool IsContainable(const TFlowChartTemplate* ATemplate) const { return ATemplate && IsInContainables(ATemplate); }
  bool IsInAttachables(const TFlowChartTemplate* ATemplate) const;
  bool IsInContainables(const TFlowChartTemplate* ATemplate) const;
  /// Raises EFlowChartException when ATemplate is already attachable or containable.
  void AddAttachable(TFlowChartTemplate* ATemplate);
  void AddContainable(TFlowChartTemplate* ATemplate);
  void RemoveAttachable(TFlowChartTemplate* ATemplate);
  void RemoveContainable(TFlowChartTemplate* ATemplate);

private:
  /// This template now lists, or no longer lists, ATemplate among its rules.
  void Listed(TFlowChartTemplate* ATemplate);
  void Unlisted(TFlowChartTemplate* ATemplate);

  int FID;
  std::string FDisplayName;
  /// Class descriptions live as long as the process.
  const TClassInfo* FOwnerClass = nullptr;
  /// Reads null once the prototype is freed.
  TGuardedPtr<TFlowChartPattern> FPattern;
  /// Templates, of this canvas or another; one that goes leaves these lists (see FListedBy).
  TFlowChartWeakList<TFlowChartTemplate> FAttachables;
  TFlowChartWeakList<TFlowChartTemplate> FContainables;
  /// The templates whose rule lists name this one; each leaves the other's list
  /// when it goes, so both directions stay short.
  TFlowChartWeakList<TFlowChartTemplate> FListedBy;
};

/// The templates of one canvas, in the order they were added.
class TFlowChartTemplates {
public:
  TFlowChartTemplates() = default;
  TFlowChartTemplates(const TFlowChartTemplates&) = delete;
  TFlowChartTemplates& operator=(const TFlowChartTemplates&) = delete;

  TFlowChartTemplate* Add(std::string ADisplayName);
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TFlowChartTemplate* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }

  /// The first template whose identifier equals AID exactly, or null.
  TFlowChartTemplate* GetTemplateByID(std::string_view AID) const;
  /// The first template for exactly AClass (subclasses do not match), or null.
  TFlowChartTemplate* GetTemplateByClass(const TClassInfo* AClass) const;

private:
  std::vector<std::unique_ptr<TFlowChartTemplate>> FItems;
  int FNextID = 0;
};

} // namespace Vorlane
