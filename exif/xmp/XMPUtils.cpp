#include "exif/xmp/XMPUtils.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "exif/base/Md5.h"
#include "exif/base/StreamHelper.h"

namespace zelk {

const std::array<TXMPKnownSchemaInfo, 13> KnownSchemas = {{
    {ksCameraRaw, "crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {ksDublinCore, "dc", "http://purl.org/dc/elements/1.1/"},
    {ksExif, "exif", "http://ns.adobe.com/exif/1.0/"},
    {ksMicrosoftPhoto, "MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0"},
    {ksPDF, "pdf", "http://ns.adobe.com/pdf/1.3/"},
    {ksPhotoshop, "photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {ksTIFF, "tiff", "http://ns.adobe.com/tiff/1.0/"},
    {ksXMPBasic, "xmp", "http://ns.adobe.com/xap/1.0/"},
    {ksXMPBasicJobTicket, "xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {ksXMPDynamicMedia, "xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {ksXMPMediaManagement, "xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {ksXMPPagedText, "xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {ksXMPRights, "xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
}};

// The xpacket wrapper with the fixed packet id that XMP prescribes, and
// x:xmpmeta around the RDF.
const std::string_view DefaultPacketText =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\r\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\r\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
    "  </rdf:RDF>\r\n"
    "</x:xmpmeta>\r\n"
    "<?xpacket end='w'?>";

namespace {

constexpr const char* kSubPropertiesMustBeNamed = "Sub-properties must be named";
constexpr const char* kNoSubProperties = "Property type does not support sub-properties";
constexpr const char* kNoSingleValueForStructure = "Cannot assign a single value to a structure property";
constexpr const char* kPreferredPrefixMissing =
    "The schema's PreferredPrefix property must be set before a new item can be added";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case: <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string LowerCase(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

std::string TrimRight(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(0, end);
}

std::string_view ContainerName(TXMPValueKind kind) {
  switch (kind) {
    case vkStructure: return "rdf:Description";
    case vkAlt: return "rdf:Alt";
    case vkBag: return "rdf:Bag";
    default: return "rdf:Seq";
  }
}

// RDF/XML syntax 2.11: parseType="Resource" makes the property element
// itself the structure's node.
bool HasResourceParseType(TXmlNode element) { return element.GetAttribute(RdfNamespaceURI, "parseType") == "Resource"; }

// An ISO 8601 date-time as XMP writes it, to milliseconds; the TDateTime
// convention: whole days from 30 December 1899, the time of day as the
// (absolute) fraction.
std::string FormatDateTime(TDateTime value, bool isUTC) {
  constexpr long long kMsPerDay = 86400000;
  double days = std::trunc(value);
  long long ms = std::isfinite(value) ? std::llround(std::fabs(value - days) * kMsPerDay) : 0;
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
  int year, month, day;
  DecodeDate(days, year, month, day);
  const int hour = static_cast<int>(ms / 3600000), minute = static_cast<int>(ms / 60000 % 60);
  const int second = static_cast<int>(ms / 1000 % 60), milli = static_cast<int>(ms % 1000);
  return Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d%s", year, month, day, hour, minute, second, milli,
                isUTC ? "Z" : "");
}

// An rdf:Description: its namespace letter for letter (namespace names are
// compared as strings, Namespaces in XML 1.0, 2.3), its local name without
// regard to case. By namespace, not by prefix: a packet
// whose "rdf" prefix is bound to another URI gets its new descriptions
// under another prefix, and they must read back.
bool IsDescription(TXmlNode node) {
  return node.IsElement() && node.NamespaceURI() == RdfNamespaceURI &&
         SameText(node.LocalName(), "Description");
}

// The wrapper's rdf:RDF: the first top-level element named xmpmeta or
// xapmeta (any prefix), then its first child element named rdf:RDF in the
// RDF namespace, letter for letter. One whose "rdf" prefix means another
// URI (also the RDF one in other case) is no RDF: the
// arrays and descriptions written into it would get another prefix, which
// the reader, taking "rdf:Seq", "rdf:li" ... by name, would not read back.
TXmlNode FindRDFElement(const TXmlDocument& document) {
  TXmlNode wrapper = document.FirstChild();
  while (wrapper && !(wrapper.IsElement() && (wrapper.LocalName() == "xmpmeta" || wrapper.LocalName() == "xapmeta")))
    wrapper = wrapper.NextSibling();
  TXmlNode rdf = wrapper.FirstElementChild();
  while (rdf && !(rdf.HasQualifiedName("rdf:RDF") && rdf.NamespaceURI() == RdfNamespaceURI))
    rdf = rdf.NextElementSibling();
  return rdf;
}

const std::string& DefaultPacketSerialised() {
  static const std::string text = [] {
    TXmlParseResult result;
    auto document = TXmlDocument::Parse(DefaultPacketText, result);
    assert(document);
    return document->Serialise();
  }();
  return text;
}

}  // namespace

const TXMPKnownSchemaInfo& KnownSchemaInfo(TXMPKnownSchema kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index < 1 || index > KnownSchemas.size()) throw std::out_of_range("no known XMP schema of that kind");
  return KnownSchemas[index - 1];
}

namespace {

// Windows writes the Microsoft Photo namespace with a slash at the end
// (".../photo/1.0/"), where the known URI has none: a packet that holds the
// schema under that spelling has it already, and its properties are updated
// there rather than in a second schema of the same name beside it.
constexpr std::string_view MicrosoftPhotoSlashURI = "http://ns.microsoft.com/photo/1.0/";

}  // namespace

TXMPKnownSchema FindKnownSchema(std::string_view uri) {
  for (const TXMPKnownSchemaInfo& info : KnownSchemas) {
    if (SameText(info.URI, uri)) return info.Kind;
  }
  if (SameText(MicrosoftPhotoSlashURI, uri)) return ksMicrosoftPhoto;
  return ksUnknown;
}

// ------------------------------------------------------------- enumerator

TXMPProperty& TXMPPropertyEnumerator::GetCurrent() const { return FList->GetProperty(FIndex); }

bool TXMPPropertyEnumerator::MoveNext() {
  ++FIndex;
  return FIndex < FList->GetPropertyCount();
}

// --------------------------------------------------------------- property

TXMPProperty::TXMPProperty(TXMPSchema& schema, TXmlNode element, TXMPProperty* parent)
    : FSchema(&schema), FElement(element), FParent(parent) {
  assert(element.IsElement());
}

TXmlDocument& TXMPProperty::Document() const { return *FSchema->GetOwner().GetDocument(); }

void TXMPProperty::DetectKind() {
  FKind = vkSimple;
  FValueNode = {};
  FKindKnown = true;
  if (HasResourceParseType(FElement)) {
    FKind = vkStructure;
    FValueNode = FElement;
    return;
  }
  for (TXmlNode child = FElement.FirstChild(); child; child = child.NextSibling()) {
    if (child.IsText()) {
      FValueNode = child;
      return;
    }
    if (!child.IsElement()) continue;
    // Items of arrays are read the same way as properties, so that an item
    // holding a structure or an array is not taken for an empty text (and
    // a text written into it would not make invalid RDF).
    FValueNode = child;
    if (child.HasQualifiedName("rdf:Alt")) FKind = vkAlt;
    else if (child.HasQualifiedName("rdf:Bag")) FKind = vkBag;
    else if (child.HasQualifiedName("rdf:Seq")) FKind = vkSeq;
    else if (child.HasQualifiedName("rdf:Description")) FKind = vkStructure;
    return;
  }
  // An empty property element whose property attributes are the fields of
  // a structure (RDF/XML syntax 2.12).
  if (FElement.HasPropertyAttributes()) {
    FKind = vkStructure;
    FValueNode = FElement;
  }
}

TXMPValueKind TXMPProperty::GetKind() {
  if (!FKindKnown) DetectKind();
  return FKind;
}

std::string TXMPProperty::GetName() const {
  if (FParent) {
    TXMPProperty& parent = *FParent;
    const TXMPValueKind kind = parent.GetKind();
    if (kind == vkAlt) return FElement.GetAttribute(XmlNamespaceURI, "lang");
    if (kind == vkBag || kind == vkSeq) return {};
  }
  return std::string(FElement.LocalName());
}

// Takes the value out of the element: the value node, or, for a structure
// held by the property element itself, its fields and the attributes that
// make it one.
void TXMPProperty::ClearValue() {
  TXmlDocument& document = Document();
  if (FValueNode && FValueNode == FElement) {
    while (TXmlNode child = FElement.FirstChild()) document.Remove(child);
    document.RemoveAttribute(FElement, RdfNamespaceURI, "parseType");
    for (const TXmlAttribute& a : FElement.PropertyAttributes()) document.RemoveAttribute(FElement, a.NamespaceURI, a.LocalName);
  } else if (FValueNode) {
    document.Remove(FValueNode);
  }
  FValueNode = {};
}

// Fields written as property attributes become field elements of a
// parseType="Resource" structure, the same RDF, so that they can be edited
// as sub-properties.
void TXMPProperty::ExpandAttributeFields() {
  const auto attributes = FElement.PropertyAttributes();
  if (attributes.empty()) return;
  TXmlDocument& document = Document();
  for (const TXmlAttribute& a : attributes) {
    const std::string name = a.Prefix.empty() ? a.LocalName : a.Prefix + ":" + a.LocalName;
    document.AppendText(document.AppendElement(FElement, a.NamespaceURI, name), a.Value);
    document.RemoveAttribute(FElement, a.NamespaceURI, a.LocalName);
  }
  document.SetAttribute(FElement, RdfNamespaceURI, "rdf:parseType", "Resource");
}

std::unique_ptr<TXMPProperty> TXMPProperty::MakeSubProperty(TXmlNode element) {
  return std::make_unique<TXMPProperty>(*FSchema, element, this);
}

void TXMPProperty::LoadSubProperties() {
  if (FSubPropertiesLoaded) return;
  FSubPropertiesLoaded = true;
  FSubProperties.clear();
  const TXMPValueKind kind = GetKind();
  if (kind == vkSimple) return;
  if (FValueNode == FElement) ExpandAttributeFields();
  for (TXmlNode child = FValueNode.FirstElementChild(); child; child = child.NextElementSibling()) {
    if (kind != vkStructure) {
      if (!child.HasQualifiedName("rdf:li")) continue;
      if (kind == vkAlt && !child.HasAttribute(XmlNamespaceURI, "lang")) continue;
    }
    FSubProperties.push_back(MakeSubProperty(child));
  }
}

int TXMPProperty::GetSubPropertyCount() {
  LoadSubProperties();
  return static_cast<int>(FSubProperties.size());
}

TXMPProperty& TXMPProperty::GetSubProperty(int index) {
  LoadSubProperties();
  if (index < 0 || index >= static_cast<int>(FSubProperties.size())) throw std::out_of_range("sub-property index");
  return *FSubProperties[static_cast<std::size_t>(index)];
}

bool TXMPProperty::HasSubProperties() { return GetKind() != vkSimple; }

std::string TXMPProperty::ReadValue(const std::string& defaultValue) {
  switch (GetKind()) {
    case vkSimple: return FValueNode ? FValueNode.NodeValue() : defaultValue;
    case vkStructure: return defaultValue;
    case vkAlt: return FindOrAddSubProperty("x-default").ReadValue(defaultValue);
    default: break;
  }
  LoadSubProperties();
  if (FSubProperties.empty()) return defaultValue;
  if (FSubProperties.size() == 1) return FSubProperties[0]->ReadValue(defaultValue);
  std::string joined;
  for (std::size_t i = 0; i < FSubProperties.size(); ++i) {
    if (i > 0) joined += ',';
    joined += FSubProperties[i]->ReadValue("");
  }
  return joined;
}

void TXMPProperty::WriteValue(const std::string& value) {
  switch (GetKind()) {
    case vkSimple:
      if (FValueNode && FValueNode.IsText()) {
        FValueNode.SetNodeValue(value);
      } else {
        // An element in place of the text, or an rdf:resource reference,
        // would make the element hold two values: the text replaces them.
        TXmlDocument& document = Document();
        if (FValueNode) document.Remove(FValueNode);
        document.RemoveAttribute(FElement, RdfNamespaceURI, "resource");
        FValueNode = document.AppendText(FElement, value);
      }
      return;
    case vkStructure: throw EInvalidXMPOperation(kNoSingleValueForStructure);
    case vkAlt: FindOrAddSubProperty("x-default").WriteValue(value); return;
    default: break;
  }
  std::vector<std::string> parts;
  std::string part;
  for (const char c : value) {
    if (c == ',' || c == ';') {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  SetSubPropertyCount(static_cast<int>(parts.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TXMPProperty& item = *FSubProperties[i];
    item.SetKind(vkSimple);
    item.WriteValue(parts[i]);
  }
}

void TXMPProperty::SetKind(TXMPValueKind kind) {
  if (kind == GetKind()) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string text;
  if (kind != vkSimple) {
    LoadSubProperties();
    pairs.reserve(FSubProperties.size());
    for (const auto& sub : FSubProperties) pairs.emplace_back(sub->GetName(), sub->ReadValue(""));
  } else {
    text = ReadValue("");
  }
  ClearValue();
  FKind = kind;
  FSubProperties.clear();
  FSubPropertiesLoaded = true;
  if (kind == vkSimple) {
    WriteValue(text);
    return;
  }
  FValueNode = Document().AppendElement(FElement, RdfNamespaceURI, ContainerName(kind));
  for (const auto& [name, value] : pairs) AddSubProperty(name).WriteValue(value);
}

void TXMPProperty::SetSubPropertyCount(int count) {
  if (count < 0) count = 0;
  LoadSubProperties();
  const auto wanted = static_cast<std::size_t>(count);
  if (wanted == FSubProperties.size()) return;
  const TXMPValueKind kind = GetKind();
  if (kind == vkSimple) throw EInvalidXMPOperation(kNoSubProperties);
  TXmlDocument& document = Document();
  while (FSubProperties.size() > wanted) {
    document.Remove(FSubProperties.back()->FElement);
    FSubProperties.pop_back();
  }
  while (FSubProperties.size() < wanted) {
    TXmlNode element;
    if (kind == vkStructure) {
      const std::string_view prefix = FElement.Prefix();
      const std::string name = prefix.empty() ? "NewSubProperty" : std::string(prefix) + ":NewSubProperty";
      element = document.AppendElement(FValueNode, FElement.NamespaceURI(), name);
    } else {
      element = document.AppendElement(FValueNode, RdfNamespaceURI, "rdf:li");
      if (kind == vkAlt) document.SetAttribute(element, XmlNamespaceURI, "xml:lang", "");
    }
    FSubProperties.push_back(MakeSubProperty(element));
  }
}

bool TXMPProperty::FindSubProperty(const std::string& name, TXMPProperty*& property) {
  property = nullptr;
  const TXMPValueKind kind = GetKind();
  if (kind != vkStructure && kind != vkAlt) return false;
  LoadSubProperties();
  for (const auto& sub : FSubProperties) {
    const bool match = kind == vkStructure
                           ? sub->FElement.LocalName() == name
                           : sub->FElement.LocalName() == "li" &&
                                 SameText(sub->FElement.GetAttribute(XmlNamespaceURI, "lang"), name);
    if (match) {
      property = sub.get();
      return true;
    }
  }
  return false;
}

TXMPProperty& TXMPProperty::FindOrAddSubProperty(const std::string& name) {
  TXMPProperty* property;
  return FindSubProperty(name, property) ? *property : AddSubProperty(name);
}

TXMPProperty& TXMPProperty::AddSubProperty(const std::string& name) {
  const TXMPValueKind kind = GetKind();
  if (kind == vkSimple) throw EInvalidXMPOperation(kNoSubProperties);
  if (name.empty() && (kind == vkStructure || kind == vkAlt)) throw EInvalidXMPOperation(kSubPropertiesMustBeNamed);
  LoadSubProperties();
  TXmlDocument& document = Document();
  TXmlNode element;
  if (kind == vkStructure) {
    const std::string_view prefix = FElement.Prefix();
    element = document.AppendElement(FValueNode, FElement.NamespaceURI(),
                                     prefix.empty() ? name : std::string(prefix) + ":" + name);
  } else {
    element = document.AppendElement(FValueNode, RdfNamespaceURI, "rdf:li");
    // An item of a bag or sequence has no language unless one is named.
    if (kind == vkAlt || !name.empty()) document.SetAttribute(element, XmlNamespaceURI, "xml:lang", name);
  }
  FSubProperties.push_back(MakeSubProperty(element));
  return *FSubProperties.back();
}

bool TXMPProperty::RemoveSubProperty(const std::string& name) {
  LoadSubProperties();
  // By the sub-property's name: a field's local name, an alternative item's
  // xml:lang ("x-default", "de"), as FindSubProperty and AddSubProperty name
  // them; the items' element name rdf:li names none of them.
  for (auto it = FSubProperties.begin(); it != FSubProperties.end(); ++it) {
    if ((*it)->GetName() != name) continue;
    Document().Remove((*it)->FElement);
    FSubProperties.erase(it);
    return true;
  }
  return false;
}

void TXMPProperty::UpdateSubProperty(const std::string& name, TXMPValueKind kind, const std::string& value) {
  const TXMPUpdatePolicy policy = FSchema->GetOwner().GetUpdatePolicy();
  if (policy == upRemove || value.empty()) {
    RemoveSubProperty(name);
    return;
  }
  TXMPProperty* sub;
  if (!FindSubProperty(name, sub)) {
    if (policy == upUpdateExisting) return;
    if (GetKind() != vkStructure && GetKind() != vkAlt) SetKind(vkStructure);
    sub = &AddSubProperty(name);
  }
  sub->SetKind(kind);
  sub->WriteValue(value);
}

void TXMPProperty::UpdateSubProperty(const std::string& name, int value) {
  UpdateSubProperty(name, vkSimple, std::to_string(value));
}

void TXMPProperty::UpdateSubProperty(const std::string& name, bool value) {
  UpdateSubProperty(name, vkSimple, std::string(value ? "True" : "False"));
}

// ----------------------------------------------------------------- schema

TXMPSchema::TXMPSchema(TXMPPacket& packet, const std::string& uri, TXmlNode description)
    : FPacket(&packet), FDescription(description), FURI(uri) {
  assert(!uri.empty() && description.IsElement());
  FKind = FindKnownSchema(uri);
  if (FKind == ksUnknown) return;
  const TXMPKnownSchemaInfo& info = KnownSchemaInfo(FKind);
  // A packet that already names the namespace by another prefix (xap for
  // XMP Basic, as older writers do) keeps that prefix for new properties:
  // readers built on Adobe's XMP toolkit refuse a packet whose descriptions
  // give one namespace two prefixes.
  std::string_view prefix = description.PrefixInScopeFor(uri);
  for (const TXmlNode other : packet.Descriptions()) {
    if (!prefix.empty()) break;
    prefix = other.PrefixDeclaredFor(uri);
  }
  FPreferredPrefix = prefix.empty() ? info.PreferredPrefix : prefix;
  packet.GetDocument()->DeclareNamespace(description, FPreferredPrefix, prefix.empty() ? info.URI : uri);
}

TXMPProperty& TXMPSchema::GetProperty(int index) {
  if (index < 0 || index >= static_cast<int>(FProperties.size())) throw std::out_of_range("property index");
  return *FProperties[static_cast<std::size_t>(index)];
}

// A schema's properties are top-level: their name is their element's local
// name, compared here without building a string for each.
bool TXMPSchema::FindProperty(const std::string& name, TXMPProperty*& property) {
  for (const auto& p : FProperties) {
    if (p->GetElement().LocalName() == name) {
      property = p.get();
      return true;
    }
  }
  property = nullptr;
  return false;
}

TXMPProperty& TXMPSchema::AddProperty(const std::string& name) {
  if (FPreferredPrefix.empty()) throw EInvalidXMPOperation(kPreferredPrefixMissing);
  TXmlNode element = FPacket->GetDocument()->AppendElement(FDescription, FURI, FPreferredPrefix + ":" + name);
  FProperties.push_back(std::make_unique<TXMPProperty>(*this, element, nullptr));
  return *FProperties.back();
}

TXMPProperty& TXMPSchema::AdoptPropertyElement(TXmlNode element) {
  if (FPreferredPrefix.empty()) FPreferredPrefix = element.Prefix();
  FProperties.push_back(std::make_unique<TXMPProperty>(*this, element, nullptr));
  return *FProperties.back();
}

bool TXMPSchema::RemoveProperty(const std::string& name) {
  if (name.empty()) return false;
  for (auto it = FProperties.begin(); it != FProperties.end(); ++it) {
    if ((*it)->GetElement().LocalName() != name) continue;
    FPacket->GetDocument()->Remove((*it)->GetElement());
    FProperties.erase(it);
    return true;
  }
  return false;
}

// ----------------------------------------------------------------- packet

TXMPPacket::TXMPPacket() = default;
TXMPPacket::~TXMPPacket() = default;

void TXMPPacket::Clear() {
  FSchemas.clear();
  FRDFElement = {};
  FDocument.reset();
}

void TXMPPacket::EnsureDocument() {
  if (FDocument) return;
  TXmlParseResult result;
  FDocument = TXmlDocument::Parse(DefaultPacketText, result);
  assert(FDocument);
  FRDFElement = FindRDFElement(*FDocument);
}

TXMPSchema& TXMPPacket::GetSchema(int index) const {
  if (index < 0 || index >= static_cast<int>(FSchemas.size())) throw std::out_of_range("schema index");
  return *FSchemas[static_cast<std::size_t>(index)];
}

bool TXMPPacket::FindSchema(std::string_view uri, TXMPSchema*& schema) const {
  schema = nullptr;
  if (!FDocument) return false;
  const auto it = std::lower_bound(FSchemas.begin(), FSchemas.end(), uri,
                                   [](const auto& s, std::string_view u) { return CompareText(s->GetURI(), u) < 0; });
  if (it == FSchemas.end() || CompareText((*it)->GetURI(), uri) != 0) return false;
  schema = it->get();
  return true;
}

bool TXMPPacket::FindSchema(TXMPKnownSchema kind, TXMPSchema*& schema) const {
  if (FindSchema(KnownSchemaInfo(kind).URI, schema)) return true;
  return kind == ksMicrosoftPhoto && FindSchema(MicrosoftPhotoSlashURI, schema);
}

TXMPSchema& TXMPPacket::FindOrAddSchema(TXMPKnownSchema kind) {
  TXMPSchema* existing;
  if (FindSchema(kind, existing)) return *existing;
  return FindOrAddSchema(std::string(KnownSchemaInfo(kind).URI), TXmlNode());
}

TXMPSchema& TXMPPacket::FindOrAddSchema(const std::string& uri, TXmlNode description) {
  EnsureDocument();
  TXMPSchema* existing;
  if (FindSchema(uri, existing)) return *existing;
  if (!description) {
    description = FDocument->AppendElement(FRDFElement, RdfNamespaceURI, "rdf:Description");
    FDocument->SetAttribute(description, RdfNamespaceURI, "rdf:about", GetAboutValue());
  } else if (!FSchemas.empty() && description.GetAttribute(RdfNamespaceURI, "about").empty() &&
             description.GetPlainAttribute("about").empty()) {
    // A description that names its resource keeps the name; one that does
    // not gets the packet's.
    FDocument->SetAttribute(description, RdfNamespaceURI, "rdf:about", GetAboutValue());
  }
  auto schema = std::make_unique<TXMPSchema>(*this, uri, description);
  const auto at = std::lower_bound(FSchemas.begin(), FSchemas.end(), uri,
                                   [](const auto& s, std::string_view u) { return CompareText(s->GetURI(), u) < 0; });
  return **FSchemas.insert(at, std::move(schema));
}

TXMPSchema& TXMPPacket::FindOrAddSchema(std::string_view uri, std::string_view preferredPrefix) {
  const TXMPKnownSchema kind = FindKnownSchema(uri);
  if (kind != ksUnknown) return FindOrAddSchema(kind);
  TXMPSchema& schema = FindOrAddSchema(std::string(uri), TXmlNode());
  if (schema.GetPreferredPrefix().empty()) {
    // As for the known namespaces: a prefix the packet already uses for the
    // namespace is kept, so that it never names one namespace by two.
    std::string_view prefix = schema.GetDescription().PrefixInScopeFor(uri);
    for (const TXmlNode other : Descriptions()) {
      if (!prefix.empty()) break;
      prefix = other.PrefixDeclaredFor(uri);
    }
    schema.SetPreferredPrefix(std::string(prefix.empty() ? preferredPrefix : prefix));
    FDocument->DeclareNamespace(schema.GetDescription(), schema.GetPreferredPrefix(), uri);
  }
  return schema;
}

bool TXMPPacket::RemoveProperty(std::string_view uri, const std::string& name) {
  if (!FDocument || name.empty()) return false;
  bool removed = RemoveAttributeForm(uri, name);
  TXMPSchema* schema;
  if (FindSchema(uri, schema)) {
    removed |= RemoveAttributeForm(schema->GetURI(), name);
    while (schema->RemoveProperty(name)) removed = true;
  }
  return removed;
}

bool TXMPPacket::FindAttributeProperty(std::string_view uri, std::string_view name, std::string& value) const {
  if (!FDocument) return false;
  for (const TXmlNode description : Descriptions()) {
    if (description.HasAttribute(uri, name)) {
      value = description.GetAttribute(uri, name);
      return true;
    }
  }
  return false;
}

bool TXMPPacket::SetAttributeProperty(std::string_view uri, std::string_view name, std::string_view value) {
  if (!FDocument) return false;
  for (const TXmlNode description : Descriptions()) {
    if (!description.HasAttribute(uri, name)) continue;
    const std::string_view prefix = description.PrefixInScopeFor(uri);
    const std::string qualified = prefix.empty() ? std::string(name) : std::string(prefix) + ":" + std::string(name);
    FDocument->SetAttribute(description, uri, qualified, value);
    return true;
  }
  return false;
}

std::string TXMPPacket::GetAboutValue() const {
  for (const auto& schema : FSchemas) {
    std::string about = schema->GetDescription().GetAttribute(RdfNamespaceURI, "about");
    if (about.empty()) about = schema->GetDescription().GetPlainAttribute("about");
    if (!about.empty()) return about;
  }
  return {};
}

std::vector<TXmlNode> TXMPPacket::Descriptions() const {
  std::vector<TXmlNode> out;
  for (TXmlNode child = FRDFElement.FirstElementChild(); child; child = child.NextElementSibling()) {
    if (IsDescription(child)) out.push_back(child);
  }
  return out;
}

// A property written as an attribute of an rdf:Description (RDF/XML
// syntax 2.5) is the same property as an element of that name: an update or a
// removal takes the attribute away, so that the packet never holds one
// property twice.
bool TXMPPacket::RemoveAttributeForm(std::string_view uri, const std::string& name) {
  if (!FDocument || name.empty()) return false;
  bool removed = false;
  for (TXmlNode description : Descriptions()) removed |= FDocument->RemoveAttribute(description, uri, name);
  return removed;
}

// The namespace URIs under which a packet may hold a known schema's
// properties: its own, and for Microsoft Photo also the spelling with the
// slash at the end.
std::span<const std::string_view> TXMPPacket::KindURIs(TXMPKnownSchema kind) {
  static const std::array<std::string_view, 2> microsoftPhoto{KnownSchemaInfo(ksMicrosoftPhoto).URI,
                                                               MicrosoftPhotoSlashURI};
  if (kind == ksMicrosoftPhoto) return microsoftPhoto;
  return {&KnownSchemaInfo(kind).URI, 1};
}

// Removes the property in attribute and element form under every spelling
// of the kind's namespace but keep's (the schema an update writes into), so
// that the packet holds it once.
bool TXMPPacket::RemoveOtherForms(TXMPKnownSchema kind, const std::string& name, const TXMPSchema* keep) {
  bool removed = false;
  for (const std::string_view uri : KindURIs(kind)) {
    removed |= RemoveAttributeForm(uri, name);
    TXMPSchema* schema;
    if (FindSchema(uri, schema) && schema != keep) {
      removed |= RemoveAttributeForm(schema->GetURI(), name);
      removed |= schema->RemoveProperty(name);
    }
  }
  return removed;
}

bool TXMPPacket::RemoveProperty(TXMPKnownSchema kind, const std::string& name) {
  if (!FDocument) return false;
  return RemoveOtherForms(kind, name, nullptr);
}

void TXMPPacket::RemoveProperties(TXMPKnownSchema kind, std::span<const std::string> names) {
  for (const std::string& name : names) RemoveProperty(kind, name);
}

void TXMPPacket::RemoveProperties(TXMPKnownSchema kind, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) RemoveProperty(kind, std::string(name));
}

// Finds the property an update with a non-empty value changes, creating it
// (and its schema) when the policy allows. A property found as an attribute
// of a description counts as existing: the attribute goes and the element
// takes its place.
bool TXMPPacket::PrepareUpdate(TXMPUpdatePolicy policy, TXMPKnownSchema kind, const std::string& name,
                               TXMPProperty*& property) {
  property = nullptr;
  TXMPSchema* schema = nullptr;
  const bool found = FindSchema(kind, schema);
  bool hadAttribute = RemoveOtherForms(kind, name, schema);
  if (found) hadAttribute |= RemoveAttributeForm(schema->GetURI(), name);
  if (!found) {
    if (policy != upAlwaysWrite && !hadAttribute) return false;
    schema = &FindOrAddSchema(kind);
  }
  if (!schema->FindProperty(name, property)) {
    if (policy != upAlwaysWrite && !hadAttribute) return false;
    property = &schema->AddProperty(name);
  }
  return true;
}

void TXMPPacket::ApplyUpdate(TXMPUpdatePolicy policy, TXMPKnownSchema kind, const std::string& name,
                             TXMPValueKind valueKind, const std::string& value) {
  if (policy == upRemove || value.empty()) {
    RemoveProperty(kind, name);
    return;
  }
  TXMPProperty* property;
  if (!PrepareUpdate(policy, kind, name, property)) return;
  property->SetKind(valueKind);
  property->WriteValue(TrimRight(value));
}

void TXMPPacket::UpdateProperty(TXMPKnownSchema kind, const std::string& name, TXMPValueKind valueKind,
                                const std::string& value) {
  ApplyUpdate(FUpdatePolicy, kind, name, valueKind, value);
  // Some writers use lower-case names in the tiff namespace (tiff:make);
  // such a twin is kept in step but never created.
  if (kind == ksTIFF && valueKind == vkSimple && !name.empty() && !(name[0] >= 'a' && name[0] <= 'z')) {
    const TXMPUpdatePolicy twinPolicy = FUpdatePolicy == upAlwaysWrite ? upUpdateExisting : FUpdatePolicy;
    ApplyUpdate(twinPolicy, kind, LowerCase(name), valueKind, value);
  }
}

void TXMPPacket::UpdateProperty(TXMPKnownSchema kind, const std::string& name, int value) {
  UpdateProperty(kind, name, vkSimple, std::to_string(value));
}

void TXMPPacket::UpdateArrayProperty(TXMPKnownSchema kind, const std::string& name, TXMPValueKind arrayKind,
                                     std::span<const std::string> values) {
  if (FUpdatePolicy == upRemove || values.empty()) {
    RemoveProperty(kind, name);
    return;
  }
  TXMPProperty* property;
  if (!PrepareUpdate(FUpdatePolicy, kind, name, property)) return;
  const TXMPValueKind current = property->GetKind();
  if (current == vkStructure || current == vkAlt) {
    TXMPSchema& schema = property->GetSchema();
    schema.RemoveProperty(name);
    property = &schema.AddProperty(name);
  }
  property->SetKind(arrayKind);
  property->SetSubPropertyCount(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    TXMPProperty& item = property->GetSubProperty(static_cast<int>(i));
    item.SetKind(vkSimple);  // an item that held a structure or array becomes a text
    item.WriteValue(values[i]);
  }
}

void TXMPPacket::UpdateSeqProperty(TXMPKnownSchema kind, const std::string& name, std::span<const std::string> values) {
  UpdateArrayProperty(kind, name, vkSeq, values);
}

void TXMPPacket::UpdateDateTimeProperty(TXMPKnownSchema kind, const std::string& name, TDateTime value, bool isUTC) {
  if (value == 0) {
    RemoveProperty(kind, name);
    return;
  }
  UpdateProperty(kind, name, vkSimple, FormatDateTime(value, isUTC));
}

// -------------------------------------------------------- reading, writing

// ----------------------------------------------------------- extended XMP

bool NamesExtendedXMP(std::span<const std::byte> packet) {
  const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
  return text.find("HasExtendedXMP") != std::string_view::npos;
}

bool TExtendedXMP::AddSegment(std::span<const std::byte> data) {
  const auto text = [&](std::size_t at, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data.data()) + at, size);
  };
  if (data.size() < XMPExtensionSignature.size() || text(0, XMPExtensionSignature.size()) != XMPExtensionSignature)
    return false;
  constexpr std::size_t kGUID = XMPExtensionSignature.size(), kLength = kGUID + 32, kOffset = kLength + 4,
                        kPart = kOffset + 4;
  if (data.size() < kPart) return true;
  const auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(data[at])) << 24 |
           static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(data[at + 1])) << 16 |
           static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(data[at + 2])) << 8 |
           static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(data[at + 3]));
  };
  const std::uint32_t fullLength = be32(kLength), offset = be32(kOffset);
  const std::span<const std::byte> part = data.subspan(kPart);
  if (fullLength > kMaxLength || offset > fullLength || part.size() > fullLength - offset ||
      FBytes + part.size() > kMaxLength)
    return true;
  FBytes += part.size();
  FParts.push_back({std::string(text(kGUID, 32)), fullLength, offset, std::vector<std::byte>(part.begin(), part.end())});
  return true;
}

std::string TExtendedXMP::Join(std::string_view guid) const {
  std::vector<const TPart*> parts;
  for (const TPart& part : FParts)
    if (SameText(part.GUID, guid)) parts.push_back(&part);
  if (parts.empty()) return {};
  // A segment written twice (the same offset) counts once.
  std::stable_sort(parts.begin(), parts.end(), [](const TPart* a, const TPart* b) { return a->Offset < b->Offset; });
  const std::uint32_t fullLength = parts.front()->FullLength;
  std::string joined;
  joined.reserve(fullLength);
  for (const TPart* part : parts) {
    if (part->FullLength != fullLength) return {};
    if (part->Offset < joined.size() && part->Offset + part->Data.size() <= joined.size() &&
        joined.compare(part->Offset, part->Data.size(), reinterpret_cast<const char*>(part->Data.data()),
                       part->Data.size()) == 0)
      continue;
    if (part->Offset != joined.size()) return {};  // a gap, or parts that overlap with other bytes
    joined.append(reinterpret_cast<const char*>(part->Data.data()), part->Data.size());
  }
  if (joined.size() != fullLength) return {};
  if (!SameText(Md5Hex(std::as_bytes(std::span(joined))), guid)) return {};
  return joined;
}

// Adds the extension's properties to the packet's document: each of its
// descriptions becomes one more description of the packet holding the
// properties (elements and attributes) that the packet does not hold
// already; then the reference to the extension goes, for it is resolved.
void TXMPPacket::JoinExtension(const TExtendedXMP& extended) {
  std::string guid;
  TXmlNode reference;
  for (TXmlNode description : Descriptions()) {
    guid = description.GetAttribute(XMPNoteNamespaceURI, "HasExtendedXMP");
    if (!guid.empty()) {
      reference = description;
      break;
    }
    for (TXmlNode e = description.FirstElementChild(); e; e = e.NextElementSibling()) {
      if (e.NamespaceURI() == XMPNoteNamespaceURI && e.LocalName() == "HasExtendedXMP") {
        for (TXmlNode t = e.FirstChild(); t; t = t.NextSibling())
          if (t.IsText()) guid += t.NodeValue();
        reference = e;
        break;
      }
    }
    if (reference) break;
  }
  while (!guid.empty() && static_cast<unsigned char>(guid.back()) <= 32) guid.pop_back();
  guid.erase(0, std::min(guid.find_first_not_of(" \t\r\n"), guid.size()));
  if (guid.size() != 32) return;
  const std::string joined = extended.Join(guid);
  if (joined.empty()) return;
  TXmlParseResult result;
  const std::unique_ptr<TXmlDocument> extension = TXmlDocument::Parse(joined, result);
  if (!extension) return;
  const TXmlNode rdf = FindRDFElement(*extension);
  if (!rdf) return;

  // What the packet holds already, by namespace and local name: the main
  // part wins over the extension.
  std::vector<std::pair<std::string, std::string>> held;
  const auto holds = [&](std::string_view uri, std::string_view name) {
    return std::binary_search(held.begin(), held.end(), std::pair<std::string, std::string>(uri, name));
  };
  for (TXmlNode description : Descriptions()) {
    for (TXmlNode e = description.FirstElementChild(); e; e = e.NextElementSibling())
      held.emplace_back(e.NamespaceURI(), e.LocalName());
    for (const TXmlAttribute& a : description.PropertyAttributes()) held.emplace_back(a.NamespaceURI, a.LocalName);
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());

  if (IsDescription(reference)) FDocument->RemoveAttribute(reference, XMPNoteNamespaceURI, "HasExtendedXMP");
  else FDocument->Remove(reference);
  std::string about;
  for (TXmlNode description : Descriptions()) {
    about = description.GetAttribute(RdfNamespaceURI, "about");
    if (!about.empty()) break;
  }
  for (TXmlNode from = rdf.FirstElementChild(); from; from = from.NextElementSibling()) {
    if (!IsDescription(from)) continue;
    TXmlNode into;
    const auto target = [&] {
      if (!into) {
        into = FDocument->AppendElement(FRDFElement, RdfNamespaceURI, "rdf:Description");
        FDocument->SetAttribute(into, RdfNamespaceURI, "rdf:about", about);
      }
      return into;
    };
    for (const TXmlAttribute& a : from.PropertyAttributes()) {
      if (holds(a.NamespaceURI, a.LocalName)) continue;
      FDocument->SetAttribute(target(), a.NamespaceURI, a.Prefix.empty() ? a.LocalName : a.Prefix + ":" + a.LocalName,
                              a.Value);
    }
    for (TXmlNode e = from.FirstElementChild(); e; e = e.NextElementSibling()) {
      if (e.NamespaceURI().empty() || holds(e.NamespaceURI(), e.LocalName())) continue;
      // The namespace is declared once on the description, not on each property.
      FDocument->DeclareNamespace(target(), e.Prefix(), e.NamespaceURI());
      FDocument->AppendCopy(target(), e);
    }
  }
}

bool TXMPPacket::TryLoadFromStream(TStream& stream, const TExtendedXMP* extended) {
  Clear();
  char head[29];
  const std::int64_t got = stream.Read(head, sizeof head);
  FHadAPP1Signature = got == static_cast<std::int64_t>(sizeof head) && std::string_view(head, sizeof head) == XMPSignature;
  if (!FHadAPP1Signature && got > 0) stream.Seek(-got, TSeekOrigin::soCurrent);

  // The rest of the stream, read in place from a memory stream.
  std::span<const std::byte> bytes;
  std::vector<std::byte> buffer;
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    bytes = memory->Remaining();
    stream.Seek(0, TSeekOrigin::soEnd);
  } else {
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
      const std::size_t at = buffer.size();
      buffer.resize(at + kChunk);
      const std::int64_t n = stream.Read(buffer.data() + at, static_cast<std::int64_t>(kChunk));
      buffer.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
      if (n <= 0) break;
    }
    bytes = buffer;
  }

  TXmlParseResult result;
  auto document = TXmlDocument::Parse(bytes, result);
  if (!document) return false;
  const TXmlNode rdf = FindRDFElement(*document);
  if (!rdf) return false;
  FDocument = std::move(document);
  FRDFElement = rdf;
  if (extended && !extended->IsEmpty()) JoinExtension(*extended);
  // Properties of one namespace mostly follow each other: the schema of the
  // last one is tried first.
  TXMPSchema* last = nullptr;
  std::string_view lastURI;
  for (TXmlNode description : Descriptions()) {
    for (TXmlNode element = description.FirstElementChild(); element; element = element.NextElementSibling()) {
      const std::string_view uri = element.NamespaceURI();
      if (uri.empty()) continue;
      if (!last || uri != lastURI) {
        last = &FindOrAddSchema(std::string(uri), description);
        lastURI = uri;
      }
      last->AdoptPropertyElement(element);
    }
  }
  return true;
}

void TXMPPacket::LoadFromStream(TStream& stream, const TExtendedXMP* extended) {
  if (!TryLoadFromStream(stream, extended)) throw EInvalidXMPPacket();
}

std::string TXMPPacket::XMLText() const { return FDocument ? FDocument->Serialise() : DefaultPacketSerialised(); }

void TXMPPacket::SaveToStream(TStream& stream) const {
  const std::string text = XMLText();
  if (FHadAPP1Signature) stream.WriteBuffer(XMPSignature.data(), static_cast<std::int64_t>(XMPSignature.size()));
  stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  WriteByte(stream, 0x20);
}

}  // namespace zelk
