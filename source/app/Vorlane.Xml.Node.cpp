/*
 * Implements the node tree of the XML layer: typing between raw text and a value variant, node
 * memory, elements that own child elements and attributes, an index of namespace declarations, and
 * writing through TKx_StreamWriter. Node text is stored raw and typed on each read by
 * KxStringToValue, using the document's decimal separator or '.' when the node is detached. Nodes
 * created while a TKx_XmlNodeArenaScope is current on the thread are cut from its blocks, and the
 * others come from the heap. A pointer just before each node tells release which case applies.
 * Elements own children and attributes through unique_ptr tables. The namespace index only points
 * into the attribute table, so the two tables change together.
 */
#include "Vorlane.Xml.Node.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Xml.Document.h"
#include "Vorlane.Xml.Writer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include <sys/mman.h>

namespace Vorlane {

namespace {

// Raised by the typed getAttribute overloads when the stored text types as something else.
[[noreturn]] void InvalidCast() { throw EInvalidCast("Invalid variant type conversion"); }

// The platform's readers know only "."; another separator is mapped onto it.
bool TryParseFloat(std::string_view AText, char ADecimalSeparator, double& AValue) {
  if (ADecimalSeparator == '.') return TryStrToFloat(AText, AValue);
  // With another separator, a '.' makes the text invalid: "1.5" under ',' fails instead of reading
  // as 1.5.
  if (AText.find('.') != std::string_view::npos) return false;
  std::string Text(AText);
  // Example with ',': "3,25" becomes "3.25" and parses as 3.25.
  std::replace(Text.begin(), Text.end(), ADecimalSeparator, '.');
  return TryStrToFloat(Text, AValue);
}

bool EqualsNoCase(std::string_view A, std::string_view B) { return SameText(A, B); }

std::string FormatGeneral(double AValue, char ADecimalSeparator) {
  std::string Text = FloatToStrGeneral(AValue);
  // The reverse mapping: 2.5 formats as "2.5" and is written "2,5" under ','.
  if (ADecimalSeparator != '.') std::replace(Text.begin(), Text.end(), '.', ADecimalSeparator);
  return Text;
}

} // namespace

// Types text by its first character: a sign, dot or digit tries a number, T/t/F/f tries a boolean,
// and anything that fails stays text; empty text gives the empty variant.
TKx_XmlValue KxStringToValue(std::string_view AData, char ADecimalSeparator) {
  if (AData.empty()) return {};
  const char First = AData.front();
  if (First == '+' || First == '-' || First == '.' || (First >= '0' && First <= '9')) {
    // Whether the separator occurs chooses the number kind: under '.', "42" becomes int32 42 and
    // "4.2" becomes double 4.2; no int64 is ever produced here.
    if (AData.find(ADecimalSeparator) == std::string_view::npos) {
      std::int32_t Value = 0;
      if (TryStrToInt(AData, Value)) return Value;
    } else {
      double Value = 0;
      if (TryParseFloat(AData, ADecimalSeparator, Value)) return Value;
    }
  } else if (First == 'T' || First == 't' || First == 'F' || First == 'f') {
    // Case is ignored: "TRUE" and "tRuE" give true, while "Tuesday" stays text.
    if (EqualsNoCase(AData, "true")) return true;
    if (EqualsNoCase(AData, "false")) return false;
  }
  return std::string(AData);
}

// Booleans are written "True"/"False", which KxStringToValue reads back as booleans; the empty
// variant gives empty text.
std::string KxValueToString(const TKx_XmlValue& AValue, char ADecimalSeparator) {
  struct TVisitor {
    char Separator;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool A) const { return A ? "True" : "False"; }
    std::string operator()(std::int32_t A) const { return std::to_string(A); }
    std::string operator()(std::int64_t A) const { return std::to_string(A); }
    std::string operator()(double A) const { return FormatGeneral(A, Separator); }
    std::string operator()(const std::string& A) const { return A; }
  };
  return std::visit(TVisitor{ADecimalSeparator}, AValue);
}

// ---------------------------------------------------------------- node memory

namespace {

// A block of node memory. Nodes are cut from it one after the other; each carries
// a pointer to its block just before it (none for a node from the heap). Live
// counts the nodes still in the block once the arena has let go of it: until then
// every destroyed node takes one off, and retiring adds the number handed out.
struct TNodeBlock {
  // Live can go negative while the arena still owns the block, because each freed node subtracts
  // before Retire adds the handed-out count.
  std::atomic<std::int64_t> Live{0};
  // Changed only by the scope that cuts nodes from the block, and scopes are per thread, so the
  // field is not atomic.
  std::int64_t HandedOut = 0;
  bool Large = false; // allocated aligned to its size
};

// Each node sits after 8 bytes holding its block pointer, which is null for heap nodes; sizes are
// rounded to 8, so every prefix and node stays 8-aligned.
constexpr std::size_t NodePrefix = 8; // also the alignment of the nodes
// The header is rounded up to 16: any struct size from 17 to 32 gives a 32-byte header, so the
// first prefix starts 16-aligned.
constexpr std::size_t BlockHeader = (sizeof(TNodeBlock) + 15) & ~std::size_t(15);
// Block sizes start at 16 KiB and double per new block (16, 32, 64 … 2048 KiB), then stay at 2
// MiB.
constexpr std::size_t FirstBlockSize = 16 * 1024;
// The blocks of a large document have the size and alignment of a huge page, so
// that the system can back them with one: a fault per page of 4 KiB costs a good
// part of the whole load otherwise.
constexpr std::size_t LargestBlockSize = 2 * 1024 * 1024;

// Each thread has its own current scope; nested scopes chain through FPrevious.
thread_local TKx_XmlNodeArenaScope* CurrentArena = nullptr;

// Only a block of exactly the largest size gets huge-page alignment; an oversized block for a
// single big node uses plain allocation.
TNodeBlock* AllocateBlock(std::size_t ASize) {
  if (ASize != LargestBlockSize) return new (::operator new(ASize)) TNodeBlock();
  // Aligned new must be paired with aligned delete, which is why the Large flag is set for
  // FreeBlock to read.
  void* Memory = ::operator new(ASize, std::align_val_t(LargestBlockSize));
#ifdef MADV_HUGEPAGE
  madvise(Memory, ASize, MADV_HUGEPAGE); // only a hint; without it, small pages serve
#endif
  auto* Block = new (Memory) TNodeBlock();
  Block->Large = true;
  return Block;
}

void FreeBlock(TNodeBlock* ABlock) noexcept {
  // The flag is read before the destructor runs, since it lives in the memory about to be
  // released.
  const bool Large = ABlock->Large;
  ABlock->~TNodeBlock();
  if (Large) ::operator delete(static_cast<void*>(ABlock), std::align_val_t(LargestBlockSize));
  else ::operator delete(static_cast<void*>(ABlock));
}

// Gives back the memory of one node (its prefix at APrefix).
void ReleaseNodeMemory(char* APrefix) noexcept {
  TNodeBlock* Block;
  // memcpy reads the pointer out of the raw prefix bytes without going through a cast pointer.
  std::memcpy(&Block, APrefix, sizeof Block);
  // A null prefix marks a heap node, and its memory starts at the prefix, where operator new
  // returned it.
  if (!Block) {
    ::operator delete(static_cast<void*>(APrefix));
    return;
  }
  // Before Retire, Live is never above 0, so a previous value of 1 happens only after handover;
  // the thread that reaches zero frees the block.
  if (Block->Live.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeBlock(Block);
}

} // namespace

// Pushes this scope as the thread's current arena and remembers the previous one for restoring.
TKx_XmlNodeArenaScope::TKx_XmlNodeArenaScope() : FPrevious(CurrentArena), FNextBlockSize(FirstBlockSize) {
  CurrentArena = this;
}

TKx_XmlNodeArenaScope::~TKx_XmlNodeArenaScope() {
  // Retiring hands the block's count over: nodes already cut stay valid, and the last one freed
  // releases the block.
  Retire();
  // A scope that ends while another hides it leaves the current one alone.
  if (CurrentArena == this) CurrentArena = FPrevious.Get();
}

void TKx_XmlNodeArenaScope::Retire() noexcept {
  auto* Block = static_cast<TNodeBlock*>(FBlock);
  if (!Block) return;
  // With no room left, the next Allocate opens a fresh block instead of writing into the retired
  // one.
  FBlock = nullptr;
  FNext = FEnd = nullptr;
  const std::int64_t HandedOut = Block->HandedOut;
  // Example: 3 nodes handed out and 1 freed earlier leave Live at -1; adding 3 gives 2, and the
  // block goes when the last two nodes are freed. If all were freed, the sum is 0 and it goes
  // here.
  if (Block->Live.fetch_add(HandedOut, std::memory_order_acq_rel) + HandedOut == 0) FreeBlock(Block);
}

void TKx_XmlNodeArenaScope::NewBlock(std::size_t ANeed) {
  Retire();
  // A node larger than the scheduled size gets a block of exactly header plus need.
  const std::size_t Size = std::max(FNextBlockSize, BlockHeader + ANeed);
  // The schedule still doubles when an oversized block was taken.
  FNextBlockSize = std::min(FNextBlockSize * 2, LargestBlockSize);
  TNodeBlock* Block = AllocateBlock(Size);
  char* Memory = reinterpret_cast<char*>(Block);
  FBlock = Block;
  FNext = Memory + BlockHeader;
  FEnd = Memory + Size;
}

void* TKx_XmlNodeArenaScope::Allocate(std::size_t ASize) {
  // The prefix plus the size, rounded up to 8: a 52-byte node takes (8+52+7) & ~7 = 64 bytes.
  const std::size_t Need = (NodePrefix + ASize + NodePrefix - 1) & ~(NodePrefix - 1);
  // When the room is too small, the current block is retired and a new one opened; its unused tail
  // is simply left.
  if (static_cast<std::size_t>(FEnd - FNext) < Need) NewBlock(Need);
  char* Prefix = FNext;
  FNext += Need;
  // Counts nodes, not bytes, for Retire's handover.
  ++static_cast<TNodeBlock*>(FBlock)->HandedOut;
  std::memcpy(Prefix, &FBlock, sizeof FBlock);
  return Prefix + NodePrefix;
}

// Heap nodes get the same 8-byte prefix, holding null, so release can tell them apart.
void* KxAllocateNodeMemory(std::size_t ASize) {
  if (CurrentArena) return CurrentArena->Allocate(ASize);
  char* Prefix = static_cast<char*>(::operator new(NodePrefix + ASize));
  const TNodeBlock* None = nullptr;
  std::memcpy(Prefix, &None, sizeof None);
  return Prefix + NodePrefix;
}

void KxReleaseNodeMemory(void* APointer) noexcept {
  if (APointer) ReleaseNodeMemory(static_cast<char*>(APointer) - NodePrefix);
}

void* TKx_XmlNode::operator new(std::size_t ASize) {
  // Nodes start 8 bytes past an 8-aligned prefix, so no node type may need stronger alignment.
  static_assert(alignof(TKx_XmlElement) <= NodePrefix && alignof(TKx_XmlNamespace) <= NodePrefix);
  return KxAllocateNodeMemory(ASize);
}

// A destroying delete runs the destructor itself, so it can find the allocation's start while the
// object still exists.
void TKx_XmlNode::operator delete(TKx_XmlNode* ANode, std::destroying_delete_t) {
  // The most derived object starts the allocation.
  void* Whole = dynamic_cast<void*>(ANode);
  // Destruction comes before release, so members are torn down while their memory is still valid.
  ANode->~TKx_XmlNode();
  KxReleaseNodeMemory(Whole);
}

void TKx_XmlNode::operator delete(void* APointer) noexcept { KxReleaseNodeMemory(APointer); }

// ---------------------------------------------------------------- TKx_XmlNode

TKx_XmlNode::TKx_XmlNode(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                         std::string_view AName, TKx_XmlNodeKind AKind)
    : FDocument(ADocument), FParent(AParent), FKind(AKind), FNamespace(ANamespace), FName(AName) {}

TKx_XmlNode::~TKx_XmlNode() { ForgetWeakReferences(); }

// Cuts the node from its parent and, recursively, from its document, so its values then type with
// '.'.
void TKx_XmlNode::LeaveTree() noexcept {
  FParent = nullptr;
  ForgetDocument();
}

void TKx_XmlNode::ForgetDocument() noexcept {
  FDocument = nullptr;
  // Only elements have children and attributes to walk; an attribute stops after clearing its own
  // link.
  auto* Element = dynamic_cast<TKx_XmlElement*>(this);
  if (!Element) return;
  if (const TKx_XmlNodes* Nodes = Element->Nodes())
    for (TKx_XmlElement* Child : *Nodes) Child->ForgetDocument();
  if (const TKx_XmlAttributes* Attributes = Element->Attributes())
    for (TKx_XmlAttribute* Attribute : *Attributes) Attribute->ForgetDocument();
}

// A detached node uses '.', whatever its former document's settings were.
char TKx_XmlNode::DecimalSeparator() const noexcept {
  return FDocument ? FDocument->Format().DecimalSeparator : '.';
}

// Typed afresh on every read; SetValue stores the text form, so a double 0.5 under ',' is kept as
// "0,5".
TKx_XmlValue TKx_XmlNode::Value() const { return KxStringToValue(FValue, DecimalSeparator()); }

void TKx_XmlNode::SetValue(const TKx_XmlValue& AValue) { FValue = KxValueToString(AValue, DecimalSeparator()); }

std::string TKx_XmlNode::getQualifiedName() const {
  // For namespace "x" and name "id" the result is "x:id", built with a single allocation.
  if (FNamespace.empty()) return FName;
  std::string Result;
  Result.reserve(FNamespace.size() + 1 + FName.size());
  Result.append(FNamespace).append(1, ':').append(FName);
  return Result;
}

// A plain node has no declarations of its own and asks its ancestors; past the top, the answer is
// false.
bool TKx_XmlNode::defined(std::string_view ANamespace) const {
  return FParent && FParent->defined(ANamespace);
}

// ---------------------------------------------------------------- tables

namespace {

// Whether ANode's qualified name is AKey, without building the name.
bool HasQualifiedName(const TKx_XmlNode& ANode, std::string_view AKey) noexcept {
  const std::string& Namespace = ANode.Namespace();
  const std::string& Name = ANode.Name();
  // Namespace "x" with name "id" matches only the key "x:id"; without a namespace the key must
  // equal the name.
  if (Namespace.empty()) return Name == AKey;
  return AKey.size() == Namespace.size() + 1 + Name.size() && AKey.substr(0, Namespace.size()) == Namespace &&
         AKey[Namespace.size()] == ':' && AKey.substr(Namespace.size() + 1) == Name;
}

} // namespace

TKx_XmlAttribute* TKx_XmlAttributes::Find(std::string_view AKey) const noexcept {
  // A declaration "xmlns:p" is filed as "p" too: an attribute of that name comes first.
  TKx_XmlAttribute* Declaration = nullptr;
  for (const auto& Item : FItems)
    if (HasQualifiedName(*Item, AKey)) {
      // A plain attribute is returned at once; a declaration is returned only if no plain
      // attribute of that name is found.
      if (Item->Kind() != TKx_XmlNodeKind::kxNamespace) return Item.get();
      if (!Declaration) Declaration = Item.get();
    }
  return Declaration;
}

TKx_XmlNamespace* TKx_XmlNamespaces::Find(std::string_view AKey) const noexcept {
  for (const auto& Entry : FItems)
    if (TKx_XmlNamespace* Item = Entry.Get(); Item && HasQualifiedName(*Item, AKey)) return Item;
  return nullptr;
}

// ---------------------------------------------------------------- TKx_XmlElement

TKx_XmlElement::TKx_XmlElement(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                               std::string_view AName)
    : TKx_XmlNode(ADocument, AParent, ANamespace, AName, TKx_XmlNodeKind::kxDefault) {}

// Create attaches the element and returns a pointer that the parent owns; CreateDetached gives
// ownership to the caller.
TKx_XmlElement* TKx_XmlElement::Create(TKx_XmlDocument* ADocument, TKx_XmlElement& AParent,
                                       std::string_view ANamespace, std::string_view AName) {
  return AParent.add(std::unique_ptr<TKx_XmlElement>(new TKx_XmlElement(ADocument, &AParent, ANamespace, AName)));
}

std::unique_ptr<TKx_XmlElement> TKx_XmlElement::CreateDetached(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent,
                                                               std::string_view ANamespace, std::string_view AName) {
  return std::unique_ptr<TKx_XmlElement>(new TKx_XmlElement(ADocument, AParent, ANamespace, AName));
}

TKx_XmlElement::~TKx_XmlElement() {
  // The element's end begins before its children go: a running call that still
  // reads the element names it, not one of its children.
  ForgetWeakReferences();
  // Children first, then the namespace index (it points into the attribute table),
  // then the attributes that own the declarations.
  FNodes.reset();
  FNamespaces.reset();
  FAttributes.reset();
}

TKx_XmlElement* TKx_XmlElement::add(std::unique_ptr<TKx_XmlElement> ANode) {
  // The children table is created on the first add, with room for four.
  if (!FNodes) {
    FNodes.emplace();
    FNodes->FItems.reserve(4);
  }
  FNodes->FItems.push_back(std::move(ANode));
  // The pointer stays valid when the vector grows, since the table holds unique_ptrs and not the
  // elements.
  return FNodes->FItems.back().get();
}

// Takes ownership out of the table without touching the node's parent or document links; extract
// and remove build on it.
std::unique_ptr<TKx_XmlElement> TKx_XmlElement::Take(const TKx_XmlElement* ANode) {
  if (!FNodes || !ANode) return nullptr;
  auto& Items = FNodes->FItems;
  auto It = std::find_if(Items.begin(), Items.end(), [ANode](const auto& P) { return P.get() == ANode; });
  if (It == Items.end()) return nullptr;
  std::unique_ptr<TKx_XmlElement> Result = std::move(*It);
  Items.erase(It);
  return Result;
}

std::unique_ptr<TKx_XmlElement> TKx_XmlElement::extract(const TKx_XmlElement* ANode) {
  std::unique_ptr<TKx_XmlElement> Result = Take(ANode);
  // The taken subtree forgets its parent and its document.
  if (Result) Result->LeaveTree();
  return Result;
}

namespace {
/// Refuses, before anything changes, to free ANode while a running call pins it or a
/// node it holds (the create-node event pins the node its load fills).
void RefuseWhileHeldPinned(const TKx_XmlElement* ANode, const char* AMessage) {
  // With no running call, nothing can be pinned, so the walk is skipped.
  if (RunningCallOuts() == 0) return;
  // Walks the subtree with an explicit stack rather than recursion.
  std::vector<const TKx_XmlElement*> Open{ANode};
  while (!Open.empty()) {
    const TKx_XmlElement* Node = Open.back();
    Open.pop_back();
    // A pinned node throws here, before the caller has changed anything.
    RefuseWhilePinned(Node, AMessage);
    if (const TKx_XmlNodes* Children = Node->Nodes())
      for (const TKx_XmlElement* Child : *Children) Open.push_back(Child);
  }
}
} // namespace

void TKx_XmlElement::remove(const TKx_XmlElement* ANode) {
  // The check runs only for an actual child; for anything else, Take returns null and reset does
  // nothing.
  if (FNodes && ANode && std::find(FNodes->begin(), FNodes->end(), ANode) != FNodes->end())
    RefuseWhileHeldPinned(ANode, "failed to remove the XML element - a running call still uses it or a node it holds");
  Take(ANode).reset();
}

void TKx_XmlElement::clear() {
  // Every child subtree is checked before the table goes, so a refusal leaves all children in
  // place.
  if (FNodes)
    for (const TKx_XmlElement* Child : *FNodes)
      RefuseWhileHeldPinned(Child, "failed to clear the XML element - a running call still uses a node it holds");
  FNodes.reset();
}

// Matches the unqualified name only and returns the first child in order; the namespace is not
// compared.
TKx_XmlElement* TKx_XmlElement::find(std::string_view ATagname) const noexcept {
  if (FNodes)
    for (TKx_XmlElement* Node : *FNodes)
      if (Node->Name() == ATagname) return Node;
  return nullptr;
}

TKx_XmlElement* TKx_XmlElement::searchUpwardsForNode(std::string_view ATagName) const noexcept {
  // Starts at the parent, not at this element, and gives up at the first ancestor that is not an
  // element.
  for (TKx_XmlNode* Node = Parent(); Node; Node = Node->Parent()) {
    auto* Element = dynamic_cast<TKx_XmlElement*>(Node);
    if (!Element) return nullptr;
    if (Element->Name() == ATagName) return Element;
  }
  return nullptr;
}

TKx_XmlAttribute* TKx_XmlElement::FileAttribute(std::unique_ptr<TKx_XmlAttribute> AAttr) {
  if (!FAttributes) {
    FAttributes.emplace();
    FAttributes->FItems.reserve(4);
  }
  auto& Items = FAttributes->FItems;
  // An attribute and a namespace declaration of the same name ("p" and "xmlns:p")
  // are two things; each replaces only its own kind.
  const bool IsDeclaration = AAttr->Kind() == TKx_XmlNodeKind::kxNamespace;
  for (std::size_t I = 0; I < Items.size(); ++I) {
    if (Items[I]->equals(AAttr->Namespace(), AAttr->Name()) &&
        (Items[I]->Kind() == TKx_XmlNodeKind::kxNamespace) == IsDeclaration) {
      // The replaced node goes: nothing else owns it.
      UnindexNamespace(Items[I].get());
      // The new attribute takes the old slot, so the attribute order is kept.
      Items[I] = std::move(AAttr);
      return Items[I].get();
    }
  }
  Items.push_back(std::move(AAttr));
  return Items.back().get();
}

// The declaration pointer is taken before the move and indexed after filing; FileAttribute has
// already unindexed a replaced declaration.
TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::unique_ptr<TKx_XmlAttribute> AAttr) {
  if (!AAttr) return nullptr;
  auto* Namespace = dynamic_cast<TKx_XmlNamespace*>(AAttr.get());
  TKx_XmlAttribute* Filed = FileAttribute(std::move(AAttr));
  if (Namespace) IndexNamespace(Namespace);
  return Filed;
}

TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::string_view AAttr, const TKx_XmlValue& AValue) {
  // Find may return a declaration, whose value is then set. Otherwise a plain attribute is created
  // with no namespace, so "p:x" makes an attribute named "p:x".
  TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(AAttr) : nullptr;
  if (!Attr) Attr = TKx_XmlAttribute::Create(Document(), *this, "", AAttr);
  Attr->SetValue(AValue);
  return Attr;
}

TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::string_view AAttr, std::string_view AValue) {
  return addAttribute(AAttr, TKx_XmlValue(std::string(AValue)));
}
TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::string_view AAttr, std::int32_t AValue) {
  return addAttribute(AAttr, TKx_XmlValue(AValue));
}
TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::string_view AAttr, bool AValue) {
  return addAttribute(AAttr, TKx_XmlValue(AValue));
}
TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::string_view AAttr, double AValue) {
  return addAttribute(AAttr, TKx_XmlValue(AValue));
}
TKx_XmlAttribute* TKx_XmlElement::addAttribute(std::string_view AAttr, float AValue) {
  // A float is widened to double before it is typed.
  return addAttribute(AAttr, TKx_XmlValue(static_cast<double>(AValue)));
}

bool TKx_XmlElement::getAttribute(std::string_view AAttr, TKx_XmlValue& AValue) const {
  const TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(AAttr) : nullptr;
  // On a miss, the output is reset to empty and false is returned; a found attribute is typed from
  // its raw text.
  if (!Attr) {
    AValue = {};
    return false;
  }
  AValue = Attr->Value();
  return true;
}

bool TKx_XmlElement::getAttribute(std::string_view AAttr, std::string& AValue) const {
  TKx_XmlValue Value;
  AValue.clear();
  if (!getAttribute(AAttr, Value)) return false;
  // A value of another type raises EInvalidCast: an attribute "42" read as a string fails, because
  // it types as an integer.
  if (auto* Text = std::get_if<std::string>(&Value)) AValue = std::move(*Text);
  else if (!std::holds_alternative<std::monostate>(Value)) InvalidCast();
  return true;
}

bool TKx_XmlElement::getAttribute(std::string_view AAttr, std::int32_t& AValue) const {
  TKx_XmlValue Value;
  AValue = 0;
  if (!getAttribute(AAttr, Value)) return false;
  // Empty text types as the empty variant, which leaves 0 and still returns true.
  if (auto* Int = std::get_if<std::int32_t>(&Value)) AValue = *Int;
  else if (!std::holds_alternative<std::monostate>(Value)) InvalidCast();
  return true;
}

bool TKx_XmlElement::getAttribute(std::string_view AAttr, bool& AValue) const {
  TKx_XmlValue Value;
  AValue = false;
  if (!getAttribute(AAttr, Value)) return false;
  if (auto* Bool = std::get_if<bool>(&Value)) AValue = *Bool;
  else if (!std::holds_alternative<std::monostate>(Value)) InvalidCast();
  return true;
}

bool TKx_XmlElement::getAttribute(std::string_view AAttr, float& AValue) const {
  TKx_XmlValue Value;
  AValue = 0;
  if (!getAttribute(AAttr, Value)) return false;
  // Integers and doubles convert; a boolean or text value raises.
  if (auto* Int = std::get_if<std::int32_t>(&Value)) AValue = static_cast<float>(*Int);
  else if (auto* Int64 = std::get_if<std::int64_t>(&Value)) AValue = static_cast<float>(*Int64);
  else if (auto* Float = std::get_if<double>(&Value)) AValue = static_cast<float>(*Float);
  else if (!std::holds_alternative<std::monostate>(Value)) InvalidCast();
  return true;
}

bool TKx_XmlElement::getAttribute(std::string_view AAttr, double& AValue) const {
  TKx_XmlValue Value;
  if (!getAttribute(AAttr, Value)) {
    AValue = 0;
    return false;
  }
  // Booleans and empty text reach the final branch and return false.
  if (auto* Int = std::get_if<std::int32_t>(&Value)) AValue = *Int;
  else if (auto* Int64 = std::get_if<std::int64_t>(&Value)) AValue = static_cast<double>(*Int64);
  else if (auto* Float = std::get_if<double>(&Value)) AValue = *Float;
  else if (auto* Text = std::get_if<std::string>(&Value)) {
    const char Separator = DecimalSeparator();
    if (TryParseFloat(*Text, Separator, AValue)) return true;
    std::string Dotted = *Text;
    std::replace(Dotted.begin(), Dotted.end(), ',', '.');
    return TryParseFloat(Dotted, Separator, AValue);
  } else
    return false;
  return true;
}

std::string TKx_XmlElement::getAttribute(std::string_view AIndex) const {
  const TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(AIndex) : nullptr;
  // The value comes back in its typed text form, so a stored "TRUE" reads as "True".
  return Attr ? KxValueToString(Attr->Value(), DecimalSeparator()) : std::string();
}

void TKx_XmlElement::SplitAndCreate(std::string_view AIndex, std::string AText) {
  std::string_view Prefix;
  std::string_view Name = AIndex;
  // Splits at the first colon and drops anything after a second one: "a:b:c" creates prefix "a"
  // and name "b".
  if (const auto Colon = AIndex.find(':'); Colon != std::string_view::npos) {
    Prefix = AIndex.substr(0, Colon);
    Name = AIndex.substr(Colon + 1);
    Name = Name.substr(0, Name.find(':'));
  }
  TKx_XmlAttribute::Create(Document(), *this, Prefix, Name)->setRawValue(std::move(AText));
}

void TKx_XmlElement::setAttribute(std::string_view AIndex, std::string_view AValue) {
  // The value passes through a typing round trip before it is stored, so "true" is stored as
  // "True".
  std::string Typed = KxValueToString(KxStringToValue(AValue, DecimalSeparator()), DecimalSeparator());
  if (TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(AIndex) : nullptr)
    Attr->setRawValue(std::move(Typed));
  else
    SplitAndCreate(AIndex, std::move(Typed));
}

std::string TKx_XmlElement::getAttributeRaw(std::string_view AIndex) const {
  const TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(AIndex) : nullptr;
  return Attr ? Attr->getRawValue() : std::string();
}

// Stored exactly as given, with no typing round trip.
void TKx_XmlElement::setAttributeRaw(std::string_view AIndex, std::string_view AValue) {
  if (TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(AIndex) : nullptr)
    Attr->setRawValue(std::string(AValue));
  else
    SplitAndCreate(AIndex, std::string(AValue));
}

std::unique_ptr<TKx_XmlAttribute> TKx_XmlElement::removeAttribute(const TKx_XmlAttribute* AAttr) {
  if (!FAttributes || !AAttr) return nullptr;
  auto& Items = FAttributes->FItems;
  for (std::size_t I = 0; I < Items.size(); ++I) {
    if (Items[I].get() == AAttr) {
      // Unindexed first, so no namespace entry is left pointing at an attribute the caller may
      // free.
      UnindexNamespace(AAttr);
      std::unique_ptr<TKx_XmlAttribute> Result = std::move(Items[I]);
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(I));
      Result->LeaveTree();
      return Result;
    }
  }
  return nullptr;
}

void TKx_XmlElement::clearAttributes() {
  // The index goes before the attributes because it points into the attribute table.
  FNamespaces.reset();
  FAttributes.reset();
}

void TKx_XmlElement::IndexNamespace(TKx_XmlNamespace* ANamespace) {
  if (!FNamespaces) FNamespaces.emplace();
  auto& Items = FNamespaces->FItems;
  // A declaration with the same qualified name is replaced in place; a new one is appended.
  for (auto& Item : Items)
    if (Item && Item->equals(ANamespace->Namespace(), ANamespace->Name())) {
      Item = ANamespace;
      return;
    }
  Items.push_back(ANamespace);
}

void TKx_XmlElement::UnindexNamespace(const TKx_XmlAttribute* AAttr) noexcept {
  if (!FNamespaces) return;
  auto& Items = FNamespaces->FItems;
  for (std::size_t I = 0; I < Items.size(); ++I)
    if (Items[I].Get() == AAttr) {
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(I));
      return;
    }
}

TKx_XmlNamespace* TKx_XmlElement::addNamespace(std::unique_ptr<TKx_XmlNamespace> ANamespace) {
  return static_cast<TKx_XmlNamespace*>(addAttribute(std::move(ANamespace)));
}

// Only drops the index entry; the declaration stays among the attributes, which still own it.
void TKx_XmlElement::removeNamespace(const TKx_XmlNamespace* ANamespace) { UnindexNamespace(ANamespace); }

void TKx_XmlElement::clearNamespaces() {
  if (!FNamespaces) return;
  // The pointers are copied out and the index dropped first, so removeAttribute finds nothing to
  // unindex while it frees each declaration.
  std::vector<TKx_XmlNamespace*> Items;
  for (const auto& Entry : FNamespaces->FItems) Items.push_back(Entry.Get());
  FNamespaces.reset();
  for (TKx_XmlNamespace* Item : Items) removeAttribute(Item).reset();
}

TKx_XmlNamespace* TKx_XmlElement::getNamespace(std::string_view AIndex) const noexcept {
  return FNamespaces ? FNamespaces->Find(AIndex) : nullptr;
}

bool TKx_XmlElement::defined(std::string_view ANamespace) const {
  // Looks in this element's declarations, then up through its ancestors.
  return getNamespace(ANamespace) != nullptr || TKx_XmlNode::defined(ANamespace);
}

// ---------------------------------------------------------------- attributes

TKx_XmlAttribute::TKx_XmlAttribute(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                                   std::string_view AName)
    : TKx_XmlNode(ADocument, AParent, ANamespace, AName, TKx_XmlNodeKind::kxAttribute) {}

TKx_XmlAttribute* TKx_XmlAttribute::Create(TKx_XmlDocument* ADocument, TKx_XmlElement& AParent,
                                           std::string_view ANamespace, std::string_view AName) {
  return AParent.FileAttribute(CreateDetached(ADocument, &AParent, ANamespace, AName));
}

std::unique_ptr<TKx_XmlAttribute> TKx_XmlAttribute::CreateDetached(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent,
                                                                   std::string_view ANamespace,
                                                                   std::string_view AName) {
  return std::unique_ptr<TKx_XmlAttribute>(new TKx_XmlAttribute(ADocument, AParent, ANamespace, AName));
}

// An attribute defers to the chain of its parent.
bool TKx_XmlAttribute::defined(std::string_view ANamespace) const { return TKx_XmlNode::defined(ANamespace); }

TKx_XmlNamespace::TKx_XmlNamespace(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                                   std::string_view AName)
    : TKx_XmlAttribute(ADocument, AParent, ANamespace, AName) {
  // Same layout as an attribute; only the kind marks it as a declaration for Find and
  // FileAttribute.
  SetKind(TKx_XmlNodeKind::kxNamespace);
}

TKx_XmlNamespace* TKx_XmlNamespace::Create(TKx_XmlDocument* ADocument, TKx_XmlElement& AParent,
                                           std::string_view ANamespace, std::string_view AName) {
  return AParent.addNamespace(CreateDetached(ADocument, &AParent, ANamespace, AName));
}

std::unique_ptr<TKx_XmlNamespace> TKx_XmlNamespace::CreateDetached(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent,
                                                                   std::string_view ANamespace,
                                                                   std::string_view AName) {
  return std::unique_ptr<TKx_XmlNamespace>(new TKx_XmlNamespace(ADocument, AParent, ANamespace, AName));
}

// A declaration answers only for its own name and never asks its parent.
bool TKx_XmlNamespace::defined(std::string_view ANamespace) const { return Name() == ANamespace; }

// ---------------------------------------------------------------- writing

namespace {

// "prefix:name" or the name alone, without building the text first.
void WriteQualifiedName(TKx_StreamWriter& AStream, const TKx_XmlNode& ANode) {
  if (!ANode.Namespace().empty()) {
    AStream.write(ANode.Namespace());
    AStream.write(":");
  }
  AStream.write(ANode.Name());
}

} // namespace

void TKx_XmlAttribute::toStream(TKx_StreamWriter& AStream) const {
  AStream.write(" ");
  WriteQualifiedName(AStream, *this);
  AStream.write("=\"");
  // The raw text goes to writeAttributeValue, not the typed form.
  AStream.writeAttributeValue(getRawValue());
  AStream.write("\"");
}

void TKx_XmlNamespace::toStream(TKx_StreamWriter& AStream) const {
  // Written back as the declaration it was read from, so that the prefix stays declared.
  AStream.write(Name().empty() ? " xmlns" : " xmlns:");
  WriteQualifiedName(AStream, *this);
  AStream.write("=\"");
  AStream.writeAttributeValue(getRawValue());
  AStream.write("\"");
}

void TKx_XmlElement::WriteAttributes(TKx_StreamWriter& AStream) const {
  // The <?…?> declaration always writes version, encoding and standalone in that order, with
  // defaults for missing ones; its other plain attributes are not written.
  if (Kind() == TKx_XmlNodeKind::kxDocument) {
    static constexpr std::string_view Names[] = {"version", "encoding", "standalone"};
    static constexpr std::string_view Defaults[] = {"1.0", "UTF-8", "yes"};
    for (int I = 0; I < 3; ++I) {
      if (const TKx_XmlAttribute* Attr = FAttributes ? FAttributes->Find(Names[I]) : nullptr) {
        Attr->toStream(AStream);
      } else {
        AStream.write(" ");
        AStream.write(Names[I]);
        AStream.write("=\"");
        AStream.write(Defaults[I]);
        AStream.write("\"");
      }
    }
    // Namespaces declared on the declaration stay declared for the whole document.
    if (FNamespaces)
      for (int I = 0; I < FNamespaces->Count(); ++I) FNamespaces->Items(I)->toStream(AStream);
    return;
  }
  if (FAttributes)
    for (const TKx_XmlAttribute* Attr : *FAttributes) Attr->toStream(AStream);
}

void TKx_XmlElement::toStream(TKx_StreamWriter& AStream) const {
  // Writes the opening token by kind, then the name and attributes (not for CDATA or comments),
  // then the content and the close; the other kinds raise EKx_XmlStoringError.
  const bool Beautify = AStream.beautified();
  switch (Kind()) {
  case TKx_XmlNodeKind::kxDefault: AStream.write("<", Beautify); break;
  case TKx_XmlNodeKind::kxDocument:
  case TKx_XmlNodeKind::kxStylesheet: AStream.write("<?", Beautify); break;
  case TKx_XmlNodeKind::kxData: AStream.openCData(getRawValue(), Beautify); break;
  case TKx_XmlNodeKind::kxComment: AStream.write("<!--", Beautify); break;
  case TKx_XmlNodeKind::kxDocType:
  case TKx_XmlNodeKind::kxAttribute:
  case TKx_XmlNodeKind::kxNamespace:
  default: throw EKx_XmlStoringError(Document(), &AStream, "invalid node kind");
  }
  // A CDATA section or comment has no name in the syntax; its name (the parser's
  // "CDATA"/"COMMENT") would become part of the content.
  if (Kind() != TKx_XmlNodeKind::kxData && Kind() != TKx_XmlNodeKind::kxComment) {
    WriteQualifiedName(AStream, *this);
    WriteAttributes(AStream);
  }
  switch (Kind()) {
  case TKx_XmlNodeKind::kxDefault:
    // An element with no children and no text closes itself, as in <br />; an emptied children
    // table counts as none.
    if ((FNodes && FNodes->Count() > 0) || !getRawValue().empty()) {
      AStream.write(">");
      // The element's own text is written right after '>', before any child.
      AStream.writeText(getRawValue());
      if (FNodes) {
        if (Beautify) AStream.crlf();
        AStream.indent();
        for (const TKx_XmlElement* Child : *FNodes) Child->toStream(AStream);
        AStream.outdent();
      }
      // The closing tag gets beautify treatment only when children exist, so an element with text
      // only closes on the same line.
      AStream.write("</", FNodes && Beautify);
      WriteQualifiedName(AStream, *this);
      AStream.write(">");
    } else {
      AStream.write(" />");
    }
    break;
  case TKx_XmlNodeKind::kxDocument:
  case TKx_XmlNodeKind::kxStylesheet:
    AStream.write("?>");
    if (Beautify) AStream.crlf();
    if (FNodes)
      for (const TKx_XmlElement* Child : *FNodes) Child->toStream(AStream);
    // Returns before the trailing crlf: the line is already ended, and the children are written as
    // siblings after the declaration.
    return;
  case TKx_XmlNodeKind::kxData:
    // The writer receives the raw text at open, body and close.
    AStream.writeCData(getRawValue());
    AStream.closeCData(getRawValue());
    break;
  case TKx_XmlNodeKind::kxComment:
    // The comment text is written as it is, between <!-- and -->.
    AStream.write(getRawValue());
    AStream.write("-->");
    break;
  default: break;
  }
  if (Beautify) AStream.crlf();
}

} // namespace Vorlane
