#pragma once
// Templates of the flow chart: a prototype pattern, the class of the objects it
// stands for, and which templates may be attached to or contained in its patterns.

#include "Vorlane.UI.FlowChart.Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TClassInfo;
class TComponent;
class TFlowChartFreeWatch;

/// One template. A template can be attachable or containable for another, never both.
///
/// The template outlives neither its prototype nor the patterns that carry it in a
/// dangerous way: it watches both, and when the template goes (with its canvas) it
/// clears their Template, and leaves the rule lists of other templates.
class TFlowChartTemplate {
public:
  TFlowChartTemplate(int AID, std::string ADisplayName);
  ~TFlowChartTemplate();
  TFlowChartTemplate(const TFlowChartTemplate&) = delete;
  TFlowChartTemplate& operator=(const TFlowChartTemplate&) = delete;

  /// The number the collection gave the template: 0 for its first, then 1, 2, ...
  int ID() const noexcept { return FID; }
  /// The identifier the template was added with.
  const std::string& DisplayName() const noexcept { return FDisplayName; }

  const TClassInfo* OwnerClass() const noexcept { return FOwnerClass; }
  void SetOwnerClass(const TClassInfo* AValue) noexcept { FOwnerClass = AValue; }
  /// The prototype; not owned. Null once the prototype is freed.
  TFlowChartPattern* Pattern() const noexcept { return FPattern; }
  void SetPattern(TFlowChartPattern* AValue);

  const std::vector<TFlowChartTemplate*>& Attachables() const noexcept { return FAttachables; }
  const std::vector<TFlowChartTemplate*>& Containables() const noexcept { return FContainables; }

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
  friend class TFlowChartPattern;
  /// TFlowChartPattern::SetTemplate keeps the carriers of a template here.
  void AddCarrier(TFlowChartPattern* APattern);
  void RemoveCarrier(TFlowChartPattern* APattern);
  void Forget(TComponent* AComponent);
  /// This template now lists, or no longer lists, ATemplate among its rules.
  void Listed(TFlowChartTemplate* ATemplate);
  void Unlisted(TFlowChartTemplate* ATemplate);

  int FID;
  std::string FDisplayName;
  /// Class descriptions live as long as the process.
  const TClassInfo* FOwnerClass = nullptr;
  /// Watched by FWatch: cleared when the prototype is freed.
  TFlowChartPattern* FPattern = nullptr;
  /// Templates, of this canvas or another; one that goes leaves these lists (see FListedBy).
  std::vector<TFlowChartTemplate*> FAttachables;
  std::vector<TFlowChartTemplate*> FContainables;
  /// The templates whose rule lists name this one; each leaves the other's list
  /// when it goes, so both directions stay valid.
  std::vector<TFlowChartTemplate*> FListedBy;
  /// The patterns whose Template is this one, watched by FWatch; the template
  /// clears their Template when it goes.
  std::vector<TFlowChartPattern*> FCarriers;
  std::unique_ptr<TFlowChartFreeWatch> FWatch;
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
