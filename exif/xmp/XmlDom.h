#pragma once
// A thin XML DOM over libxml2, shaped by what the XMP packet model needs:
// elements, attributes and text with namespaces, their names, prefixes and
// URIs, children and siblings, appending and removing.
//
// The document owns every node; TXmlNode is a non-owning handle that stays
// valid while its document lives, also after the node was removed from the
// tree (removed nodes are kept until the document goes, as a DOM keeps a
// node alive while someone holds it). An empty handle is safe to use: it
// has no name, no value, no children and no attributes.
//
// Parsing treats the bytes as hostile: no network, no DTD loading, no
// entity substitution, a document type declaration is refused before its
// internal subset is read, and libxml2's depth and size limits stay in
// force. Whitespace-only text nodes are dropped and CDATA sections read as
// text. Serialising always writes UTF-8.
//
// libxml2 stays private to the engine: this header only names its node and
// document structures.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace zelk {

// Namespaces fixed by the W3C (XML Namespaces 1.0 and RDF/XML).
inline constexpr std::string_view XmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view XmlnsNamespaceURI = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view RdfNamespaceURI = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The DOM's node types (W3C DOM Level 2 Core numbering) that occur here.
enum class TXmlNodeType : std::uint8_t {
  ntNone = 0,  // empty handle
  ntElement = 1,
  ntAttribute = 2,
  ntText = 3,
  ntEntityReference = 5,
  ntProcessingInstruction = 7,
  ntComment = 8,
  ntDocument = 9,
  ntDocumentType = 10,
  ntOther = 255,
};

// An attribute as read from an element.
struct TXmlAttribute {
  std::string NamespaceURI, Prefix, LocalName, Value;
};

class TXmlNode {
public:
  TXmlNode() = default;
  explicit TXmlNode(_xmlNode* node) : FNode(node) {}

  explicit operator bool() const { return FNode != nullptr; }
  _xmlNode* Handle() const { return FNode; }
  friend bool operator==(const TXmlNode&, const TXmlNode&) = default;

  TXmlNodeType NodeType() const;
  bool IsElement() const { return NodeType() == TXmlNodeType::ntElement; }
  bool IsText() const { return NodeType() == TXmlNodeType::ntText; }

  // Names of an element (or attribute): the local part, the prefix ("" without
  // one) and the namespace URI ("" without one).
  std::string_view LocalName() const;
  std::string_view Prefix() const;
  std::string_view NamespaceURI() const;
  // True for an element named qualifiedName ("prefix:local" or "local").
  bool HasQualifiedName(std::string_view qualifiedName) const;

  // The text of a text node, comment or processing instruction; "" for
  // other nodes.
  std::string NodeValue() const;
  // Replaces the text of a text node; ignored for other nodes.
  void SetNodeValue(std::string_view value) const;

  TXmlNode FirstChild() const;
  TXmlNode NextSibling() const;
  // The first child, and the next sibling, that is an element.
  TXmlNode FirstElementChild() const;
  TXmlNode NextElementSibling() const;

  // Attributes of an element. A lookup by namespace matches the namespace
  // URI and local name; by plain name it matches an attribute without
  // namespace. A missing attribute reads as "".
  bool HasAttribute(std::string_view namespaceURI, std::string_view localName) const;
  std::string GetAttribute(std::string_view namespaceURI, std::string_view localName) const;
  std::string GetPlainAttribute(std::string_view name) const;
  // True when the element has an attribute that is neither in the XML nor
  // in the RDF namespace nor a namespace declaration: an RDF property
  // attribute.
  bool HasPropertyAttributes() const;
  // The prefix bound to namespaceURI where this element stands (declared on
  // it or an ancestor, not hidden by a nearer declaration), and the prefix
  // this element itself declares for it; "" when there is none.
  std::string_view PrefixInScopeFor(std::string_view namespaceURI) const;
  std::string_view PrefixDeclaredFor(std::string_view namespaceURI) const;
  std::vector<TXmlAttribute> PropertyAttributes() const;

private:
  _xmlNode* FNode = nullptr;
};

// What a parse found.
enum class TXmlParseStatus : std::uint8_t {
  psOk,
  psMalformed,      // not well-formed XML, or not namespace-well-formed
  psDocumentType,   // a document type declaration: refused
  psTooLarge,       // more bytes than the parser takes in one buffer
};

struct TXmlParseResult {
  TXmlParseStatus Status = TXmlParseStatus::psOk;
  int Line = 0;  // where a malformed document failed (1-based), else 0
  explicit operator bool() const { return Status == TXmlParseStatus::psOk; }
};

class TXmlDocument {
public:
  // Parses bytes (encoding from the byte-order mark, the XML declaration,
  // else UTF-8); the bytes are read in place and not kept. Returns no
  // document when the parse failed, and says why in result.
  static std::unique_ptr<TXmlDocument> Parse(std::span<const std::byte> bytes, TXmlParseResult& result);
  static std::unique_ptr<TXmlDocument> Parse(std::string_view text, TXmlParseResult& result);

  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // The first top-level node (processing instructions, comments and the
  // root element in document order).
  TXmlNode FirstChild() const;

  // Appends a new element named qualifiedName ("prefix:local" or "local")
  // in namespaceURI as the last child of parent. The prefix is bound to the
  // URI where it already is in scope; otherwise the new element declares
  // it. A prefix in scope for another URI is never rebound: the element then
  // gets a free prefix made from it ("exif1", ...).
  TXmlNode AppendElement(TXmlNode parent, std::string_view namespaceURI, std::string_view qualifiedName);
  // Texts given to AppendText, SetNodeValue and SetAttribute are stored as
  // XML can hold them: bytes that are no UTF-8 become U+FFFD, characters XML
  // 1.0 does not allow (C0 controls but tab, LF and CR) are dropped.

  // Appends a new text node as the last child of parent.
  TXmlNode AppendText(TXmlNode parent, std::string_view value);
  // Appends a deep copy of source, an element or text of this or another
  // document, as the last child of parent; its namespaces are bound as
  // AppendElement binds them. Comments and processing instructions inside it
  // are left out.
  TXmlNode AppendCopy(TXmlNode parent, TXmlNode source);
  // Takes node out of the tree. It stays alive (and its handles valid)
  // until the document goes.
  void Remove(TXmlNode node);

  // Sets the attribute namespaceURI:localName of element, creating it under
  // the prefix of qualifiedName when missing (bound as AppendElement binds
  // an element's prefix).
  void SetAttribute(TXmlNode element, std::string_view namespaceURI, std::string_view qualifiedName,
                    std::string_view value);
  // Removes the attribute; false when there was none.
  bool RemoveAttribute(TXmlNode element, std::string_view namespaceURI, std::string_view localName);
  // Declares prefix for namespaceURI on element (xmlns:prefix="URI") as a
  // real namespace node. Does nothing when the prefix already has that URI
  // in scope, or when it is bound to another URI in scope or on the element:
  // a binding that nodes may rely on is never changed.
  void DeclareNamespace(TXmlNode element, std::string_view prefix, std::string_view namespaceURI);

  // The whole document as UTF-8 text: every top-level node in order, each on
  // a line of its own, elements without text content indented. An XML
  // declaration (naming UTF-8) is written only when the parsed bytes had one.
  std::string Serialise() const;

private:
  TXmlDocument(_xmlDoc* doc, bool hadXmlDeclaration) : FDoc(doc), FHadXmlDeclaration(hadXmlDeclaration) {}
  _xmlDoc* FDoc;
  bool FHadXmlDeclaration;
  std::vector<_xmlNode*> FRemoved;  // freed with the document
};

}  // namespace zelk
