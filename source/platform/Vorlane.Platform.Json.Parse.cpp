// Reading JSON text into the object model. RapidJSON's SAX reader does the scanning
// (numbers arrive as their raw text); the handler below builds the tree without recursion.

#include "Vorlane.Platform.Json.h"

#include "Vorlane.Platform.Encoding.h"

#include <fmt/format.h>

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <cstring>

namespace Vorlane {

// Builds the tree from SAX events. An open container is held on the stack, with the key
// it goes under, until it closes and joins its parent: nothing points into the tree
// while it grows, and an error simply drops the stack and the root.
class TJSONBuilder {
public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  std::unique_ptr<TJSONValue> FRoot;
  bool FTooDeep = false;

  bool Null() { return Put(std::make_unique<TJSONNull>()); }
  bool Bool(bool AValue) { return Put(std::make_unique<TJSONBool>(AValue)); }
  // With numbers parsed as strings only RawNumber arrives; the typed events never do.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const Ch* AText, SizeType ALength, bool) {
    return Put(std::unique_ptr<TJSONValue>(
        new TJSONNumber(TJSONNumber::TTrustedText{}, std::string(AText, ALength))));
  }
  bool String(const Ch* AText, SizeType ALength, bool) {
    return Put(std::make_unique<TJSONString>(std::string(AText, ALength)));
  }
  bool Key(const Ch* AText, SizeType ALength, bool) {
    FKey.assign(AText, ALength);
    return true;
  }
  bool StartObject() { return Open(std::make_unique<TJSONObject>()); }
  bool EndObject(SizeType) { return Close(); }
  bool StartArray() { return Open(std::make_unique<TJSONArray>()); }
  bool EndArray(SizeType) { return Close(); }

private:
  struct TOpen {
    std::string Key; // under which it joins an object
    std::unique_ptr<TJSONValue> Container;
  };

  bool Put(std::unique_ptr<TJSONValue> AValue) { return Join(std::move(FKey), std::move(AValue)); }

  bool Join(std::string AKey, std::unique_ptr<TJSONValue> AValue) {
    if (FStack.empty()) {
      FRoot = std::move(AValue);
      return true;
    }
    TJSONValue& Top = *FStack.back().Container;
    if (Top.Kind() == TJSONKind::Object)
      static_cast<TJSONObject&>(Top).AddPair(std::move(AKey), std::move(AValue));
    else
      static_cast<TJSONArray&>(Top).Add(std::move(AValue));
    return true;
  }

  bool Open(std::unique_ptr<TJSONValue> AContainer) {
    if (static_cast<int>(FStack.size()) >= kJSONMaxDepth) {
      FTooDeep = true;
      return false;
    }
    FStack.push_back({std::move(FKey), std::move(AContainer)});
    return true;
  }

  bool Close() {
    TOpen Closed = std::move(FStack.back());
    FStack.pop_back();
    return Join(std::move(Closed.Key), std::move(Closed.Container));
  }

  // The containers open now, outermost first.
  std::vector<TOpen> FStack;
  std::string FKey;
};

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseIterativeFlag;

struct TParseOutcome {
  std::unique_ptr<TJSONValue> Value;
  std::string Reason;
  std::size_t Offset = 0;
};

std::size_t SkipByteOrderMark(std::string_view AText) {
  return AText.size() >= 3 && std::memcmp(AText.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// Parses ABuffer in place. ABuffer must end with a zero byte that is not part of the
// text (ALength excludes it), so that a zero byte inside the text is found as an error.
TParseOutcome ParseInPlace(char* ABuffer, std::size_t ALength) {
  TParseOutcome Outcome;
  const std::size_t Start = SkipByteOrderMark({ABuffer, ALength});
  TJSONBuilder Builder;
  rapidjson::InsituStringStream Stream(ABuffer + Start);
  rapidjson::Reader Reader;
  const rapidjson::ParseResult Result =
      Reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(Stream, Builder);
  if (Result.IsError()) {
    Outcome.Offset = Start + Result.Offset();
    Outcome.Reason = Builder.FTooDeep ? fmt::format("nesting deeper than {} levels", kJSONMaxDepth)
                                      : rapidjson::GetParseError_En(Result.Code());
    return Outcome;
  }
  // The reader stops at the first zero byte; a zero byte inside the text is an error.
  const std::size_t End = Start + Stream.Tell();
  if (End != ALength) {
    Outcome.Offset = End;
    Outcome.Reason = "unexpected zero byte";
    return Outcome;
  }
  Outcome.Value = std::move(Builder.FRoot);
  return Outcome;
}

// The reader skips white space sixteen bytes at a time with aligned loads, which may
// read up to fifteen bytes past the terminating zero: pad the copy so they stay inside it.
constexpr std::size_t kPadding = 16;

TParseOutcome ParseCopy(std::string_view AText) {
  std::string Buffer;
  Buffer.reserve(AText.size() + kPadding);
  Buffer.assign(AText.data(), AText.size());
  Buffer.append(kPadding, '\0');
  return ParseInPlace(Buffer.data(), AText.size());
}

// AText is the text parsed; AInputOffset the fault's offset in the caller's bytes.
[[noreturn]] void RaiseParseError(std::string_view AText, const TParseOutcome& AOutcome, std::size_t AInputOffset) {
  std::int64_t Line = 1;
  std::int64_t Column = 1;
  const std::size_t Offset = std::min(AOutcome.Offset, AText.size());
  for (std::size_t I = 0; I < Offset; ++I) {
    const auto C = static_cast<unsigned char>(AText[I]);
    if (C == '\n') {
      ++Line;
      Column = 1;
    } else if ((C & 0xC0) != 0x80) {
      ++Column;
    }
  }
  throw EJsonParseError(AOutcome.Reason, AInputOffset, Line, Column);
}

// A text saved as UTF-16 with its byte-order mark (as some editors save by
// default) is read as the same text in UTF-8. Lines and columns count in that
// text; offsets are mapped back to the caller's bytes (Utf16InputOffset).
std::string_view AsUtf8(std::string_view AText, std::string& AConverted, const TEncoding*& AEncoding,
                        std::size_t& AMark) {
  const auto* Bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
  const std::span<const std::uint8_t> Data(Bytes, AText.size());
  AEncoding = nullptr;
  AMark = TEncoding::GetBufferEncoding(Data, AEncoding);
  if (AEncoding == &TEncoding::UTF8())
    return AText;
  const std::span<const std::uint8_t> Body = Data.subspan(AMark);
  AConverted = AEncoding->GetString(Body.first(Body.size() & ~std::size_t(1)));
  if (Body.size() % 2 != 0)
    AConverted += '\0'; // a dangling byte is no character: refused like a zero byte
  return AConverted;
}

// The offset in the UTF-16 input AInput (whose mark takes AMark bytes) of the
// character whose UTF-8 form, in the text AsUtf8 made of it, holds AUtf8Offset.
// It follows that conversion: every unit is a character of its own unless a high
// surrogate pairs with the low one after it, and a lone surrogate becomes U+FFFD.
// An offset past the converted units falls on the dangling byte or the end.
std::size_t Utf16InputOffset(std::string_view AInput, std::size_t AMark, bool ABigEndian, std::size_t AUtf8Offset) {
  auto UnitAt = [&](std::size_t AByte) {
    const auto First = static_cast<unsigned char>(AInput[AByte]);
    const auto Second = static_cast<unsigned char>(AInput[AByte + 1]);
    return static_cast<char16_t>(ABigEndian ? (First << 8) | Second : (Second << 8) | First);
  };
  std::size_t Byte = AMark;
  std::size_t Utf8 = 0;
  while (Byte + 1 < AInput.size()) {
    const char16_t Unit = UnitAt(Byte);
    std::size_t UnitBytes = 2;
    std::size_t Utf8Bytes = Unit < 0x80 ? 1 : Unit < 0x800 ? 2 : 3;
    if (Unit >= 0xD800 && Unit <= 0xDBFF && Byte + 3 < AInput.size()) {
      const char16_t Next = UnitAt(Byte + 2);
      if (Next >= 0xDC00 && Next <= 0xDFFF)
        UnitBytes = Utf8Bytes = 4;
    }
    if (Utf8 + Utf8Bytes > AUtf8Offset)
      return Byte;
    Utf8 += Utf8Bytes;
    Byte += UnitBytes;
  }
  return Byte;
}

} // namespace

std::unique_ptr<TJSONValue> ParseJSON(std::string_view AText) {
  std::string Converted;
  const TEncoding* Encoding = nullptr;
  std::size_t Mark = 0;
  const std::string_view Text = AsUtf8(AText, Converted, Encoding, Mark);
  TParseOutcome Outcome = ParseCopy(Text);
  if (!Outcome.Value) {
    const std::size_t Offset =
        Encoding == &TEncoding::UTF8()
            ? Outcome.Offset
            : Utf16InputOffset(AText, Mark, Encoding == &TEncoding::BigEndianUnicode(), Outcome.Offset);
    RaiseParseError(Text, Outcome, Offset);
  }
  return std::move(Outcome.Value);
}

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(std::string_view AText) noexcept {
  try {
    std::string Converted;
    const TEncoding* Encoding = nullptr;
    std::size_t Mark = 0;
    return ParseCopy(AsUtf8(AText, Converted, Encoding, Mark)).Value;
  } catch (...) {
    // Out of memory on a huge text: the contract is "null on any error".
    return nullptr;
  }
}

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(std::span<const std::uint8_t> ABytes) noexcept {
  return ParseJSONValue(std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()));
}

} // namespace Vorlane
