#pragma once
// Forward declarations of the platform's classes and opaque enums.

namespace Vorlane {

// Rtti
class TTypeInfo;
class TValue;
class TPropertyInfo;
class TClassInfo;
struct TRecordField;
struct TRecordInfo;
struct TPropertyPath;
enum class TTypeKind;
enum class TFloatType;
enum class TMemberVisibility;

// Classes, FmxObject
class TObject;
class TPersistent;
class TComponent;
class TFmxObject;
enum class TOperation;
enum class TComponentStateFlag;

// Collections, Threads
template <class K, class V, class Traits>
class TOrderedDictionary;
template <class T>
class TStack;
class TThread;

} // namespace Vorlane
