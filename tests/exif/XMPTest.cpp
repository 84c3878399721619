// XMP packets: reading and writing streams, the packet model with its update
// policies and kind conversions, and the DOM under it with hostile input.
// Fixtures are small packets written out here; each test checks the model and,
// where the document's shape is the point, the text a reparse sees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libxml/xmlmemory.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exif/base/Md5.h"
#include "exif/base/StreamHelper.h"
#include "exif/xmp/XMPUtils.h"

using namespace zelk;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// A packet around the given rdf:RDF content.
std::string Packet(const std::string& body) {
  // The body lands directly under rdf:RDF, so callers pass whole rdf:Description elements and
  // declare the namespaces of their properties themselves. The begin attribute holds a UTF-8
  // byte-order mark, so even a plain packet contains a three-byte character.
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"" + kRdf + "\">\n" + body + "\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// Reports a refusal as false. Tests that need the exception or its text go through Load.
bool TryLoad(TXMPPacket& packet, const std::string& bytes) {
  TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return packet.TryLoadFromStream(stream);
}

// Throws EInvalidXMPPacket on a refusal. In a test that does not catch it, a broken fixture
// therefore ends the test at once instead of showing up later as a missing property.
void Load(TXMPPacket& packet, const std::string& bytes) {
  TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  packet.LoadFromStream(stream);
}

// The bytes as SaveToStream writes them. Unlike XMLText they can start with the APP1 identifier,
// and they end with one blank. The string is built from pointer and length, so a zero byte inside
// would not cut it short.
std::string Saved(const TXMPPacket& packet) {
  TMemoryStream out;
  packet.SaveToStream(out);
  return {reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.GetSize())};
}

// The property, or a test failure.
TXMPProperty& Property(TXMPPacket& packet, TXMPKnownSchema kind, const std::string& name) {
  TXMPSchema* schema = nullptr;
  TXMPProperty* property = nullptr;
  // The second call runs after the first has found a schema, since the pointer is null until then.
  // A reference cannot stand for "not found", so a missing property becomes an exception, which
  // fails the test.
  if (!packet.FindSchema(kind, schema) || !schema->FindProperty(name, property)) throw std::runtime_error("no property " + name);
  return *property;
}

// The asking counterpart of Property, for tests where absence is a valid result. Looking up
// creates neither a schema nor a document, so it can be used between other checks without changing
// the packet.
bool HasProperty(TXMPPacket& packet, TXMPKnownSchema kind, const std::string& name) {
  TXMPSchema* schema = nullptr;
  TXMPProperty* property = nullptr;
  return packet.FindSchema(kind, schema) && schema->FindProperty(name, property);
}

// The names and values of the sub-properties, "name=value" each.
// An item without text reads as defaultValue.
std::vector<std::string> Items(TXMPProperty& property, const std::string& defaultValue = "?") {
  std::vector<std::string> out;
  // Items of a bag or sequence have an empty name and appear as "=a". An item of an alternative
  // appears under its language, as "de=Hafen", and a structure's field under its local name, as
  // "Fired=False".
  for (TXMPProperty& sub : property) out.push_back(sub.GetName() + "=" + sub.ReadValue(defaultValue));
  return out;
}

// The packet's text loaded into a fresh packet: what a reader of the saved
// packet sees.
std::unique_ptr<TXMPPacket> Reparsed(const TXMPPacket& packet) {
  // The packet owns the properties found in it, so it has to outlive any reference to them. In
  // Property(*Reparsed(packet), ...).ReadValue() the temporary lives to the end of the full
  // expression, which suffices; a test that keeps a reference must first keep this pointer in a
  // variable.
  auto again = std::make_unique<TXMPPacket>();
  const std::string text = packet.XMLText();
  if (!TryLoad(*again, text)) throw std::runtime_error("the packet's text does not load:\n" + text);
  return again;
}

// These declarations start with a blank so that they can be appended directly to an element name
// or to another attribute.
const std::string kDcNs = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
const std::string kExifNs = " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
const std::string kTiffNs = " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

}  // namespace

// ----------------------------------------------------------- reading, writing

TEST(XMPRead, APP1IdentifierIsRememberedAndWrittenAgain) {
  const std::string xml = Packet("<rdf:Description rdf:about=\"\"" + kDcNs + "><dc:format>image/jpeg</dc:format></rdf:Description>");
  // Runs the same packet with and without the identifier: it must be written back when it was
  // there and must not appear when it was not.
  for (const bool withSignature : {true, false}) {
    SCOPED_TRACE(withSignature);
    TXMPPacket packet;
    Load(packet, (withSignature ? std::string(XMPSignature) : "") + xml);
    EXPECT_EQ(packet.GetHadAPP1Signature(), withSignature);
    EXPECT_EQ(Property(packet, ksDublinCore, "format").ReadValue(), "image/jpeg");
    const std::string saved = Saved(packet);
    EXPECT_EQ(saved.starts_with(XMPSignature), withSignature);
    EXPECT_TRUE(saved.ends_with("?>\n ")) << "one space after the document";
    // Past the identifier, if there is one, the saved bytes are XMLText plus a single blank. The
    // comparison starts at the identifier's length in the first run and at 0 in the second.
    EXPECT_EQ(saved.substr(withSignature ? XMPSignature.size() : 0), packet.XMLText() + " ");
    EXPECT_THAT(packet.XMLText(), Not(HasSubstr(std::string(XMPSignature))));
  }
}

TEST(XMPRead, DocumentShapes) {
  // An empty rdf:RDF is enough for a packet to be accepted, so the cases below differ in what
  // surrounds it and not in its content.
  const std::string rdf = "<rdf:RDF xmlns:rdf=\"" + kRdf + "\"/>";
  const struct {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"xmpmeta", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + rdf + "</x:xmpmeta>", true},
      {"the older xapmeta", "<x:xapmeta xmlns:x=\"adobe:ns:meta/\">" + rdf + "</x:xapmeta>", true},
      {"any prefix and namespace of the wrapper", "<foo:xmpmeta xmlns:foo=\"urn:any\">" + rdf + "</foo:xmpmeta>", true},
      {"the wrapper inside another element", "<meta><xmpmeta>" + rdf + "</xmpmeta></meta>", false},
      {"wrapper under a comment and PIs", "<?xml version=\"1.0\"?><!-- c --><?xpacket begin=''?><xmpmeta>" + rdf + "</xmpmeta>", true},
      {"another wrapper name", "<x:xmpmetadata xmlns:x=\"adobe:ns:meta/\">" + rdf + "</x:xmpmetadata>", false},
      {"rdf:RDF one level deeper", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a>" + rdf + "</a></x:xmpmeta>", false},
      {"rdf:RDF as the root", rdf, false},
      {"not XML", "Exif\0\0MM", false},
      {"cut short", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + rdf, false},
      {"undeclared prefix", "<x:xmpmeta>" + rdf + "</x:xmpmeta>", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXMPPacket packet;
    // The stream is made here and not through the TryLoad helper because its position is checked
    // after the load.
    TUserMemoryStream stream(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(packet.TryLoadFromStream(stream), c.accepted);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << "the stream is left at its end";
    EXPECT_EQ(packet.HasDocument(), c.accepted);
    if (!c.accepted) {
      // The first attempt left the stream at its end. Without going back, LoadFromStream would get
      // no bytes and throw for that reason, whatever the case contains.
      stream.SetPosition(0);
      try {
        packet.LoadFromStream(stream);
        // ADD_FAILURE records the failure and goes on without throwing, so the catch below sees
        // exceptions of the load alone.
        ADD_FAILURE() << "loaded";
      } catch (const EInvalidXMPPacket& e) {
        EXPECT_STREQ(e.what(), "XMP packet is not valid");
      }
    }
  }
}

// Descriptions are found by their namespace, whatever prefix they have. A
// packet whose "rdf" prefix means another URI is no RDF: what would be
// written into it could not be read back.
TEST(XMPRead, RdfByNamespace) {
  TXMPPacket packet;
  // The prefix r is bound to the RDF namespace on the element itself, so a lookup by the literal
  // name "rdf:Description" would miss it.
  Load(packet, Packet("<r:Description xmlns:r=\"" + kRdf + "\"" + kDcNs + "><dc:format>x</dc:format></r:Description>"));
  EXPECT_EQ(Property(packet, ksDublinCore, "format").ReadValue(), "x");

  // Another URI, also the RDF one in other case: no RDF, so no packet.
  for (const std::string uri : {"urn:not-rdf", "http://www.w3.org/1999/02/22-rdf-syntax-nS#"}) {
    TXMPPacket odd;
    // The second URI differs from the real one in a single capital letter. The RDF namespace is
    // thus compared exactly, whereas FindSchema finds "urn:plain" when asked for "URN:PLAIN" in
    // the Exceptions test.
    EXPECT_FALSE(TryLoad(odd, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + uri +
                                  "\"><rdf:Description" + kDcNs +
                                  "><dc:format>x</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>"))
        << uri;
  }
}

TEST(XMPRead, AFailedLoadLeavesTheDefaultPacket) {
  TXMPPacket packet;
  // The packet is filled first, so the checks below show that a refused load discards the earlier
  // content instead of keeping it.
  Load(packet, Packet("<rdf:Description" + kDcNs + "><dc:format>x</dc:format></rdf:Description>"));
  TXMPPacket fresh;
  const std::string bytes = "<x:xmpmeta";
  TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_FALSE(packet.TryLoadFromStream(stream));
  EXPECT_EQ(packet.GetSchemaCount(), 0);
  // Compared with a packet that was never loaded: after the failure the two cannot be told apart
  // by their text.
  EXPECT_EQ(packet.XMLText(), fresh.XMLText());
  // A second load of the same stream without rewinding sees nothing.
  EXPECT_FALSE(packet.TryLoadFromStream(stream));
}

TEST(XMPRead, DefaultPacket) {
  TXMPPacket packet;
  EXPECT_EQ(DefaultPacketText.size(), 206u);
  // A packet without a document still has a text, the default one. HasDocument is false both
  // before and after it is asked for.
  EXPECT_EQ(packet.XMLText(),
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end='w'?>\n");
  TXMPSchema* schema;
  EXPECT_FALSE(packet.FindSchema(ksExif, schema));
  EXPECT_FALSE(packet.HasDocument()) << "finding creates no document";

  // The step that builds the document: it takes over from the default text and gains a description
  // that declares the schema's prefix and has an empty rdf:about.
  TXMPSchema& exif = packet.FindOrAddSchema(ksExif);
  EXPECT_TRUE(packet.HasDocument());
  EXPECT_EQ(exif.GetPreferredPrefix(), "exif");
  EXPECT_THAT(packet.XMLText(), HasSubstr("<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" rdf:about=\"\"/>"));
}

TEST(XMPRead, SchemasAreListedInURIOrderAndShareDescriptions) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description rdf:about=\"uuid:1\"" + kTiffNs + "><tiff:Make>A</tiff:Make></rdf:Description>"
                      "<rdf:Description" + kDcNs + "><dc:format>x</dc:format></rdf:Description>"
                      "<rdf:Description" + kTiffNs + "><tiff:Model>B</tiff:Model></rdf:Description>"));
  ASSERT_EQ(packet.GetSchemaCount(), 2);
  EXPECT_EQ(packet.GetSchema(0).GetURI(), "http://ns.adobe.com/tiff/1.0/");
  EXPECT_EQ(packet.GetSchema(1).GetURI(), "http://purl.org/dc/elements/1.1/");
  TXMPSchema& tiff = packet.GetSchema(0);
  ASSERT_EQ(tiff.GetPropertyCount(), 2) << "two descriptions of one namespace give one schema";
  // The later description takes the packet's rdf:about.
  EXPECT_THAT(packet.XMLText(), HasSubstr("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" rdf:about=\"uuid:1\">"));
  // A property added later goes into the first description of its namespace.
  tiff.AddProperty("Software");
  // Software stands behind Make in the first tiff description, not behind Model in the last. The
  // match includes the line break and the indentation, so it also fixes how added elements are
  // laid out.
  EXPECT_THAT(packet.XMLText(), HasSubstr("<tiff:Make>A</tiff:Make>\n      <tiff:Software/>"));
}

// A description that names its resource keeps its own rdf:about; only one
// without gets the packet's.
TEST(XMPRead, ADescriptionKeepsItsOwnAbout) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description rdf:about=\"uuid:first\"" + kTiffNs + "><tiff:Make>A</tiff:Make></rdf:Description>"
                      "<rdf:Description rdf:about=\"uuid:second\"" + kDcNs + "><dc:format>x</dc:format></rdf:Description>"));
  // The first rdf:about is also the one that a description without its own would get, so the
  // second must not be overwritten with it.
  const std::string text = packet.XMLText();
  EXPECT_THAT(text, HasSubstr("rdf:about=\"uuid:first\""));
  EXPECT_THAT(text, HasSubstr("rdf:about=\"uuid:second\""));
}

TEST(XMPRead, UTF16PacketsAreWrittenAsUTF8) {
  const std::string xml = Packet("<rdf:Description rdf:about=\"\"" + kDcNs + "><dc:format>K\xC3\xB6ln</dc:format></rdf:Description>");
  // The same characters as UTF-16: little-endian after a byte-order mark,
  // big-endian after a declaration that names UTF-16.
  std::u16string units;
  // Decodes the UTF-8 text by hand into UTF-16 units, for sequences of up to three bytes, which is
  // what the packet holds. C3 B6 gives 0x03 << 6 | 0x36 = 0xF6, and the byte-order mark EF BB BF
  // gives 0xFEFF. The index is moved past the continuation bytes so that the loop's own step
  // reaches the next lead byte.
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const auto c = static_cast<unsigned char>(xml[i]);
    if (c < 0x80) units += static_cast<char16_t>(c);
    else if (c < 0xE0) units += static_cast<char16_t>((c & 0x1F) << 6 | (xml[++i] & 0x3F)), void();
    else units += static_cast<char16_t>((c & 0x0F) << 12 | (xml[i + 1] & 0x3F) << 6 | (xml[i + 2] & 0x3F)), i += 2;
  }
  // Splits each unit into two bytes in the order asked for: 0x00F6 becomes F6 00 in little-endian
  // order and 00 F6 in big-endian order.
  const auto encode = [](const std::u16string& text, bool little) {
    std::string out;
    for (const char16_t c : text) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  const std::string le = "\xFF\xFE" + encode(units, true);
  const std::string be = encode(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + units, false);
  for (const std::string* bytes : {&le, &be}) {
    TXMPPacket packet;
    Load(packet, *bytes);
    EXPECT_EQ(Property(packet, ksDublinCore, "format").ReadValue(), "K\xC3\xB6ln");
    const std::string text = packet.XMLText();
    EXPECT_THAT(text, HasSubstr("<dc:format>K\xC3\xB6ln</dc:format>"));
    // ASCII characters carry a zero byte in UTF-16, so a single zero would show that the source
    // encoding had leaked into the output.
    EXPECT_EQ(text.find('\0'), std::string::npos) << "UTF-8, not UTF-16";
    // This source has an XML declaration, which must not go on naming UTF-16 once the text is
    // UTF-8. The little-endian source has none, so nothing is checked for it.
    if (bytes == &be) {
      EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << text.substr(0, 60);
    }
  }
}

TEST(XMPRead, WhitespaceOnlyTextIsDroppedAndCDATAIsText) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description rdf:about=\"\"" + kDcNs + ">\n  <dc:subject>\n   <rdf:Bag>\n    <rdf:li>a</rdf:li>\n"
                      "   </rdf:Bag>\n  </dc:subject>\n  <dc:format><![CDATA[a<b]]></dc:format>\n  <dc:source>  </dc:source>\n"
                      "</rdf:Description>"));
  EXPECT_EQ(Property(packet, ksDublinCore, "subject").GetKind(), vkBag) << "the bag is the first significant child";
  EXPECT_EQ(Property(packet, ksDublinCore, "format").ReadValue(), "a<b");
  // The two blanks between the tags are dropped on loading. The element then has no text, which
  // ReadValue reports by returning its default and not an empty string.
  EXPECT_EQ(Property(packet, ksDublinCore, "source").ReadValue("none"), "none");
  // The CDATA section comes back as ordinary text, so its "<" has to be escaped on writing.
  EXPECT_THAT(packet.XMLText(), HasSubstr("<dc:format>a&lt;b</dc:format>"));
}

// The bytes libxml2 asks for while it lives, through its allocation hooks
// (xmlMemSetup), which forward to the C library.
class TXmlAllocationCount {
public:
  // Keeps the current hooks before it replaces them, so that the destructor can put them back. The
  // counter is static and would otherwise carry over the bytes of an earlier instance, so it
  // starts again at 0. Two instances alive at once would share it.
  TXmlAllocationCount() {
    xmlMemGet(&FFree, &FMalloc, &FRealloc, &FStrdup);
    FBytes = 0;
    xmlMemSetup(free, Malloc, Realloc, Strdup);
  }
  // Blocks allocated while the counter was installed may be freed after this point. That works as
  // long as the restored hooks use the C library's heap too, as the counting ones do.
  ~TXmlAllocationCount() { xmlMemSetup(FFree, FMalloc, FRealloc, FStrdup); }
  // A copy would put the hooks back a second time, at a moment nobody expects.
  TXmlAllocationCount(const TXmlAllocationCount&) = delete;
  TXmlAllocationCount& operator=(const TXmlAllocationCount&) = delete;
  std::size_t Bytes() const { return FBytes; }

private:
  static void* Malloc(std::size_t size) {
    FBytes += size;
    return malloc(size);
  }
  static void* Realloc(void* block, std::size_t size) {
    // Adds the full new size, not the growth, and freeing subtracts nothing. A block of 4 KB grown
    // to 8 KB counts as 12 KB, so the total is what was asked for over time, not what was held at
    // once.
    FBytes += size;
    return realloc(block, size);
  }
  static char* Strdup(const char* text) {
    // One more byte for the terminating zero that strdup copies as well.
    FBytes += std::strlen(text) + 1;
    return strdup(text);
  }
  // Static because libxml2's hooks are plain function pointers without a context argument, so they
  // could not reach a member of an instance.
  static inline std::size_t FBytes = 0;
  xmlFreeFunc FFree = nullptr;
  xmlMallocFunc FMalloc = nullptr;
  xmlReallocFunc FRealloc = nullptr;
  xmlStrdupFunc FStrdup = nullptr;
};

// Packets come from untrusted files. Each of these is refused without
// expanding anything: the parser asks for a few times the packet's size
// (about 16 KB for the small ones, 200 KB for the 70 KB of nested elements),
// where an entity expanded a billion times would take a gigabyte and ten
// thousand nested elements built into a tree more than a megabyte.
TEST(XMPRead, HostilePacketsAreRefused) {
  // Each entity refers ten times to the one before it: l1 stands for 10 copies of l0, l2 for 100
  // and l9 for a billion. The document itself stays tiny, so the size of the input alone would not
  // give it away.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 9; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      // The value of one entity: for i = 3 it is "&l2;" ten times.
      std::string ten;
      for (int k = 0; k < 10; ++k) ten += "&l" + std::to_string(i - 1) + ";";
      return ten;
    }() + "\">";
  laughs += "]>" + Packet("<rdf:Description" + kDcNs + "><dc:format>&l9;</dc:format></rdf:Description>").substr(62);
  // If the entity were resolved, the content of a local file would become the value of dc:format.
  // The search for "root:" further down would then find it in the packet's text.
  const std::string external = "<!DOCTYPE x [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>" +
                               Packet("<rdf:Description" + kDcNs + "><dc:format>&secret;</dc:format></rdf:Description>");
  // Here the external reference is the document type itself, with no entity used in the content,
  // so refusing entities alone would not cover it.
  const std::string externalDtd = "<!DOCTYPE x SYSTEM \"file:///etc/passwd\">" + Packet("");
  std::string nested = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRdf + "\">";
  // Opening and closing tags balance, so the document is well-formed and it is the depth that gets
  // it refused. At 3 and 4 bytes per tag pair the elements take 70,000 bytes.
  for (int i = 0; i < 10000; ++i) nested += "<a>";
  for (int i = 0; i < 10000; ++i) nested += "</a>";
  nested += "</rdf:RDF></x:xmpmeta>";

  for (const std::string* bytes : std::vector<const std::string*>{&laughs, &external, &externalDtd, &nested}) {
    TXMPPacket packet;
    {
      // Lives in a block of its own, so that libxml2's hooks are restored before the packet's text
      // is asked for.
      const TXmlAllocationCount allocated;
      try {
        Load(packet, *bytes);
        ADD_FAILURE() << "loaded: " << packet.XMLText();
      } catch (const EInvalidXMPPacket& e) {
        EXPECT_STREQ(e.what(), "XMP packet is not valid");
      }
      // The limit has a fixed part for the parser's own buffers and a part that grows with the
      // input. For the nested packet it comes to roughly 540,000 bytes, well below what a full
      // tree would take.
      EXPECT_LT(allocated.Bytes(), 256 * 1024 + 4 * bytes->size());
    }
    EXPECT_THAT(packet.XMLText(), Not(HasSubstr("root:")));
  }
  // The packet reports one message for every refusal. The document class below it keeps the
  // reasons apart: a document type is recognised as such, and excessive nesting counts as
  // malformed.
  TXmlParseResult result;
  EXPECT_FALSE(TXmlDocument::Parse(laughs, result));
  EXPECT_EQ(result.Status, TXmlParseStatus::psDocumentType);
  EXPECT_FALSE(TXmlDocument::Parse(nested, result));
  EXPECT_EQ(result.Status, TXmlParseStatus::psMalformed);
}

// A packet libxml2 cannot convert from its encoding is refused without
// libxml2 printing anything on the error output.
TEST(XMPRead, EncodingErrorsAreNotPrinted) {
  // "<?xm" in EBCDIC, which libxml2 detects, then bytes it cannot convert.
  const std::string bytes = "\x4C\x6F\xA7\x94\x8B\x8B\x8B\x8B";
  // Standard error is redirected at the descriptor, so text is caught no matter which stream or
  // call in the process writes it.
  std::FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  // Pushes out anything still buffered for the real standard error, which would otherwise land in
  // the capture.
  std::fflush(stderr);
  // A duplicate of the original descriptor, needed to put it back after the load.
  const int saved = ::dup(2);
  ::dup2(::fileno(capture), 2);
  TXMPPacket packet;
  const bool loaded = TryLoad(packet, bytes);
  // Flushed again before the switch back, so that late output still counts as written during the
  // load.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // The checks come after descriptor 2 is restored, so nothing they print can end up in the
  // capture.
  EXPECT_FALSE(loaded);
  // Descriptors joined by dup2 share one file offset. An offset of 0 in the capture therefore
  // means that nothing was written through descriptor 2.
  EXPECT_EQ(std::ftell(capture), 0L) << "libxml2 wrote to stderr";
  std::fclose(capture);
}

// ------------------------------------------------------------- the model

TEST(XMPModel, AltTitleOnAnEmptyPacket) {
  TXMPPacket packet;
  // One call on an empty packet has to create the document, the schema, the property, its rdf:Alt
  // and the x-default item that holds the value.
  packet.UpdateProperty(ksDublinCore, "title", vkAlt, "Hafen");
  TXMPProperty& title = Property(packet, ksDublinCore, "title");
  EXPECT_EQ(title.GetKind(), vkAlt);
  EXPECT_EQ(title.ReadValue(), "Hafen");
  EXPECT_THAT(packet.XMLText(), HasSubstr("<dc:title>\n        <rdf:Alt>\n          <rdf:li xml:lang=\"x-default\">Hafen</rdf:li>"));
  // The reparse shows that the x-default item is read back as it stands and that no second one is
  // added.
  auto again = Reparsed(packet);
  EXPECT_EQ(Items(Property(*again, ksDublinCore, "title")), std::vector<std::string>{"x-default=Hafen"});
}

TEST(XMPModel, ReadingAnAltWithoutDefaultAddsOne) {
  TXMPPacket packet;
  // One item with a language and one without: an alternative's items are named by xml:lang, so the
  // second has no name to be found by.
  Load(packet, Packet("<rdf:Description" + kDcNs + "><dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Hafen</rdf:li>"
                      "<rdf:li>no language</rdf:li></rdf:Alt></dc:title></rdf:Description>"));
  TXMPProperty& title = Property(packet, ksDublinCore, "title");
  EXPECT_EQ(Items(title), std::vector<std::string>{"de=Hafen"}) << "an item without xml:lang is not adopted";
  // Reading changes the packet here: an alternative without a default gets an empty x-default
  // item, and the caller's default is returned. Compare an alternative's items after reading its
  // value, not across it.
  EXPECT_EQ(title.ReadValue("none"), "none");
  EXPECT_EQ(Items(title), (std::vector<std::string>{"de=Hafen", "x-default=?"})) << "an empty x-default item";
  TXMPProperty* found;
  EXPECT_TRUE(title.FindSubProperty("DE", found)) << "languages match without regard to case";
}

TEST(XMPModel, BagTextIsSplitAtCommasAndSemicolons) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"eins, zwei;drei", {"=eins", "= zwei", "=drei"}},
      {"a,,b", {"=a", "=", "=b"}},
      {"a,", {"=a"}},
      {",a", {"=", "=a"}},
      {"a", {"=a"}},
  };
  // Both separators end an item and blanks are kept, so "eins, zwei" yields " zwei" with its
  // blank. An empty piece before or between separators becomes an empty item, but nothing is added
  // after a trailing one: "a," gives one item, ",a" two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TXMPPacket packet;
    TXMPProperty& subject = packet.FindOrAddSchema(ksDublinCore).AddProperty("subject");
    // The kind is set before the value, because splitting belongs to the array kinds; a simple
    // property would keep the text in one piece.
    subject.SetKind(vkBag);
    subject.WriteValue(c.text);
    EXPECT_EQ(Items(subject), c.items);
    // An item written as empty reads as "" in the live model, but after a reparse it has no text
    // and would read as the "?" default. Passing "" makes both forms comparable with the same
    // expected list.
    EXPECT_EQ(Items(Property(*Reparsed(packet), ksDublinCore, "subject"), ""), c.items);
  }
}

TEST(XMPModel, ArraysGrowShrinkAndChangeKind) {
  TXMPPacket packet;
  const std::vector<std::string> three = {"a", "b", "c"};
  packet.UpdateSeqProperty(ksDublinCore, "creator", three);
  TXMPProperty& creator = Property(packet, ksDublinCore, "creator");
  // Reading an array joins its items with commas, the reverse of the splitting that WriteValue
  // does.
  EXPECT_EQ(creator.ReadValue(), "a,b,c");
  creator.SetSubPropertyCount(1);
  EXPECT_EQ(creator.GetSubPropertyCount(), 1);
  // Shrinking removes items from the end, and from the document as well, since the reparsed text
  // holds "a" alone.
  EXPECT_EQ(Items(Property(*Reparsed(packet), ksDublinCore, "creator")), std::vector<std::string>{"=a"});
  creator.SetSubPropertyCount(3);
  // Growing adds items without text; they show the "?" default and not the earlier "b" and "c".
  EXPECT_EQ(Items(Property(*Reparsed(packet), ksDublinCore, "creator")), (std::vector<std::string>{"=a", "=?", "=?"}));

  creator.SetSubPropertyCount(2);
  creator.GetSubProperty(1).WriteValue("b");
  // Changing between array kinds keeps the items and their order.
  creator.SetKind(vkBag);
  EXPECT_EQ(Items(creator), (std::vector<std::string>{"=a", "=b"}));
  EXPECT_THAT(packet.XMLText(), Not(HasSubstr("xml:lang"))) << "bag items carry no empty language";

  try {
    // Array items have no names, and a structure's fields need them, so the conversion is refused.
    creator.SetKind(vkStructure);
    ADD_FAILURE() << "converted";
  } catch (const EInvalidXMPOperation& e) {
    EXPECT_STREQ(e.what(), "Sub-properties must be named");
  }

  TXMPProperty& format = packet.FindOrAddSchema(ksDublinCore).AddProperty("format");
  format.WriteValue("image/jpeg");
  // The opposite direction from simple to array does not carry the value over: the sequence starts
  // empty.
  format.SetKind(vkSeq);
  EXPECT_EQ(format.GetSubPropertyCount(), 0) << "a simple value does not become an item";
  format.SetKind(vkSimple);
  // Back at simple the old text does not return. The property exists with an empty value, so the
  // "none" default is not used.
  EXPECT_EQ(format.ReadValue("none"), "");
}

TEST(XMPModel, Exceptions) {
  TXMPPacket packet;
  // The namespace is declared without a prefix, so the schema found for it has no preferred
  // prefix. The last case depends on that.
  Load(packet, Packet("<rdf:Description><Plain xmlns=\"urn:plain\">1</Plain></rdf:Description>"));
  TXMPSchema* plain;
  ASSERT_TRUE(packet.FindSchema("URN:PLAIN", plain));
  TXMPProperty& simple = packet.FindOrAddSchema(ksDublinCore).AddProperty("format");
  TXMPProperty& structure = packet.FindOrAddSchema(ksExif).AddProperty("Flash");
  structure.SetKind(vkStructure);
  // The references simple and structure were taken before this property was added and are used in
  // the cases below, so adding properties or schemas must not move the existing ones.
  TXMPProperty& alt = packet.FindOrAddSchema(ksDublinCore).AddProperty("title");
  alt.SetKind(vkAlt);
  const struct {
    const char* message;
    std::function<void()> operation;
  } cases[] = {
      {"Property type does not support sub-properties", [&] { simple.AddSubProperty("a"); }},
      {"Property type does not support sub-properties", [&] { simple.SetSubPropertyCount(2); }},
      {"Sub-properties must be named", [&] { structure.AddSubProperty(""); }},
      {"Sub-properties must be named", [&] { alt.AddSubProperty(""); }},
      {"Cannot assign a single value to a structure property", [&] { structure.WriteValue("x"); }},
      {"The schema's PreferredPrefix property must be set before a new item can be added", [&] { plain->AddProperty("b"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.operation();
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidXMPOperation& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(XMPModel, UpdatePolicies) {
  const std::string existing = Packet("<rdf:Description rdf:about=\"\"" + kDcNs + "><dc:format>old</dc:format></rdf:Description>");
  // Every row makes the same three updates with one value: dc:format, which exists, dc:source,
  // which does not, and a property of a schema the packet lacks. With upUpdateExisting and "new",
  // format becomes "new" while neither dc:source nor the exif schema is created.
  const struct {
    TXMPUpdatePolicy policy;
    std::string value;
    bool formatAfter;      // dc:format, which exists
    std::string formatValue;
    bool sourceAfter;      // dc:source, which does not
    bool exifSchemaAfter;  // a schema the packet lacks
  } cases[] = {
      {upAlwaysWrite, "new  \t", true, "new", true, true},
      {upAlwaysWrite, "   ", true, "", true, true},  // blanks are no removal: an empty value is written
      {upAlwaysWrite, "", false, "", false, false},
      {upUpdateExisting, "new", true, "new", false, false},
      {upUpdateExisting, "", false, "", false, false},
      {upRemove, "new", false, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    SCOPED_TRACE(c.value);
    TXMPPacket packet;
    Load(packet, existing);
    packet.SetUpdatePolicy(c.policy);
    // Blanks at the end of a value are cut off, so "new  \t" is stored as "new". Whether to remove
    // is decided by the value before that: "" removes the property, while "   " writes it with an
    // empty text.
    packet.UpdateProperty(ksDublinCore, "format", vkSimple, c.value);
    packet.UpdateProperty(ksDublinCore, "source", vkSimple, c.value);
    packet.UpdateProperty(ksExif, "ExposureProgram", vkSimple, c.value);
    // The checks run on the reparsed text, so a change made in the model but not in the document
    // would be noticed.
    auto again = Reparsed(packet);
    EXPECT_EQ(HasProperty(*again, ksDublinCore, "format"), c.formatAfter);
    if (c.formatAfter) {
      EXPECT_EQ(Property(*again, ksDublinCore, "format").ReadValue(), c.formatValue);
    }
    EXPECT_EQ(HasProperty(*again, ksDublinCore, "source"), c.sourceAfter);
    TXMPSchema* exif;
    EXPECT_EQ(again->FindSchema(ksExif, exif), c.exifSchemaAfter);
  }
}

TEST(XMPModel, TiffLowerCaseTwinIsKeptButNeverCreated) {
  TXMPPacket withTwin, withoutTwin;
  Load(withTwin, Packet("<rdf:Description" + kTiffNs + "><tiff:make>old</tiff:make></rdf:Description>"));
  Load(withoutTwin, Packet("<rdf:Description" + kTiffNs + "><tiff:Model>X</tiff:Model></rdf:Description>"));
  // The update names "Make" in both packets. Where "make" exists it is written along with it, so
  // that the two cannot disagree; where it does not exist, "Make" alone is written.
  for (TXMPPacket* packet : {&withTwin, &withoutTwin}) packet->UpdateProperty(ksTIFF, "Make", vkSimple, "Canon");
  EXPECT_EQ(Property(withTwin, ksTIFF, "Make").ReadValue(), "Canon");
  EXPECT_EQ(Property(withTwin, ksTIFF, "make").ReadValue(), "Canon");
  EXPECT_EQ(Property(withoutTwin, ksTIFF, "Make").ReadValue(), "Canon");
  EXPECT_FALSE(HasProperty(withoutTwin, ksTIFF, "make"));
  withTwin.UpdateProperty(ksTIFF, "Make", vkSimple, "");
  EXPECT_FALSE(HasProperty(withTwin, ksTIFF, "Make"));
  EXPECT_FALSE(HasProperty(withTwin, ksTIFF, "make")) << "an empty value removes the twin too";
}

// Properties written as attributes of rdf:Description are not adopted, but
// an update or a removal of the same name takes the attribute away, so that
// the packet never holds a property twice.
TEST(XMPModel, AttributeFormPropertiesAreReplacedOrRemoved) {
  const std::string xml = Packet("<rdf:Description rdf:about=\"\"" + kTiffNs +
                                 " tiff:Orientation=\"1\" tiff:Make=\"Canon\" tiff:Model=\"EOS\"/>");
  for (const TXMPUpdatePolicy policy : {upAlwaysWrite, upUpdateExisting, upRemove}) {
    SCOPED_TRACE(static_cast<int>(policy));
    TXMPPacket packet;
    Load(packet, xml);
    TXMPSchema* tiff;
    EXPECT_FALSE(packet.FindSchema(ksTIFF, tiff)) << "attributes are not adopted";
    packet.SetUpdatePolicy(policy);
    // An attribute counts as an existing property: even under upUpdateExisting the value 1 is
    // replaced by an element holding 6. Under upRemove the attribute goes and no element comes.
    packet.UpdateProperty(ksTIFF, "Orientation", 6);
    // The result is true although no schema was found for the namespace, because an attribute of
    // that name was taken away.
    EXPECT_TRUE(packet.RemoveProperty(ksTIFF, "Make"));
    const std::string text = packet.XMLText();
    EXPECT_THAT(text, Not(HasSubstr("tiff:Orientation=")));
    EXPECT_THAT(text, Not(HasSubstr("Canon")));
    // The removal goes by name: an attribute that was not mentioned stays in its own form.
    EXPECT_THAT(text, HasSubstr("tiff:Model=\"EOS\""));
    auto again = Reparsed(packet);
    EXPECT_EQ(HasProperty(*again, ksTIFF, "Orientation"), policy != upRemove);
    if (policy != upRemove) {
      EXPECT_EQ(Property(*again, ksTIFF, "Orientation").ReadValue(), "6");
    }
  }
}

// Structures written with rdf:parseType="Resource" and with the fields as
// property attributes (both usual in camera and Adobe packets) are
// structures whose node is the property element itself.
TEST(XMPModel, ShorthandStructures) {
  // The three spellings must give the same kind, the same fields and the same results after the
  // same edits, so the callers need not know which one a packet uses.
  const std::string forms[] = {
      "<exif:Flash rdf:parseType=\"Resource\"><exif:Fired>False</exif:Fired><exif:Mode>2</exif:Mode></exif:Flash>",
      "<exif:Flash exif:Fired=\"False\" exif:Mode=\"2\"/>",
      "<exif:Flash><rdf:Description><exif:Fired>False</exif:Fired><exif:Mode>2</exif:Mode></rdf:Description></exif:Flash>",
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    TXMPPacket packet;
    Load(packet, Packet("<rdf:Description rdf:about=\"\"" + kExifNs + ">" + form + "</rdf:Description>"));
    TXMPProperty& flash = Property(packet, ksExif, "Flash");
    EXPECT_EQ(flash.GetKind(), vkStructure);
    EXPECT_EQ(Items(flash), (std::vector<std::string>{"Fired=False", "Mode=2"}));
    // Covers the three kinds of edit on each spelling: changing a field, adding one that was
    // missing and removing one. A bool is written as "True" or "False".
    flash.UpdateSubProperty("Fired", true);
    flash.UpdateSubProperty("Return", 3);
    flash.RemoveSubProperty("Mode");
    auto again = Reparsed(packet);
    EXPECT_EQ(Items(Property(*again, ksExif, "Flash")), (std::vector<std::string>{"Fired=True", "Return=3"}));

    flash.SetKind(vkSimple);
    flash.WriteValue("16");
    const std::string text = packet.XMLText();
    // The start tag has to be bare. An rdf:parseType or a field attribute left over from the
    // structure would make a reader take the element for a structure again.
    EXPECT_THAT(text, HasSubstr("<exif:Flash>16</exif:Flash>"));
    EXPECT_EQ(Property(*Reparsed(packet), ksExif, "Flash").ReadValue(), "16");
  }
}

// An array whose items hold structures is rewritten with text items, not
// with texts added beside the structures.
TEST(XMPModel, ArrayItemsHoldingStructuresBecomeTexts) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description rdf:about=\"\"" + kDcNs + "><dc:subject><rdf:Bag>"
                      "<rdf:li rdf:parseType=\"Resource\"><dc:a>1</dc:a></rdf:li>"
                      "<rdf:li><rdf:Description><dc:b>2</dc:b></rdf:Description></rdf:li></rdf:Bag></dc:subject></rdf:Description>"));
  const std::vector<std::string> values = {"x", "y"};
  // The number of values equals the number of items, so both items are reused. Their structure
  // content, and the parseType on the first, must be cleared before the text goes in.
  packet.UpdateArrayProperty(ksDublinCore, "subject", vkBag, values);
  EXPECT_THAT(packet.XMLText(), Not(HasSubstr("parseType")));
  EXPECT_EQ(Items(Property(*Reparsed(packet), ksDublinCore, "subject")), (std::vector<std::string>{"=x", "=y"}));
}

TEST(XMPModel, DateTimes) {
  TXMPPacket packet;
  // A TDateTime counts days with the time of day as the fraction, so date and time are simply
  // added.
  const TDateTime when = EncodeDate(2024, 5, 17) + EncodeTime(14, 30, 5, 250);
  packet.UpdateDateTimeProperty(ksExif, "DateTimeOriginal", when);
  // The last argument appends a "Z". The time itself is not shifted: 14:30:05.250 stays as it is.
  packet.UpdateDateTimeProperty(ksExif, "GPSTimeStamp", when, true);
  // Before day 0, 30 December 1899, the whole part is negative but the fraction still counts
  // forward within the day. The 29th is -1, and -1.75 means 18:00 on the 29th, not 06:00 on the
  // 28th.
  packet.UpdateDateTimeProperty(ksXMPBasic, "CreateDate", EncodeDate(1899, 12, 29) - 0.75);
  EXPECT_EQ(Property(packet, ksExif, "DateTimeOriginal").ReadValue(), "2024-05-17T14:30:05.250");
  EXPECT_EQ(Property(packet, ksExif, "GPSTimeStamp").ReadValue(), "2024-05-17T14:30:05.250Z");
  EXPECT_EQ(Property(packet, ksXMPBasic, "CreateDate").ReadValue(), "1899-12-29T18:00:00.000");
  packet.SetUpdatePolicy(upUpdateExisting);
  // A date of 0 stands for "no date" and removes the property, as an empty text does for a simple
  // value.
  packet.UpdateDateTimeProperty(ksExif, "DateTimeOriginal", 0);
  EXPECT_FALSE(HasProperty(packet, ksExif, "DateTimeOriginal"));
}

// Values come from other formats; the packet must stay well-formed XML.
TEST(XMPModel, ValuesXMLCannotHoldAreCleaned) {
  TXMPPacket packet;
  // The length of 7 is given so that the zero byte stays in the string. Control characters and the
  // zero are dropped, while the byte FF, which is no valid UTF-8, becomes the replacement
  // character U+FFFD.
  packet.UpdateProperty(ksTIFF, "Make", vkSimple, std::string("Can\x01on\0", 7) + "\xFF!");
  EXPECT_EQ(Property(*Reparsed(packet), ksTIFF, "Make").ReadValue(), "Canon\xEF\xBF\xBD!");
  // A character XML does not allow at the very end is dropped too.
  packet.UpdateProperty(ksTIFF, "Model", vkSimple, "Ende\xEF\xBF\xBF");  // U+FFFF
  EXPECT_EQ(Property(*Reparsed(packet), ksTIFF, "Model").ReadValue(), "Ende");
}

TEST(XMPModel, PrefixBoundToAnotherNamespaceIsNotRebound) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description rdf:about=\"\" xmlns:exif=\"urn:not-exif\"><exif:Other>1</exif:Other></rdf:Description>"));
  // The prefix exif already means another namespace in this packet. Written under that binding,
  // the property would belong to "urn:not-exif" when read back, so the lookup by schema after the
  // reparse is the real check.
  packet.UpdateProperty(ksExif, "ExposureTime", vkSimple, "1/60");
  auto again = Reparsed(packet);
  EXPECT_EQ(Property(*again, ksExif, "ExposureTime").ReadValue(), "1/60");
  TXMPSchema* other;
  ASSERT_TRUE(again->FindSchema("urn:not-exif", other));
  // The foreign schema still has its one property, so the new one did not end up there.
  EXPECT_EQ(other->GetPropertyCount(), 1);
}

TEST(XMPModel, EnumeratorsAndRemovals) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description" + kDcNs + "><dc:a>1</dc:a><dc:b>2</dc:b><dc:c>3</dc:c></rdf:Description>"));
  TXMPSchema& dc = packet.GetSchema(0);
  std::string names;
  // MoveNext comes before the first GetCurrent: the enumerator starts ahead of the first property.
  for (auto e = dc.GetEnumerator(); e.MoveNext();) names += e.GetCurrent().GetName();
  EXPECT_EQ(names, "abc");
  // A name the schema does not have is passed over, and the other names in the list are still
  // removed.
  packet.RemoveProperties(ksDublinCore, {"a", "c", "missing"});
  EXPECT_FALSE(packet.RemoveProperty(ksDublinCore, ""));
  // The schema reference from before the removals is still valid and shows the new count.
  ASSERT_EQ(dc.GetPropertyCount(), 1);
  EXPECT_EQ(dc.GetProperty(0).GetName(), "b");
  // The whitespace around the removed elements goes too, leaving no blank lines. The packet had no
  // rdf:about, so none is added to the description.
  EXPECT_THAT(packet.XMLText(), HasSubstr("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n      <dc:b>2</dc:b>\n    </rdf:Description>"));
}

// A packet that names a known namespace by another prefix (xap for XMP
// Basic) keeps that prefix for new properties, also in a new description:
// one namespace under two prefixes in different descriptions is refused by
// readers built on Adobe's XMP toolkit (exiv2: "Schema namespace URI and
// prefix mismatch").
TEST(XMPModel, APacketsOwnPrefixForAKnownNamespaceIsKept) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xap:CreatorTool=\"PS\"/>"
                      "<rdf:Description rdf:about=\"\" xmlns:xapMM=\"http://ns.adobe.com/xap/1.0/mm/\">"
                      "<xapMM:DocumentID>d</xapMM:DocumentID></rdf:Description>"));
  // The xap namespace occurs here with an attribute alone, which is not adopted as a property. The
  // prefix must therefore come from the packet's declaration and not from an existing schema
  // entry.
  packet.UpdateProperty(ksXMPBasic, "Rating", 3);
  packet.UpdateProperty(ksXMPMediaManagement, "InstanceID", vkSimple, "i");
  const std::string text = packet.XMLText();
  EXPECT_THAT(text, HasSubstr("<xap:Rating>3</xap:Rating>"));
  EXPECT_THAT(text, HasSubstr("<xapMM:InstanceID>i</xapMM:InstanceID>"));
  // The search text is also the beginning of "xmlns:xmpMM", so it rules out both default prefixes
  // at once.
  EXPECT_THAT(text, Not(HasSubstr("xmlns:xmp")));
  EXPECT_EQ(Property(*Reparsed(packet), ksXMPBasic, "Rating").ReadValue(), "3");
}

// A sub-property is named as FindSubProperty names it: an alternative's
// item by its xml:lang, a field by its local name. Removing "de" takes the
// German item, and an empty value for x-default takes the default away.
TEST(XMPModel, SubPropertiesAreRemovedByTheirName) {
  TXMPPacket packet;
  Load(packet, Packet("<rdf:Description" + kDcNs + kExifNs + "><dc:title><rdf:Alt>"
                      "<rdf:li xml:lang=\"x-default\">Harbour</rdf:li><rdf:li xml:lang=\"de\">Hafen</rdf:li>"
                      "</rdf:Alt></dc:title><exif:Flash rdf:parseType=\"Resource\"><exif:Fired>True</exif:Fired>"
                      "<exif:Mode>2</exif:Mode></exif:Flash></rdf:Description>"));
  TXMPProperty& title = Property(packet, ksDublinCore, "title");
  EXPECT_FALSE(title.RemoveSubProperty("li")) << "the element's name is no item's name";
  EXPECT_TRUE(title.RemoveSubProperty("de"));
  EXPECT_EQ(Items(title), std::vector<std::string>{"x-default=Harbour"});
  // An update with an empty value acts as a removal here as well, on the level of a single item.
  title.UpdateSubProperty("x-default", vkSimple, "");
  EXPECT_EQ(title.GetSubPropertyCount(), 0);
  TXMPProperty& flash = Property(packet, ksExif, "Flash");
  EXPECT_TRUE(flash.RemoveSubProperty("Mode"));
  EXPECT_EQ(Items(flash), std::vector<std::string>{"Fired=True"});
  auto again = Reparsed(packet);
  // The title itself survives without items. Property would throw if the last removal had taken
  // the property along.
  EXPECT_EQ(Property(*again, ksDublinCore, "title").GetSubPropertyCount(), 0);
  EXPECT_THAT(packet.XMLText(), Not(HasSubstr("Hafen")));
}

// Windows writes Microsoft Photo properties under ".../photo/1.0/", others
// under ".../photo/1.0"; a packet holding both (as attributes, as elements)
// keeps one rating after an update and none after a removal.
TEST(XMPModel, MicrosoftPhotoUnderBothSpellingsIsOneSchema) {
  // The two URIs differ in the final slash alone. The shapes below put the properties in
  // attributes, in elements and in one of each, with the slash first or last.
  const std::string slash = "xmlns:MP1=\"http://ns.microsoft.com/photo/1.0/\"";
  const std::string plain = "xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0\"";
  const std::string shapes[] = {
      Packet("<rdf:Description rdf:about=\"\" " + slash + " MP1:Rating=\"63\"/>"
             "<rdf:Description rdf:about=\"\" " + plain + " MicrosoftPhoto:Rating=\"75\"/>"),
      Packet("<rdf:Description rdf:about=\"\" " + slash + "><MP1:Rating>63</MP1:Rating></rdf:Description>"
             "<rdf:Description rdf:about=\"\" " + plain + "><MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating>"
             "</rdf:Description>"),
      Packet("<rdf:Description rdf:about=\"\" " + plain + " MicrosoftPhoto:Rating=\"75\"/>"
             "<rdf:Description rdf:about=\"\" " + slash + "><MP1:Rating>63</MP1:Rating></rdf:Description>"),
  };
  for (const std::string& xml : shapes) {
    SCOPED_TRACE(xml);
    for (const TXMPUpdatePolicy policy : {upAlwaysWrite, upUpdateExisting}) {
      TXMPPacket packet;
      Load(packet, xml);
      packet.SetUpdatePolicy(policy);
      // One update has to clear both old ratings, 63 and 75, wherever they stand, before a single
      // 50 remains.
      packet.UpdateProperty(ksMicrosoftPhoto, "Rating", vkSimple, "50");
      const std::string text = packet.XMLText();
      EXPECT_THAT(text, Not(HasSubstr("63")));
      EXPECT_THAT(text, Not(HasSubstr("75")));
      // Looks for the value as element text without a prefix, so the test does not depend on which
      // of the two spellings the rating is kept under.
      EXPECT_THAT(text, HasSubstr(">50<"));
    }
    TXMPPacket packet;
    Load(packet, xml);
    // A single call removes the rating under both spellings; the bare word "Rating" would be found
    // in an attribute as well as in an element.
    EXPECT_TRUE(packet.RemoveProperty(ksMicrosoftPhoto, "Rating"));
    EXPECT_THAT(packet.XMLText(), Not(HasSubstr("Rating")));
  }
}

// ----------------------------------------------------------- extended XMP

namespace {

// An APP1 segment's data holding one part of extended XMP.
std::string ExtensionSegment(const std::string& guid, std::uint32_t fullLength, std::uint32_t offset,
                             const std::string& part) {
  // The layout is the signature, the GUID's 32 characters, the full length and the part's offset
  // as four bytes each with the highest first, then the part. An offset of 100 is written as 00 00
  // 00 64.
  std::string out(XMPExtensionSignature);
  out += guid;
  for (const std::uint32_t v : {fullLength, offset})
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
  return out + part;
}

void Add(TExtendedXMP& extended, const std::string& segment) {
  // AddSegment answers whether the segment is of the extension kind, not whether it is usable: a
  // header cut short gives true as well. The return value therefore says nothing about the later
  // join.
  EXPECT_TRUE(extended.AddSegment(std::as_bytes(std::span(segment))));
}

}  // namespace

// The extension is found by its GUID, joined in the order of the offsets
// (whatever the order of the segments), checked against its MD5 digest and
// merged into the packet, which loses the reference; a property the main
// part holds is not taken twice. Anything that does not check out leaves the
// packet as read.
TEST(XMPRead, ExtendedXMPIsJoinedWhenWholeAndChecked) {
  // Holds one property of each sort the merge must handle: an attribute, a simple element, an
  // array, and a dc:format that conflicts with the one in the main packet.
  const std::string extension =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + kRdf + "'>"
      "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='Kelvane'"
      " xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<pdf:Title>Hafen im Nebel</pdf:Title><dc:format>image/png</dc:format>"
      "<dc:subject><rdf:Bag><rdf:li>Hafen</rdf:li><rdf:li>Nebel</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // The GUID doubles as the checksum: it is the MD5 of the whole extension in upper-case hex. Any
  // edit to the text above changes it, so it is computed and not written out.
  const std::string guid = Md5Hex(std::as_bytes(std::span(extension)));
  // Builds the main packet and puts the reference inside the start tag of the description. The ">"
  // that follows closes that tag in the attribute form and the end tag of the reference in the
  // element form, which is why the latter is passed without its last character.
  const auto main = [&](const std::string& reference) {
    return std::string(XMPSignature) +
           Packet("<rdf:Description rdf:about='' " + kDcNs + " xmlns:xmpNote='http://ns.adobe.com/xmp/note/'" +
                  reference + "><dc:format>image/jpeg</dc:format></rdf:Description>");
  };
  const auto n = static_cast<std::uint32_t>(extension.size());
  // The extension is cut at byte 100: this part covers 0 to 99 and the next one the rest. Both
  // carry the full length of the whole.
  const std::string first = ExtensionSegment(guid, n, 0, extension.substr(0, 100));
  const std::string second = ExtensionSegment(guid, n, 100, extension.substr(100));
  for (const std::string& reference :
       {" xmpNote:HasExtendedXMP='" + guid + "'", "><xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP"}) {
    // The reference as an attribute and as an element ("><" closes the
    // description's start tag before the element).
    const std::string bytes = main(reference);
    TExtendedXMP extended;
    Add(extended, second);  // the later part first, as in ExtendedXMP.jpg
    Add(extended, first);
    EXPECT_FALSE(extended.AddSegment(std::as_bytes(std::span(bytes)))) << "the main packet is no part";
    TXMPPacket packet;
    TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    ASSERT_TRUE(packet.TryLoadFromStream(stream, &extended)) << bytes;
    const std::string text = packet.XMLText();
    EXPECT_THAT(text, Not(HasSubstr("HasExtendedXMP")));
    auto again = Reparsed(packet);
    EXPECT_EQ(Property(*again, ksPDF, "Title").ReadValue(), "Hafen im Nebel");
    EXPECT_EQ(Property(*again, ksDublinCore, "subject").ReadValue(), "Hafen,Nebel");
    EXPECT_EQ(Property(*again, ksDublinCore, "format").ReadValue(), "image/jpeg") << "the main part wins";
    EXPECT_THAT(text, HasSubstr("pdf:Producer=\"Kelvane\""));
    EXPECT_EQ(text.find("image/png"), std::string::npos);
  }

  // What is not taken: a part missing, a wrong digest, another GUID, parts
  // that overlap, a full length past the bound.
  const std::string otherGuid(32, 'A');
  // The altered part has the same length and offset as the real one, so the parts still fit
  // together and the digest alone tells them apart.
  const std::string tampered = ExtensionSegment(guid, n, 100, "X" + extension.substr(101));
  // In the overlapping case the extra part covers bytes 99 and 100, which the first and second
  // parts already hold. In the last case the text is complete, but its stated length is one above
  // the limit.
  const std::vector<std::vector<std::string>> broken = {
      {first},
      {first, tampered},
      {ExtensionSegment(otherGuid, n, 0, extension.substr(0, 100)),
       ExtensionSegment(otherGuid, n, 100, extension.substr(100))},
      {first, ExtensionSegment(guid, n, 99, extension.substr(99, 2)), second},
      {ExtensionSegment(guid, TExtendedXMP::kMaxLength + 1, 0, extension)},
  };
  for (const auto& segments : broken) {
    TExtendedXMP extended;
    for (const std::string& s : segments) Add(extended, s);
    const std::string bytes = main(" xmpNote:HasExtendedXMP='" + guid + "'");
    TXMPPacket packet;
    TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // An extension that does not check out is no reason to refuse the packet: the load succeeds,
    // the reference stays and none of the extension's properties appear.
    ASSERT_TRUE(packet.TryLoadFromStream(stream, &extended));
    EXPECT_THAT(packet.XMLText(), HasSubstr("HasExtendedXMP"));
    EXPECT_FALSE(HasProperty(packet, ksPDF, "Title"));
  }
  // A header cut short is a part, and dropped.
  TExtendedXMP cut;
  // The header ends after the GUID, without the eight bytes of length and offset.
  Add(cut, std::string(XMPExtensionSignature) + guid);
  EXPECT_TRUE(cut.IsEmpty());
}

TEST(XMPRead, Md5OfKnownTexts) {
  // RFC 1321, A.5, and a text of more than one block.
  const std::pair<std::string, std::string> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
  };
  // The text of 56 letters tests the padding: MD5 works on blocks of 64 bytes and ends with a
  // marker byte and an 8-byte length, and 56 + 1 + 8 is 65, so a second block is needed. The 80
  // digits fill more than one block by themselves.
  for (const auto& [text, digest] : cases) EXPECT_EQ(Md5Hex(std::as_bytes(std::span(text))), digest) << text;
}
