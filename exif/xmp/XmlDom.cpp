#include "exif/xmp/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "exif/base/Utf8.h"

namespace zelk {

namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}
bool Equal(const xmlChar* a, std::string_view b) { return View(a) == b; }

void IgnoreMessage(void*, const char*, ...) {}

// Owners of libxml2's objects, each freed by its own function.
template <auto Free>
struct TXmlFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using TXmlParserContext = std::unique_ptr<xmlParserCtxt, TXmlFree<xmlFreeParserCtxt>>;
using TXmlDocOwner = std::unique_ptr<xmlDoc, TXmlFree<xmlFreeDoc>>;
using TXmlBuffer = std::unique_ptr<xmlBuffer, TXmlFree<xmlBufferFree>>;
using TXmlSaveContext = std::unique_ptr<xmlSaveCtxt, TXmlFree<xmlSaveClose>>;

// libxml2 reports some failures (an input byte its encoding cannot convert)
// through its generic error function, which prints to stderr; a failure
// here is reported by the result, never printed. The function is kept per
// thread, hence set before each use.
void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
}

// XML 1.0 section 2.3: S ::= (#x20 | #x9 | #xD | #xA)+
bool IsBlank(const xmlChar* text) {
  if (!text) return true;
  for (; *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// The text of a parsed or created attribute: its children are text nodes.
std::string AttributeText(const xmlAttr* attribute) {
  std::string out;
  for (const xmlNode* child = attribute->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE) out += View(child->content);
  }
  return out;
}

xmlAttr* FindAttribute(const xmlNode* node, std::string_view namespaceURI, std::string_view localName) {
  if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttr* a = node->properties; a; a = a->next) {
    if (!Equal(a->name, localName)) continue;
    const std::string_view uri = a->ns ? View(a->ns->href) : std::string_view();
    if (uri == namespaceURI) return a;
  }
  return nullptr;
}

// The SAX handler for "<!DOCTYPE name ...": stops the parser before the
// internal subset (and any entity declared in it) is read.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  if (ctxt->_private) *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);  // also leaves XML_ERR_USER_STOP as the parser's error
}

// Drops every whitespace-only text node, as a DOM parser that does not
// preserve white space does; the XMP model reads the first significant
// child of a property element as its value or container.
void DropBlankTextNodes(xmlDocPtr doc) {
  std::vector<xmlNodePtr> blanks;
  xmlNodePtr node = doc->children;
  const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
  while (node) {
    if (node->type == XML_TEXT_NODE && IsBlank(node->content)) blanks.push_back(node);
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
    }
    while (node && !node->next) {
      node = node->parent;
      if (node == top) node = nullptr;
    }
    if (node) node = node->next;
  }
  for (xmlNodePtr blank : blanks) {
    xmlUnlinkNode(blank);
    xmlFreeNode(blank);
  }
}

bool StartsWithXmlDeclaration(std::span<const std::byte> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.starts_with("<?xml") && text.size() > 5) {
    const char c = text[5];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  // UTF-16 either way round, with or without a byte-order mark.
  static const char kUtf16LE[] = {'<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0};
  static const char kUtf16BE[] = {0, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l'};
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) text.remove_prefix(2);
  return text.starts_with(std::string_view(kUtf16LE, sizeof kUtf16LE)) ||
         text.starts_with(std::string_view(kUtf16BE, sizeof kUtf16BE));
}

// The namespace under which a node named prefix:... in namespaceURI is
// created below scope: the binding in scope when it has that URI, else a new
// declaration on declareOn, under the prefix or, when that is bound to
// another URI in scope, under the first free prefix made from it.
xmlNsPtr BindNamespace(xmlDocPtr doc, xmlNodePtr scope, xmlNodePtr declareOn, std::string_view namespaceURI,
                       std::string_view prefix) {
  if (namespaceURI.empty()) return nullptr;
  const std::string uri(namespaceURI);
  const std::string base(prefix);
  if (base == "xml" && namespaceURI == XmlNamespaceURI) return xmlSearchNs(doc, scope, X("xml"));
  for (int n = 0;; ++n) {
    std::string candidate = base;
    if (n > 0) candidate += (base.empty() ? "ns" : "") + std::to_string(n);
    const xmlChar* p = candidate.empty() ? nullptr : X(candidate.c_str());
    xmlNsPtr ns = xmlSearchNs(doc, scope, p);
    if (ns && Equal(ns->href, uri)) return ns;
    if (ns || (candidate == "xml")) continue;
    // Free in scope; it may still be declared on declareOn itself.
    bool declaredHere = false;
    for (xmlNsPtr d = declareOn->nsDef; d; d = d->next) {
      if (View(d->prefix) == candidate) {
        if (Equal(d->href, uri)) return d;
        declaredHere = true;
      }
    }
    if (!declaredHere) return xmlNewNs(declareOn, X(uri.c_str()), p);
  }
}

// Text as a document can hold it: a byte that is no UTF-8 becomes U+FFFD,
// a character XML does not allow (C0 controls, U+FFFE, U+FFFF) is dropped.
// Values reach the packet from other formats (Exif ASCII may hold any
// byte), and a document must still serialise as well-formed XML.
std::string XmlSafeText(std::string_view text) {
  std::size_t i = 0;
  char32_t c;
  bool clean = true;
  while (clean && i < text.size()) clean = DecodeUtf8Char(text, i, c) && IsXmlChar(c);
  if (clean) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    if (!DecodeUtf8Char(text, i, c)) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else if (IsXmlChar(c)) {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::pair<std::string_view, std::string_view> SplitQualifiedName(std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.find(':');
  if (colon == std::string_view::npos) return {{}, qualifiedName};
  return {qualifiedName.substr(0, colon), qualifiedName.substr(colon + 1)};
}

}  // namespace

// ---------------------------------------------------------------- TXmlNode

TXmlNodeType TXmlNode::NodeType() const {
  if (!FNode) return TXmlNodeType::ntNone;
  switch (FNode->type) {
    case XML_ELEMENT_NODE: return TXmlNodeType::ntElement;
    case XML_ATTRIBUTE_NODE: return TXmlNodeType::ntAttribute;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: return TXmlNodeType::ntText;
    case XML_ENTITY_REF_NODE: return TXmlNodeType::ntEntityReference;
    case XML_PI_NODE: return TXmlNodeType::ntProcessingInstruction;
    case XML_COMMENT_NODE: return TXmlNodeType::ntComment;
    case XML_DOCUMENT_NODE: return TXmlNodeType::ntDocument;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE: return TXmlNodeType::ntDocumentType;
    default: return TXmlNodeType::ntOther;
  }
}

std::string_view TXmlNode::LocalName() const {
  if (!FNode || (FNode->type != XML_ELEMENT_NODE && FNode->type != XML_ATTRIBUTE_NODE && FNode->type != XML_PI_NODE))
    return {};
  return View(FNode->name);
}

std::string_view TXmlNode::Prefix() const {
  if (!FNode || (FNode->type != XML_ELEMENT_NODE && FNode->type != XML_ATTRIBUTE_NODE) || !FNode->ns) return {};
  return View(FNode->ns->prefix);
}

std::string_view TXmlNode::NamespaceURI() const {
  if (!FNode || (FNode->type != XML_ELEMENT_NODE && FNode->type != XML_ATTRIBUTE_NODE) || !FNode->ns) return {};
  return View(FNode->ns->href);
}

bool TXmlNode::HasQualifiedName(std::string_view qualifiedName) const {
  if (!FNode || FNode->type != XML_ELEMENT_NODE) return false;
  const std::string_view prefix = Prefix();
  if (prefix.empty()) return qualifiedName == LocalName();
  return qualifiedName.size() == prefix.size() + 1 + LocalName().size() && qualifiedName.starts_with(prefix) &&
         qualifiedName[prefix.size()] == ':' && qualifiedName.substr(prefix.size() + 1) == LocalName();
}

std::string TXmlNode::NodeValue() const {
  if (!FNode) return {};
  switch (FNode->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return std::string(View(FNode->content));
    case XML_ATTRIBUTE_NODE: return AttributeText(reinterpret_cast<const xmlAttr*>(FNode));
    default: return {};
  }
}

void TXmlNode::SetNodeValue(std::string_view value) const {
  if (!FNode || FNode->type != XML_TEXT_NODE) return;
  const std::string text = XmlSafeText(value);
  // For a text node this stores the text as it is (no entity parsing).
  xmlNodeSetContent(FNode, X(text.c_str()));
}

TXmlNode TXmlNode::FirstChild() const {
  if (!FNode || FNode->type == XML_ENTITY_REF_NODE || FNode->type == XML_ATTRIBUTE_NODE) return {};
  return TXmlNode(FNode->children);
}

TXmlNode TXmlNode::NextSibling() const { return FNode ? TXmlNode(FNode->next) : TXmlNode(); }

TXmlNode TXmlNode::FirstElementChild() const {
  TXmlNode child = FirstChild();
  while (child && !child.IsElement()) child = child.NextSibling();
  return child;
}

TXmlNode TXmlNode::NextElementSibling() const {
  TXmlNode next = NextSibling();
  while (next && !next.IsElement()) next = next.NextSibling();
  return next;
}

bool TXmlNode::HasAttribute(std::string_view namespaceURI, std::string_view localName) const {
  return FindAttribute(FNode, namespaceURI, localName) != nullptr;
}

std::string TXmlNode::GetAttribute(std::string_view namespaceURI, std::string_view localName) const {
  const xmlAttr* a = FindAttribute(FNode, namespaceURI, localName);
  return a ? AttributeText(a) : std::string();
}

std::string TXmlNode::GetPlainAttribute(std::string_view name) const { return GetAttribute({}, name); }

bool TXmlNode::HasPropertyAttributes() const {
  if (!FNode || FNode->type != XML_ELEMENT_NODE) return false;
  for (const xmlAttr* a = FNode->properties; a; a = a->next) {
    if (!a->ns) continue;
    const std::string_view uri = View(a->ns->href);
    if (uri != RdfNamespaceURI && uri != XmlNamespaceURI) return true;
  }
  return false;
}

std::string_view TXmlNode::PrefixInScopeFor(std::string_view namespaceURI) const {
  if (!FNode || FNode->type != XML_ELEMENT_NODE) return {};
  const std::string uri(namespaceURI);
  const xmlNs* ns = xmlSearchNsByHref(FNode->doc, FNode, X(uri.c_str()));
  return ns ? View(ns->prefix) : std::string_view();
}

std::string_view TXmlNode::PrefixDeclaredFor(std::string_view namespaceURI) const {
  if (!FNode || FNode->type != XML_ELEMENT_NODE) return {};
  for (const xmlNs* ns = FNode->nsDef; ns; ns = ns->next) {
    if (ns->prefix && Equal(ns->href, namespaceURI)) return View(ns->prefix);
  }
  return {};
}

std::vector<TXmlAttribute> TXmlNode::PropertyAttributes() const {
  std::vector<TXmlAttribute> out;
  if (!FNode || FNode->type != XML_ELEMENT_NODE) return out;
  for (const xmlAttr* a = FNode->properties; a; a = a->next) {
    if (!a->ns) continue;
    const std::string_view uri = View(a->ns->href);
    if (uri == RdfNamespaceURI || uri == XmlNamespaceURI) continue;
    out.push_back({std::string(uri), std::string(View(a->ns->prefix)), std::string(View(a->name)), AttributeText(a)});
  }
  return out;
}

// ------------------------------------------------------------ TXmlDocument

std::unique_ptr<TXmlDocument> TXmlDocument::Parse(std::string_view text, TXmlParseResult& result) {
  return Parse(std::as_bytes(std::span(text.data(), text.size())), result);
}

std::unique_ptr<TXmlDocument> TXmlDocument::Parse(std::span<const std::byte> bytes, TXmlParseResult& result) {
  InitLibxml();
  result = {};
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    result.Status = TXmlParseStatus::psTooLarge;
    return nullptr;
  }
  bool sawDocumentType = false;
  bool nsWellFormed = false;
  int errorLine = 0;
  TXmlDocOwner doc;
  {
    const TXmlParserContext ctxt(xmlNewParserCtxt());
    if (!ctxt) throw std::bad_alloc();
    ctxt->_private = &sawDocumentType;
    ctxt->sax->internalSubset = RefuseDocumentType;
    // No XML_PARSE_NOENT (entities are not substituted), no DTDLOAD, DTDATTR
    // or DTDVALID, no HUGE (the depth and size limits stay); NONET keeps the
    // parser off the network whatever else happens.
    const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    doc.reset(xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                nullptr, nullptr, options));
    sawDocumentType = sawDocumentType || ctxt->errNo == XML_ERR_USER_STOP;
    nsWellFormed = ctxt->nsWellFormed != 0;
    errorLine = ctxt->lastError.line;
  }

  if (sawDocumentType || (doc && (doc->intSubset || doc->extSubset))) {
    result.Status = TXmlParseStatus::psDocumentType;
  } else if (!doc || !nsWellFormed || !xmlDocGetRootElement(doc.get())) {
    result.Status = TXmlParseStatus::psMalformed;
    result.Line = errorLine > 0 ? errorLine : 1;
  }
  if (!result) return nullptr;
  DropBlankTextNodes(doc.get());
  std::unique_ptr<TXmlDocument> document(new TXmlDocument(doc.get(), StartsWithXmlDeclaration(bytes)));
  doc.release();  // the document's own now
  return document;
}

TXmlDocument::~TXmlDocument() {
  // Removed nodes first: freeing them uses the document's name dictionary.
  for (xmlNodePtr node : FRemoved) xmlFreeNode(node);
  xmlFreeDoc(FDoc);
}

TXmlNode TXmlDocument::FirstChild() const { return TXmlNode(FDoc->children); }

TXmlNode TXmlDocument::AppendElement(TXmlNode parent, std::string_view namespaceURI, std::string_view qualifiedName) {
  const auto [prefix, local] = SplitQualifiedName(qualifiedName);
  const std::string localName(local);
  xmlNodePtr element = xmlNewDocNode(FDoc, nullptr, X(localName.c_str()), nullptr);
  if (!element) throw std::bad_alloc();
  if (!parent) {
    FRemoved.push_back(element);  // a detached element, freed with the document
    return TXmlNode(element);
  }
  xmlAddChild(parent.Handle(), element);
  if (xmlNsPtr ns = BindNamespace(FDoc, parent.Handle(), element, namespaceURI, prefix)) xmlSetNs(element, ns);
  return TXmlNode(element);
}

TXmlNode TXmlDocument::AppendText(TXmlNode parent, std::string_view value) {
  const std::string text = XmlSafeText(value);
  xmlNodePtr node = xmlNewDocText(FDoc, X(text.c_str()));
  if (!node) throw std::bad_alloc();
  // xmlAddChild merges a text node into a text node before it and then
  // returns that one.
  return TXmlNode(xmlAddChild(parent.Handle(), node));
}

TXmlNode TXmlDocument::AppendCopy(TXmlNode parent, TXmlNode source) {
  const xmlNode* from = source.Handle();
  xmlNodePtr into = parent.Handle();
  if (!from || !into) return {};
  if (from->type == XML_TEXT_NODE || from->type == XML_CDATA_SECTION_NODE) return AppendText(parent, View(from->content));
  if (from->type == XML_PI_NODE || from->type == XML_COMMENT_NODE) {
    // Kept: one between the texts of a value parts them, and without it the
    // copy's texts would join into another value than the source's.
    xmlNodePtr node = from->type == XML_PI_NODE ? xmlNewDocPI(FDoc, from->name, from->content)
                                                : xmlNewDocComment(FDoc, from->content ? from->content : X(""));
    if (!node) throw std::bad_alloc();
    xmlAddChild(into, node);
    return TXmlNode(node);
  }
  if (from->type != XML_ELEMENT_NODE) return {};
  // Element by element through the bindings of this document, so that a
  // namespace already declared above parent is used rather than declared
  // again on each copy.
  const std::string_view prefix = from->ns ? View(from->ns->prefix) : std::string_view();
  const std::string_view uri = from->ns ? View(from->ns->href) : std::string_view();
  xmlNodePtr element = xmlNewDocNode(FDoc, nullptr, from->name, nullptr);
  if (!element) throw std::bad_alloc();
  xmlAddChild(into, element);
  if (xmlNsPtr ns = BindNamespace(FDoc, into, element, uri, prefix)) xmlSetNs(element, ns);
  for (const xmlAttr* a = from->properties; a; a = a->next) {
    const std::string value = AttributeText(a);
    xmlNsPtr ns = a->ns ? BindNamespace(FDoc, element, element, View(a->ns->href), View(a->ns->prefix)) : nullptr;
    if (!xmlNewNsProp(element, ns, a->name, X(value.c_str()))) throw std::bad_alloc();
  }
  for (const xmlNode* child = from->children; child; child = child->next) AppendCopy(TXmlNode(element), TXmlNode(const_cast<xmlNode*>(child)));
  return TXmlNode(element);
}

void TXmlDocument::Remove(TXmlNode node) {
  xmlNodePtr n = node.Handle();
  if (!n || !n->parent) return;  // nothing, or removed before
  xmlUnlinkNode(n);
  FRemoved.push_back(n);
}

void TXmlDocument::SetAttribute(TXmlNode element, std::string_view namespaceURI, std::string_view qualifiedName,
                                std::string_view value) {
  xmlNodePtr node = element.Handle();
  if (!node || node->type != XML_ELEMENT_NODE) return;
  const auto [prefix, local] = SplitQualifiedName(qualifiedName);
  const std::string localName(local), text = XmlSafeText(value);
  if (xmlAttr* existing = FindAttribute(node, namespaceURI, local)) {
    // Replaces the children by one text node holding the value as it is.
    xmlSetNsProp(node, existing->ns, X(localName.c_str()), X(text.c_str()));
    return;
  }
  xmlNsPtr ns = BindNamespace(FDoc, node, node, namespaceURI, prefix);
  if (!xmlNewNsProp(node, ns, X(localName.c_str()), X(text.c_str()))) throw std::bad_alloc();
}

bool TXmlDocument::RemoveAttribute(TXmlNode element, std::string_view namespaceURI, std::string_view localName) {
  xmlAttr* a = FindAttribute(element.Handle(), namespaceURI, localName);
  if (!a) return false;
  xmlRemoveProp(a);
  return true;
}

void TXmlDocument::DeclareNamespace(TXmlNode element, std::string_view prefix, std::string_view namespaceURI) {
  xmlNodePtr node = element.Handle();
  if (!node || node->type != XML_ELEMENT_NODE || prefix.empty() || prefix == "xml" || prefix == "xmlns") return;
  const std::string p(prefix), uri(namespaceURI);
  if (xmlSearchNs(FDoc, node, X(p.c_str()))) return;  // bound in scope, to this URI or another
  xmlNewNs(node, X(uri.c_str()), X(p.c_str()));
}

std::string TXmlDocument::Serialise() const {
  InitLibxml();
  const TXmlBuffer buffer(xmlBufferCreate());
  if (!buffer) throw std::bad_alloc();
  const int options = XML_SAVE_FORMAT | (FHadXmlDeclaration ? 0 : XML_SAVE_NO_DECL);
  TXmlSaveContext save(xmlSaveToBuffer(buffer.get(), "UTF-8", options));
  if (!save) throw std::bad_alloc();
  xmlSaveDoc(save.get(), FDoc);
  save.reset();  // closing writes what the context still holds into the buffer
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

}  // namespace zelk
