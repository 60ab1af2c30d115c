// The host's attribute list (IGXQAttributeList): named attribute values, rendered to text when added, for
// the next element that a response writes.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/interfaces/gxq.h"

namespace gxstore {
class FaultTable;
}

// The host-private face of an attribute list, by which the response reads a list it created. A list that
// does not answer it (one made elsewhere) is refused by the response.
struct IGXHostAttributeList : IUnknown {
  using Entry = std::pair<std::u16string, std::u16string>;
  // The attributes in the order they were added: (name, rendered value). Valid until the list changes.
  virtual std::span<const Entry> GetEntries() const = 0;
};
GX_DECLARE_INTERFACE_IID(IGXHostAttributeList, 0x5B0E4C21, 0x7A8D, 0x4E36, 0x9C, 0x11, 0x3F, 0x60, 0xD2, 0x84, 0x1A,
                         0x77);

namespace gxhost {

class AttributeList final : public ComObject<AttributeList, IGXQAttributeList, IGXHostAttributeList> {
 public:
  explicit AttributeList(gxstore::FaultTable* faults) : faults_(faults) {}

  // Add: E_INVALIDARG (with a description) for a name that is not an XML name or a value the response
  // cannot write as text (objects, arrays, error values), and for text that XML cannot carry.
  STDMETHOD(Add)(BSTR name, VARIANT value) override;
  STDMETHOD(Clear)() override;

  std::span<const Entry> GetEntries() const override { return {entries_.data(), count_}; }

 private:
  gxstore::FaultTable* faults_;
  // The first count_ entries are the list; Clear keeps the ones after as they are, so that their strings
  // are reused by the next elements' attributes rather than made anew.
  std::vector<Entry> entries_;
  std::size_t count_ = 0;
  std::u16string rendered_;  // the value being added, before escaping
};

}  // namespace gxhost
