#pragma once
// The XML document object model: elements with ordered children, attributes and
// namespace declarations, every value held as text with a typed view.
//
// Ownership: an element owns its children and its attribute nodes. A namespace
// declaration is an attribute node as well; the namespace table only indexes it.
// Text is UTF-8; all name comparisons are exact.

#include "Vorlane.Platform.GuardedPtr.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Vorlane {

class TKx_XmlDocument;
class TKx_StreamWriter;
class TKx_XmlElement;
class TKx_XmlAttribute;
class TKx_XmlNamespace;

enum class TKx_XmlNodeKind : std::uint8_t {
  kxDefault,    // an ordinary element
  kxDocument,   // the XML declaration; the root of a document
  kxDocType,    // a document type declaration
  kxStylesheet, // an "xml-stylesheet" instruction in place of the declaration
  kxData,       // a CDATA section
  kxComment,    // a comment
  kxAttribute,  // an attribute
  kxNamespace   // a namespace declaration ("xmlns:" prefix)
};

/// The typed view of a text: empty, Boolean, integer, floating-point or text.
using TKx_XmlValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string>;

/// The typing rule: empty text is empty; a text starting with a sign, "." or a digit
/// becomes an integer (without ".") or a floating-point number (with ".") when it
/// parses as one; a text starting with T/t/F/f becomes a Boolean when it reads
/// "true"/"false" in any case; everything else stays text. Never locale-dependent.
TKx_XmlValue KxStringToValue(std::string_view AData, char ADecimalSeparator = '.');

/// Text form of a value: integers in decimal, floating-point numbers in the general
/// format with at most 15 significant digits (en-US), Booleans "True"/"False".
std::string KxValueToString(const TKx_XmlValue& AValue, char ADecimalSeparator = '.');

/// While one lives, the nodes this thread creates are cut from large blocks instead
/// of being allocated one by one; a block goes back when the last node in it is
/// destroyed. Ownership is unchanged: every node is still deleted by its owner.
/// The parser holds one for a whole load. Guardable: a scope that ends out of
/// order leaves the one it hid to the heap, never to freed memory.
class TKx_XmlNodeArenaScope : public TGuardable {
public:
  TKx_XmlNodeArenaScope();
  ~TKx_XmlNodeArenaScope();
  TKx_XmlNodeArenaScope(const TKx_XmlNodeArenaScope&) = delete;
  TKx_XmlNodeArenaScope& operator=(const TKx_XmlNodeArenaScope&) = delete;

private:
  friend void* KxAllocateNodeMemory(std::size_t ASize);
  void* Allocate(std::size_t ASize);
  void NewBlock(std::size_t ANeed);
  void Retire() noexcept;

  /// The scope this one hides on the same thread; null once it ended.
  TGuardedPtr<TKx_XmlNodeArenaScope> FPrevious;
  /// The block being cut (owned until retired) and the free room in it.
  void* FBlock = nullptr;
  char* FNext = nullptr;
  char* FEnd = nullptr;
  std::size_t FNextBlockSize;
};

/// Memory for nodes and their tables: from the thread's arena scope when there is
/// one, else from the heap. Either way KxReleaseNodeMemory gives it back.
void* KxAllocateNodeMemory(std::size_t ASize);
void KxReleaseNodeMemory(void* APointer) noexcept;

/// The allocator of the node tables, so that a parsed tree's tables live beside its nodes.
template <class T> struct TKx_XmlTableAllocator {
  using value_type = T;
  TKx_XmlTableAllocator() noexcept = default;
  template <class U> TKx_XmlTableAllocator(const TKx_XmlTableAllocator<U>&) noexcept {}
  T* allocate(std::size_t ACount) { return static_cast<T*>(KxAllocateNodeMemory(ACount * sizeof(T))); }
  void deallocate(T* APointer, std::size_t) noexcept { KxReleaseNodeMemory(APointer); }
  friend bool operator==(TKx_XmlTableAllocator, TKx_XmlTableAllocator) noexcept { return true; }
};
template <class T> using TKx_XmlTable = std::vector<T, TKx_XmlTableAllocator<T>>;

/// Base of every node. Holds the owning document (not owned), the parent (not owned),
/// the kind, the namespace prefix, the local name and the value text. Document and
/// parent are weak: a node built for a document, or under a parent, may be kept by
/// a caller after either went.
class TKx_XmlNode : public TGuardable {
public:
  virtual ~TKx_XmlNode();
  /// Nodes come from the thread's arena scope when there is one, else from the heap.
  static void* operator new(std::size_t ASize);
  /// Destroys the node and gives its memory back where it came from.
  static void operator delete(TKx_XmlNode* ANode, std::destroying_delete_t);
  /// Frees the memory of a node whose constructor failed.
  static void operator delete(void* APointer) noexcept;
  TKx_XmlNode(const TKx_XmlNode&) = delete;
  TKx_XmlNode& operator=(const TKx_XmlNode&) = delete;

  TKx_XmlDocument* Document() const noexcept { return FDocument.Get(); }
  TKx_XmlNode* Parent() const noexcept { return FParent.Get(); }
  void SetParent(TKx_XmlNode* AParent) { FParent = AParent; }
  /// The node was handed out of its tree to a caller (extract, removeAttribute, a
  /// document's previous root): it forgets its parent, and it and every node below
  /// it forget the document, either of which may be freed before them.
  void LeaveTree() noexcept;
  TKx_XmlNodeKind Kind() const noexcept { return FKind; }
  void SetKind(TKx_XmlNodeKind AKind) noexcept { FKind = AKind; }
  const std::string& Namespace() const noexcept { return FNamespace; }
  void SetNamespace(std::string ANamespace) { FNamespace = std::move(ANamespace); }
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string AName) { FName = std::move(AName); }
  bool Closed() const noexcept { return FClosed; }
  void SetClosed(bool AClosed) noexcept { FClosed = AClosed; }

  /// The value typed by the document's typing rule.
  TKx_XmlValue Value() const;
  /// Stores the text form of AValue.
  void SetValue(const TKx_XmlValue& AValue);

  /// The value text exactly as stored (names, paths, sources: read these raw).
  const std::string& getRawValue() const noexcept { return FValue; }
  void setRawValue(std::string AValue) { FValue = std::move(AValue); }
  /// Appends to the value text (the parser joins text runs this way).
  void appendRawValue(std::string_view AValue) { FValue.append(AValue); }

  /// "prefix:name", or the name alone when there is no prefix.
  std::string getQualifiedName() const;
  bool equals(std::string_view ANamespace, std::string_view AName) const noexcept {
    return FNamespace == ANamespace && FName == AName;
  }
  /// Whether the prefix ANamespace is declared for this node.
  virtual bool defined(std::string_view ANamespace) const;
  /// Appends the node's text to the writer.
  virtual void toStream(TKx_StreamWriter& AStream) const = 0;

protected:
  TKx_XmlNode(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
              std::string_view AName, TKx_XmlNodeKind AKind);
  char DecimalSeparator() const noexcept;

private:
  void ForgetDocument() noexcept;

  /// The document whose tree holds the node (or that the caller built it for);
  /// cleared by LeaveTree when the node is handed out of that tree.
  TGuardedPtr<TKx_XmlDocument> FDocument;
  /// The node that owns this one; cleared by LeaveTree when the node is handed out.
  TGuardedPtr<TKx_XmlNode> FParent;
  TKx_XmlNodeKind FKind;
  bool FClosed = false;
  std::string FNamespace;
  std::string FName;
  std::string FValue;
};

/// Forward iteration over a list of owning pointers, yielding the raw pointers.
template <class T, class TIt> class TKx_PointerIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using pointer = T* const*;
  using reference = T*;
  explicit TKx_PointerIterator(TIt AIt) : FIt(AIt) {}
  T* operator*() const { return &**FIt; }
  TKx_PointerIterator& operator++() { ++FIt; return *this; }
  bool operator==(const TKx_PointerIterator& AOther) const = default;

private:
  TIt FIt;
};

/// The children of an element in document order. Owned by the element.
class TKx_XmlNodes {
public:
  using TItems = TKx_XmlTable<std::unique_ptr<TKx_XmlElement>>;
  using const_iterator = TKx_PointerIterator<TKx_XmlElement, TItems::const_iterator>;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TKx_XmlElement* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
  TKx_XmlElement* operator[](int AIndex) const { return Items(AIndex); }
  TKx_XmlElement* Last() const noexcept { return FItems.empty() ? nullptr : FItems.back().get(); }
  const_iterator begin() const { return const_iterator(FItems.begin()); }
  const_iterator end() const { return const_iterator(FItems.end()); }

private:
  friend class TKx_XmlElement;
  TItems FItems;
};

/// An insertion-ordered table of attribute nodes keyed by qualified name.
/// It owns the nodes; lookups are linear because elements carry few attributes.
class TKx_XmlAttributes {
public:
  using TItems = TKx_XmlTable<std::unique_ptr<TKx_XmlAttribute>>;
  using const_iterator = TKx_PointerIterator<TKx_XmlAttribute, TItems::const_iterator>;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TKx_XmlAttribute* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
  TKx_XmlAttribute* Find(std::string_view AKey) const noexcept;
  const_iterator begin() const { return const_iterator(FItems.begin()); }
  const_iterator end() const { return const_iterator(FItems.end()); }

private:
  friend class TKx_XmlElement;
  TItems FItems;
};

/// The namespace declarations of an element keyed by prefix (non-owning index).
class TKx_XmlNamespaces {
public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TKx_XmlNamespace* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).Get(); }
  TKx_XmlNamespace* Find(std::string_view AKey) const noexcept;

private:
  friend class TKx_XmlElement;
  /// Nodes owned by the element's attribute table; the element takes a node out of
  /// this index before the node leaves that table.
  TKx_XmlTable<TGuardedPtr<TKx_XmlNamespace>> FItems;
};

/// An element; also the declaration, document type, CDATA and comment nodes, which
/// differ only in their kind.
class TKx_XmlElement : public TKx_XmlNode {
public:
  /// Creates an element under AParent, which takes ownership (appended to its children).
  static TKx_XmlElement* Create(TKx_XmlDocument* ADocument, TKx_XmlElement& AParent,
                                std::string_view ANamespace, std::string_view AName);
  /// Creates an element attached to nothing (a document root, or a node to `add` later).
  static std::unique_ptr<TKx_XmlElement> CreateDetached(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent,
                                                        std::string_view ANamespace, std::string_view AName);
  ~TKx_XmlElement() override;

  /// The children, or none before the first `add`.
  const TKx_XmlNodes* Nodes() const noexcept { return FNodes ? &*FNodes : nullptr; }
  /// The attribute table (namespace nodes included), or none before first use.
  const TKx_XmlAttributes* Attributes() const noexcept { return FAttributes ? &*FAttributes : nullptr; }
  /// The namespace declarations, or none before first use.
  const TKx_XmlNamespaces* Namespaces() const noexcept { return FNamespaces ? &*FNamespaces : nullptr; }

  /// Appends ANode to the children (the parent pointer stays as it is) and returns it.
  TKx_XmlElement* add(std::unique_ptr<TKx_XmlElement> ANode);
  /// Destroys ANode when it is a child of this element; does nothing otherwise. Raises
  /// EInvalidOperation, before anything changes, while a running call (the create-node
  /// event of a load) uses ANode or a node it holds.
  void remove(const TKx_XmlElement* ANode);
  /// Takes ANode out of the children without destroying it; none when it is no child.
  std::unique_ptr<TKx_XmlElement> extract(const TKx_XmlElement* ANode);
  /// Destroys every child and drops the child list. Raises EInvalidOperation, before
  /// anything changes, while a running call uses one of the nodes it would free.
  void clear();
  /// The first child with local name ATagname (the prefix is not looked at), or none.
  TKx_XmlElement* find(std::string_view ATagname) const noexcept;
  /// The first child of type T (or derived from it), or none.
  template <class T> T* find() const noexcept {
    if (FNodes)
      for (TKx_XmlElement* Node : *FNodes)
        if (auto* Found = dynamic_cast<T*>(Node)) return Found;
    return nullptr;
  }
  /// The nearest ancestor element of type T; the walk stops at a non-element.
  template <class T> TKx_XmlElement* searchUpwardsForNode() const noexcept {
    for (TKx_XmlNode* Node = Parent(); Node; Node = Node->Parent()) {
      auto* Element = dynamic_cast<TKx_XmlElement*>(Node);
      if (dynamic_cast<T*>(Node)) return Element;
      if (!Element) return nullptr;
    }
    return nullptr;
  }
  /// The nearest ancestor element with local name ATagName.
  TKx_XmlElement* searchUpwardsForNode(std::string_view ATagName) const noexcept;

  /// Files AAttr under its qualified name; an attribute of that name is replaced in
  /// place and destroyed. Returns the filed node.
  TKx_XmlAttribute* addAttribute(std::unique_ptr<TKx_XmlAttribute> AAttr);
  /// Sets the attribute AAttr (created when missing) to the text form of AValue.
  /// Strings are stored unchanged.
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, const TKx_XmlValue& AValue);
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, std::string_view AValue);
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, const char* AValue) {
    return addAttribute(AAttr, std::string_view(AValue));
  }
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, const std::string& AValue) {
    return addAttribute(AAttr, std::string_view(AValue));
  }
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, std::int32_t AValue);
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, bool AValue);
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, double AValue);
  TKx_XmlAttribute* addAttribute(std::string_view AAttr, float AValue);

  /// Typed getters: true when the attribute exists and the value is delivered.
  /// The string, integer, Boolean and single forms raise EInvalidCast when the typed
  /// value is of another type; the double form parses text (also with "," for ".").
  bool getAttribute(std::string_view AAttr, TKx_XmlValue& AValue) const;
  bool getAttribute(std::string_view AAttr, std::string& AValue) const;
  bool getAttribute(std::string_view AAttr, std::int32_t& AValue) const;
  bool getAttribute(std::string_view AAttr, bool& AValue) const;
  bool getAttribute(std::string_view AAttr, double& AValue) const;
  bool getAttribute(std::string_view AAttr, float& AValue) const;

  /// The text form of the attribute's typed value ("007" reads "7"); empty when missing.
  std::string getAttribute(std::string_view AIndex) const;
  /// Stores the typed form of AValue ("007" is stored as "7"); "p:n" gives prefix p.
  void setAttribute(std::string_view AIndex, std::string_view AValue);
  /// The attribute's text exactly as stored; empty when missing.
  std::string getAttributeRaw(std::string_view AIndex) const;
  /// Stores AValue unchanged.
  void setAttributeRaw(std::string_view AIndex, std::string_view AValue);

  /// Takes the attribute out of the table; the caller owns it afterwards.
  std::unique_ptr<TKx_XmlAttribute> removeAttribute(const TKx_XmlAttribute* AAttr);
  /// Destroys every attribute node (namespace declarations included).
  void clearAttributes();
  /// Files a namespace declaration in both tables (the attribute table owns it).
  TKx_XmlNamespace* addNamespace(std::unique_ptr<TKx_XmlNamespace> ANamespace);
  /// Takes the declaration out of the namespace index; it stays an attribute.
  void removeNamespace(const TKx_XmlNamespace* ANamespace);
  /// Destroys every namespace declaration.
  void clearNamespaces();
  TKx_XmlNamespace* getNamespace(std::string_view AIndex) const noexcept;

  bool defined(std::string_view ANamespace) const override;
  void toStream(TKx_StreamWriter& AStream) const override;

protected:
  TKx_XmlElement(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                 std::string_view AName);

private:
  friend class TKx_XmlAttribute;
  friend class TKx_XmlNamespace;
  TKx_XmlAttribute* FileAttribute(std::unique_ptr<TKx_XmlAttribute> AAttr);
  void IndexNamespace(TKx_XmlNamespace* ANamespace);
  void UnindexNamespace(const TKx_XmlAttribute* AAttr) noexcept;
  void SplitAndCreate(std::string_view AIndex, std::string AText);
  void WriteAttributes(TKx_StreamWriter& AStream) const;
  /// Takes ANode out of the children, leaving it as it is.
  std::unique_ptr<TKx_XmlElement> Take(const TKx_XmlElement* ANode);

  // Held in place (no allocation of their own); empty optionals are "no table yet".
  std::optional<TKx_XmlNodes> FNodes;
  std::optional<TKx_XmlAttributes> FAttributes;
  std::optional<TKx_XmlNamespaces> FNamespaces;
};

/// An attribute node: name="value".
class TKx_XmlAttribute : public TKx_XmlNode {
public:
  /// Creates an attribute filed in AParent's attribute table (replacing one of that name).
  static TKx_XmlAttribute* Create(TKx_XmlDocument* ADocument, TKx_XmlElement& AParent,
                                  std::string_view ANamespace, std::string_view AName);
  static std::unique_ptr<TKx_XmlAttribute> CreateDetached(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent,
                                                          std::string_view ANamespace, std::string_view AName);
  bool defined(std::string_view ANamespace) const override;
  void toStream(TKx_StreamWriter& AStream) const override;

protected:
  TKx_XmlAttribute(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                   std::string_view AName);
};

/// A namespace declaration; the parser files "xmlns:p" as a node with the local name p.
class TKx_XmlNamespace : public TKx_XmlAttribute {
public:
  static TKx_XmlNamespace* Create(TKx_XmlDocument* ADocument, TKx_XmlElement& AParent,
                                  std::string_view ANamespace, std::string_view AName);
  static std::unique_ptr<TKx_XmlNamespace> CreateDetached(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent,
                                                          std::string_view ANamespace, std::string_view AName);
  /// True when this declaration is the one of prefix ANamespace.
  bool defined(std::string_view ANamespace) const override;
  void toStream(TKx_StreamWriter& AStream) const override;

protected:
  TKx_XmlNamespace(TKx_XmlDocument* ADocument, TKx_XmlNode* AParent, std::string_view ANamespace,
                   std::string_view AName);
};

} // namespace Vorlane
