// Parsing and writing a 10 MB document, against pugixml on the same text.

#include "Vorlane.Xml.Document.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

namespace {

// A project-like document of about 10 MB: nested elements, attributes, text with
// references, and CDATA sections.
const std::string& Document10MB() {
  // Built once, on the first call, and shared by every benchmark below.
  static const std::string Text = [] {
    std::string Out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<shader id=\"bench\">\r\n";
    // Records are appended until the text reaches 10 × 1024 × 1024 = 10,485,760 bytes, so the last
    // record can overshoot that size. Lines end in CRLF, and each record has an &amp; reference
    // and a CDATA section.
    for (int I = 0; Out.size() < 10 * 1024 * 1024; ++I) {
      Out += "\t<var index=\"" + std::to_string(I) + "\" kind=\"4\" enabled=\"True\">\r\n";
      Out += "\t\t<p id=\"name\">Variable_" + std::to_string(I) + "</p>\r\n";
      Out += "\t\t<p id=\"value\">1.0000000 0.5000000 0.2500000 " + std::to_string(I % 97) + ".0000000</p>\r\n";
      Out += "\t\t<p id=\"path\">/home/user/textures/a&amp;b_" + std::to_string(I) + ".png</p>\r\n";
      Out += "\t\t<code><![CDATA[void main(){\r\n  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\r\n}\r\n]]></code>\r\n";
      Out += "\t</var>\r\n";
    }
    Out += "</shader>\r\n";
    return Out;
  }();
  return Text;
}

// Each iteration parses into a fresh document. Bytes processed are the iterations times the input
// size.
void BM_VorlaneParse(benchmark::State& AState) {
  const std::string& Text = Document10MB();
  for (auto _ : AState) {
    Vorlane::TKx_XmlDocument Doc;
    Doc.loadFromString(Text);
    benchmark::DoNotOptimize(Doc.Root());
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_VorlaneParse)->Unit(benchmark::kMillisecond);

// Parsed once outside the loop, so only the writing is timed. Size comes from the last iteration's
// output.
void BM_VorlaneWrite(benchmark::State& AState) {
  Vorlane::TKx_XmlDocument Doc;
  Doc.loadFromString(Document10MB());
  std::size_t Size = 0;
  for (auto _ : AState) {
    const std::string Out = Doc.saveToString(true);
    Size = Out.size();
    benchmark::DoNotOptimize(Out.data());
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Size));
}
BENCHMARK(BM_VorlaneWrite)->Unit(benchmark::kMillisecond);

void BM_PugixmlParse(benchmark::State& AState) {
  const std::string& Text = Document10MB();
  for (auto _ : AState) {
    pugi::xml_document Doc;
    const pugi::xml_parse_result Result = Doc.load_buffer(Text.data(), Text.size());
    benchmark::DoNotOptimize(Result.status);
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

// pugixml calls write with successive chunks of the output, and each chunk is appended to Out.
struct TStringWriter : pugi::xml_writer {
  std::string Out;
  void write(const void* AData, size_t ASize) override { Out.append(static_cast<const char*>(AData), ASize); }
};

void BM_PugixmlWrite(benchmark::State& AState) {
  pugi::xml_document Doc;
  // Both calls return the same static string, so the data pointer and the size match.
  Doc.load_buffer(Document10MB().data(), Document10MB().size());
  std::size_t Size = 0;
  for (auto _ : AState) {
    TStringWriter Writer;
    // Indents with a tab, in the default format, as UTF-8.
    Doc.save(Writer, "\t", pugi::format_default, pugi::encoding_utf8);
    Size = Writer.Out.size();
    benchmark::DoNotOptimize(Writer.Out.data());
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Size));
}
BENCHMARK(BM_PugixmlWrite)->Unit(benchmark::kMillisecond);

} // namespace
