#pragma once
// XMP packets (ISO 16684-1, and Adobe's rules for XMP in JPEG files) as
// schemas, properties and sub-properties over an XML DOM document that is
// edited in place: the schema and property objects are views over the
// document's nodes, so whatever the model does not understand (attributes,
// comments, other RDF forms, unknown top-level nodes) stays in the document
// and is written out again.
//
// A packet is read from a stream (an APP1 XMP segment's data with its
// identifier, or bare XML), changed through the update operations under the
// packet's UpdatePolicy, and written as a stream or as text. Values, names,
// prefixes and URIs are UTF-8 strings.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exif/base/DateTime.h"
#include "exif/base/Errors.h"
#include "exif/base/Persistent.h"
#include "exif/base/Streams.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/xmp/XmlDom.h"

namespace zelk {

inline constexpr std::string_view XMPNoteNamespaceURI = "http://ns.adobe.com/xmp/note/";

// The parts of extended XMP found in a JPEG's segments, joined on demand.
class TExtendedXMP {
public:
  // The most an extension may hold: far more than any writer makes, little
  // enough to hold in memory.
  static constexpr std::uint32_t kMaxLength = 64 * 1024 * 1024;

  // Takes the data of an APP1 segment (from its identifier on): true when
  // it is a part of extended XMP. A part whose header is cut short, or
  // whose offset and size lie outside its full length, is dropped.
  bool AddSegment(std::span<const std::byte> data);
  bool IsEmpty() const { return FParts.empty(); }
  void Clear() { FParts.clear(); }
  // The extension whose GUID is guid (case ignored): its parts ordered by
  // offset, each beginning where the one before ended, covering the full
  // length they all name, and its MD5 digest equal to the GUID. Empty when
  // anything of that is not so (an extension that cannot be checked is not
  // taken).
  std::string Join(std::string_view guid) const;

private:
  struct TPart {
    std::string GUID;
    std::uint32_t FullLength, Offset;
    std::vector<std::byte> Data;
  };
  std::vector<TPart> FParts;
  std::uint64_t FBytes = 0;  // held in all parts, bounded by kMaxLength
};

// Whether the bytes of a packet mention xmpNote:HasExtendedXMP: a byte
// search, far cheaper than the parse, that tells a reader whether to look
// for extension segments at all.
bool NamesExtendedXMP(std::span<const std::byte> packet);

// The data cannot be parsed into a packet: "XMP packet is not valid".
class EInvalidXMPPacket : public Exception {
public:
  EInvalidXMPPacket() : Exception("XMP packet is not valid") {}
};

// An operation the property's kind or the schema's state does not allow.
class EInvalidXMPOperation : public EInvalidOperation {
public:
  using EInvalidOperation::EInvalidOperation;
};

// Schemas with a fixed preferred prefix; ksUnknown is any other namespace.
enum class TXMPKnownSchema : std::uint8_t {
  ksUnknown,
  ksCameraRaw,
  ksDublinCore,
  ksExif,
  ksMicrosoftPhoto,
  ksPDF,
  ksPhotoshop,
  ksTIFF,
  ksXMPBasic,
  ksXMPBasicJobTicket,
  ksXMPDynamicMedia,
  ksXMPMediaManagement,
  ksXMPPagedText,
  ksXMPRights,
};
using enum TXMPKnownSchema;

// The shape of a property's value: XMP's simple values, structures and arrays.
enum class TXMPValueKind : std::uint8_t { vkSimple, vkStructure, vkAlt, vkBag, vkSeq };
using enum TXMPValueKind;

// What an update with a non-empty value does. An empty value removes the
// property under every policy.
enum class TXMPUpdatePolicy : std::uint8_t {
  upAlwaysWrite,     // schema and property are created when missing
  upUpdateExisting,  // only a property that exists is changed
  upRemove,          // the property is removed whatever the value
};
using enum TXMPUpdatePolicy;

struct TXMPKnownSchemaInfo {
  TXMPKnownSchema Kind;
  std::string_view PreferredPrefix;
  std::string_view URI;
};

// Row i describes the kind i + 1 (ksCameraRaw to ksXMPRights).
extern const std::array<TXMPKnownSchemaInfo, 13> KnownSchemas;
// The row of a kind; std::out_of_range for ksUnknown or a value beyond the table.
const TXMPKnownSchemaInfo& KnownSchemaInfo(TXMPKnownSchema kind);
// The kind whose URI equals uri without regard to ASCII case, or ksUnknown.
TXMPKnownSchema FindKnownSchema(std::string_view uri);

// The packet a packet without document behaves as (206 characters, lines
// ending in CR LF): the xpacket wrapper, x:xmpmeta and an empty rdf:RDF.
extern const std::string_view DefaultPacketText;

class TXMPPacket;
class TXMPSchema;
class TXMPProperty;

// Walks a property list: MoveNext first, then GetCurrent.
class TXMPPropertyEnumerator {
public:
  explicit TXMPPropertyEnumerator(class IXMPPropertyList& list) : FList(&list) {}
  TXMPProperty& GetCurrent() const;
  bool MoveNext();

private:
  int FIndex = -1;
  IXMPPropertyList* FList;
};

// The properties of a schema, or the sub-properties of a property:
//   for (TXMPProperty& p : schema) ...
class IXMPPropertyList {
public:
  virtual ~IXMPPropertyList() = default;
  // The property at index; std::out_of_range outside 0..count-1.
  virtual TXMPProperty& GetProperty(int index) = 0;
  virtual int GetPropertyCount() = 0;
  TXMPPropertyEnumerator GetEnumerator() { return TXMPPropertyEnumerator(*this); }

  class iterator {
  public:
    using value_type = TXMPProperty;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(IXMPPropertyList* list, int index) : FList(list), FIndex(index) {}
    TXMPProperty& operator*() const { return FList->GetProperty(FIndex); }
    iterator& operator++() {
      ++FIndex;
      return *this;
    }
    iterator operator++(int) { return iterator(FList, FIndex++); }
    friend bool operator==(const iterator& a, const iterator& b) { return a.FIndex == b.FIndex; }

  private:
    IXMPPropertyList* FList = nullptr;
    int FIndex = 0;
  };
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, GetPropertyCount()); }
};

// One property, a field of a structure or an item of an array: a view over
// its element. Owned by its schema (top level) or its parent property.
class TXMPProperty : public IXMPPropertyList {
public:
  // element must be an element; parent is null for a top-level property.
  TXMPProperty(TXMPSchema& schema, TXmlNode element, TXMPProperty* parent);
  TXMPProperty(const TXMPProperty&) = delete;
  TXMPProperty& operator=(const TXMPProperty&) = delete;

  TXMPSchema& GetSchema() const { return *FSchema; }
  TXMPProperty* GetParent() const { return FParent; }
  TXmlNode GetElement() const { return FElement; }

  // The kind, worked out from the document on first use and then cached.
  // Structures are a contained rdf:Description, an element with
  // rdf:parseType="Resource", or an empty element whose fields are
  // property attributes; arrays a contained rdf:Alt, rdf:Bag or rdf:Seq.
  TXMPValueKind GetKind();
  // Changes the document to the new kind, carrying the content over: an
  // array or structure keeps its (name, value) pairs, a simple value
  // becomes the values read as one text; a simple value given an array or
  // structure kind is dropped.
  void SetKind(TXMPValueKind kind);
  // The local name (top level, fields), the xml:lang value (alternative
  // items) or "" (bag and sequence items).
  std::string GetName() const;

  // vkSimple: the text; vkStructure: defaultValue; vkAlt: the x-default
  // item's value (an empty x-default item is added when missing); vkBag,
  // vkSeq: defaultValue without items, one item's value, or the values
  // joined with ",".
  std::string ReadValue(const std::string& defaultValue = "");
  // vkSimple: replaces the text; vkAlt: the x-default item; vkBag, vkSeq:
  // one item for each part of value split at "," and ";" (a leading or
  // doubled separator gives an empty item; a trailing one gives none).
  // EInvalidXMPOperation "Cannot assign a single value to a structure
  // property" for a structure.
  void WriteValue(const std::string& value);

  // The sub-properties: fields of a structure, items of an array (for an
  // alternative only those with xml:lang). Read from the document on first
  // use and then kept in step with the edits below.
  int GetSubPropertyCount();
  // Removes surplus items from the end or appends new ones (rdf:li, with an
  // empty xml:lang in an alternative; fields named "NewSubProperty").
  // EInvalidXMPOperation "Property type does not support sub-properties"
  // for a simple property.
  void SetSubPropertyCount(int count);
  TXMPProperty& GetSubProperty(int index);
  bool HasSubProperties();
  void LoadSubProperties();

  TXMPProperty& GetProperty(int index) override { return GetSubProperty(index); }
  int GetPropertyCount() override { return GetSubPropertyCount(); }

  // Structures by field name, alternatives by language (case ignored); other
  // kinds find nothing.
  bool FindSubProperty(const std::string& name, TXMPProperty*& property);
  TXMPProperty& FindOrAddSubProperty(const std::string& name);
  // A new field (structure) or item (array; the name becomes its xml:lang).
  // EInvalidXMPOperation "Property type does not support sub-properties" for
  // a simple property, "Sub-properties must be named" for an empty name in a
  // structure or alternative.
  TXMPProperty& AddSubProperty(const std::string& name);
  // Removes the first sub-property of that name (case matters).
  bool RemoveSubProperty(const std::string& name);

  // Under the packet's UpdatePolicy: an empty value or upRemove removes the
  // sub-property; otherwise it is found or (unless upUpdateExisting) added,
  // turning this property into a structure first unless it is a structure
  // or alternative, and given the kind and value.
  void UpdateSubProperty(const std::string& name, TXMPValueKind kind, const std::string& value);
  void UpdateSubProperty(const std::string& name, int value);
  void UpdateSubProperty(const std::string& name, bool value);  // "True" or "False"

private:
  friend class TXMPSchema;
  void DetectKind();
  TXmlDocument& Document() const;
  void ClearValue();
  void ExpandAttributeFields();
  std::unique_ptr<TXMPProperty> MakeSubProperty(TXmlNode element);

  TXMPSchema* FSchema;
  TXmlNode FElement;
  TXMPProperty* FParent;
  TXmlNode FValueNode;
  TXMPValueKind FKind = vkSimple;
  bool FKindKnown = false;
  bool FSubPropertiesLoaded = false;
  std::vector<std::unique_ptr<TXMPProperty>> FSubProperties;
};

// The properties of one namespace. Owned by its packet.
class TXMPSchema : public IXMPPropertyList {
public:
  // uri must not be empty and description must be an element. A known URI
  // declares its preferred prefix on the description, unless the packet
  // already names the namespace by a prefix of its own, which is then kept.
  TXMPSchema(TXMPPacket& packet, const std::string& uri, TXmlNode description);
  TXMPSchema(const TXMPSchema&) = delete;
  TXMPSchema& operator=(const TXMPSchema&) = delete;

  TXMPKnownSchema GetKind() const { return FKind; }
  const std::string& GetURI() const { return FURI; }
  // The table's prefix (or the packet's own) for a known URI; otherwise the
  // prefix of the first property element adopted, "" before.
  const std::string& GetPreferredPrefix() const { return FPreferredPrefix; }
  void SetPreferredPrefix(const std::string& prefix) { FPreferredPrefix = prefix; }
  TXMPPacket& GetOwner() const { return *FPacket; }
  // The rdf:Description in which the namespace was first met; new
  // properties go there.
  TXmlNode GetDescription() const { return FDescription; }

  TXMPProperty& GetProperty(int index) override;
  int GetPropertyCount() override { return static_cast<int>(FProperties.size()); }

  // The first property whose name equals name exactly.
  bool FindProperty(const std::string& name, TXMPProperty*& property);
  // A new simple property element PreferredPrefix:name in the description.
  // EInvalidXMPOperation "The schema's PreferredPrefix property must be set
  // before a new item can be added" without a preferred prefix.
  TXMPProperty& AddProperty(const std::string& name);
  // Takes an element found in the document as a property (parsing).
  TXMPProperty& AdoptPropertyElement(TXmlNode element);
  // Removes the first property of that name from the document (from
  // whichever description holds it); an emptied description stays.
  bool RemoveProperty(const std::string& name);

private:
  TXMPPacket* FPacket;
  TXmlNode FDescription;
  std::string FURI;
  std::string FPreferredPrefix;
  TXMPKnownSchema FKind = ksUnknown;
  std::vector<std::unique_ptr<TXMPProperty>> FProperties;
};

// An XMP packet: the DOM document, its rdf:RDF element and the schemas met
// in it, kept in URI order (case ignored).
class TXMPPacket : public TPersistent, public IStreamPersist {
public:
  TXMPPacket();
  ~TXMPPacket() override;
  TXMPPacket(const TXMPPacket&) = delete;
  TXMPPacket& operator=(const TXMPPacket&) = delete;

  std::string ClassName() const override { return "TXMPPacket"; }

  // Drops the document and every schema and property object. The update
  // policy and the signature flag stay.
  void Clear();
  // Gives a packet without document the default packet.
  void EnsureDocument();
  bool HasDocument() const { return FDocument != nullptr; }
  TXmlDocument* GetDocument() const { return FDocument.get(); }

  TXMPSchema& GetSchema(int index) const;  // std::out_of_range outside 0..count-1
  int GetSchemaCount() const { return static_cast<int>(FSchemas.size()); }

  // False without a document; case is ignored.
  bool FindSchema(std::string_view uri, TXMPSchema*& schema) const;
  bool FindSchema(TXMPKnownSchema kind, TXMPSchema*& schema) const;
  // The schema of the kind, created (with an rdf:Description of its own)
  // when missing.
  TXMPSchema& FindOrAddSchema(TXMPKnownSchema kind);
  // The schema of any namespace, created when missing: for a known URI as
  // FindOrAddSchema(kind) makes it; for another one with the prefix the
  // packet already gives the namespace, else preferredPrefix, declared on
  // its description.
  TXMPSchema& FindOrAddSchema(std::string_view uri, std::string_view preferredPrefix);
  // The rdf:about value of the first description (in schema order) that
  // has a non-empty one, or "".
  std::string GetAboutValue() const;

  // Removes the property from the document, in element form and written as
  // an attribute of an rdf:Description alike.
  bool RemoveProperty(TXMPKnownSchema kind, const std::string& name);
  void RemoveProperties(TXMPKnownSchema kind, std::span<const std::string> names);
  void RemoveProperties(TXMPKnownSchema kind, std::initializer_list<std::string_view> names);

  // A property of any namespace, in element form and written as an
  // attribute of an rdf:Description alike, removed from the document.
  bool RemoveProperty(std::string_view uri, const std::string& name);
  // A simple property written as an attribute of an rdf:Description (RDF/XML
  // syntax 2.5), which the schemas do not list: its value, and setting it
  // where it stands (false when no description has it).
  bool FindAttributeProperty(std::string_view uri, std::string_view name, std::string& value) const;
  bool SetAttributeProperty(std::string_view uri, std::string_view name, std::string_view value);

  // Updates under UpdatePolicy. The value is written without trailing
  // characters of code 32 or less; an empty value removes the property. A
  // simple tiff property whose name does not start with a lower-case letter
  // keeps a lower-case twin that the packet already has in step (it is
  // never created).
  void UpdateProperty(TXMPKnownSchema kind, const std::string& name, TXMPValueKind valueKind, const std::string& value);
  void UpdateProperty(TXMPKnownSchema kind, const std::string& name, int value);
  // An array of the values (not trimmed); no values removes the property.
  void UpdateArrayProperty(TXMPKnownSchema kind, const std::string& name, TXMPValueKind arrayKind,
                           std::span<const std::string> values);
  void UpdateSeqProperty(TXMPKnownSchema kind, const std::string& name, std::span<const std::string> values);
  // "YYYY-MM-DDThh:mm:ss.sss": a local time without zone designator, as
  // Exif date-times are; isUTC appends "Z" for values that are UTC by
  // definition (the GPS time stamp). A date-time of 0 removes the property.
  void UpdateDateTimeProperty(TXMPKnownSchema kind, const std::string& name, TDateTime value, bool isUTC = false);

  TXMPUpdatePolicy GetUpdatePolicy() const { return FUpdatePolicy; }
  void SetUpdatePolicy(TXMPUpdatePolicy policy) { FUpdatePolicy = policy; }
  // Whether the data last loaded began with XMPSignature; saving then
  // writes it again.
  bool GetHadAPP1Signature() const { return FHadAPP1Signature; }

  // Parses from the stream's position to its end (an XMPSignature there is
  // taken off and remembered). The packet is cleared first; on failure it
  // stays without document and the result is false. The stream is left at
  // its end.
  // With extended, a packet that names its extension by
  // xmpNote:HasExtendedXMP gets the extension's properties (those it does
  // not hold itself) and loses the reference, once the extension is found
  // whole and checked; otherwise it stays as read.
  bool TryLoadFromStream(TStream& stream, const TExtendedXMP* extended = nullptr);
  // As TryLoadFromStream; EInvalidXMPPacket when it fails.
  void LoadFromStream(TStream& stream) override { LoadFromStream(stream, nullptr); }
  void LoadFromStream(TStream& stream, const TExtendedXMP* extended);
  // XMPSignature when the packet was loaded with one, the document as UTF-8,
  // and one space byte. A packet without document is saved as the default
  // packet.
  void SaveToStream(TStream& stream) const override;
  // The whole document as UTF-8 text (the xpacket processing instructions
  // included when present), without signature or trailing space.
  std::string XMLText() const;

protected:
  void ApplyUpdate(TXMPUpdatePolicy policy, TXMPKnownSchema kind, const std::string& name, TXMPValueKind valueKind,
                   const std::string& value);

private:
  friend class TXMPSchema;
  friend class TXMPProperty;
  TXMPSchema& FindOrAddSchema(const std::string& uri, TXmlNode description);
  std::vector<TXmlNode> Descriptions() const;
  bool RemoveAttributeForm(std::string_view uri, const std::string& name);
  void JoinExtension(const TExtendedXMP& extended);
  static std::span<const std::string_view> KindURIs(TXMPKnownSchema kind);
  bool RemoveOtherForms(TXMPKnownSchema kind, const std::string& name, const TXMPSchema* keep);
  bool PrepareUpdate(TXMPUpdatePolicy policy, TXMPKnownSchema kind, const std::string& name, TXMPProperty*& property);

  std::unique_ptr<TXmlDocument> FDocument;
  TXmlNode FRDFElement;
  std::vector<std::unique_ptr<TXMPSchema>> FSchemas;  // URI order, case ignored
  TXMPUpdatePolicy FUpdatePolicy = upAlwaysWrite;
  bool FHadAPP1Signature = false;
};

// The packet an Exif data container owns (it sets upUpdateExisting).
class TContainedXMPPacket : public TXMPPacket {
public:
  std::string ClassName() const override { return "TContainedXMPPacket"; }
};

}  // namespace zelk
