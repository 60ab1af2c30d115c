// The host's response (IGXQResponse): the answer of one request, assembled from the plain text that SetText
// gives and from the element-level calls, into one compact XML text.
//
// Output(): the text of SetText first, then the XML: no whitespace added between elements, attribute values
// and text escaped, an element with no content self-closed (<Case ID="1" CaseName="Base"/>). Element calls
// are accepted whether or not BeginXml came first, and EndXml is accepted alone or twice. A call that would
// make the text ill-formed fails with E_FAIL (or E_INVALIDARG for bad names and characters) and a
// description, and leaves the response unchanged: EndElement with nothing open or with another element's
// name, WriteText with no element open, a name that is not an XML name, an attribute given twice, an
// attribute list that this host did not create, text that XML cannot carry. Several top-level elements are
// accepted (the answer is a fragment, as "<!--SimpleResponse-->" followed by an element already is).
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/interfaces/gxq.h"

namespace gxstore {
class FaultTable;
}

namespace gxhost {

class Response final : public ComObject<Response, IGXQResponse> {
 public:
  // The XML text starts in the storage a response of this thread left behind (see ~Response), so that a
  // large answer is not grown, copied and faulted in afresh for every request.
  explicit Response(gxstore::FaultTable* faults);
  // Leaves the storage of the XML text to the thread's next response when it is the largest so far and at
  // most kKeptUnits long; at most one such block is kept per thread.
  ~Response() override;
  static constexpr std::size_t kKeptUnits = std::size_t{32} << 20;

  STDMETHOD(SetText)(BSTR text) override;
  STDMETHOD(BeginXml)() override;
  STDMETHOD(EndXml)() override;
  STDMETHOD(CreateAttributeList)(IGXQAttributeList** list) override;
  STDMETHOD(StartElement)(BSTR name, IGXQAttributeList* attributes) override;
  STDMETHOD(EndElement)(BSTR name) override;
  STDMETHOD(WriteText)(BSTR text) override;
  STDMETHOD(WriteElement)(BSTR name, IGXQAttributeList* attributes, BSTR text) override;

  // The whole answer: the set text, then the XML.
  std::u16string Output() const { return text_ + xml_; }
  const std::u16string& Text() const { return text_; }
  const std::u16string& Xml() const { return xml_; }
  // Elements opened and not yet closed, innermost last.
  const std::vector<std::u16string>& OpenElements() const { return open_; }
  int BeginXmlCalls() const { return beginCalls_; }
  int EndXmlCalls() const { return endCalls_; }

 private:
  // Appends the '>' an open start tag lacks, then "<name attributes" and tail; fails for a bad name or
  // attribute list before appending anything.
  [[nodiscard]] HRESULT StartTag(std::u16string_view source, std::u16string_view name, IGXQAttributeList* list,
                                 std::u16string_view tail = {});
  void CloseStartTag();

  gxstore::FaultTable* faults_;
  std::u16string text_;
  std::u16string xml_;
  std::vector<std::u16string> open_;
  bool startTagOpen_ = false;  // the innermost open element's start tag still lacks its '>'
  int beginCalls_ = 0;
  int endCalls_ = 0;
};

}  // namespace gxhost
