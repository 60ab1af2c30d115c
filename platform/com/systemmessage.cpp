// English message texts of the common HRESULTs, as the platform's system message table gives them
// (FormatMessage without inserts: each text ends with CR LF).
#include <algorithm>
#include <iterator>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

namespace {

struct Message {
  ULONG code;
  const char16_t* text;
};

// Sorted by code.
constexpr Message kMessages[] = {
    {0x00000000u, u"The operation completed successfully."},
    {0x00000001u, u"Incorrect function."},
    {0x8000000Au, u"The data necessary to complete this operation is not yet available."},
    {0x80004001u, u"Not implemented"},
    {0x80004002u, u"No such interface supported"},
    {0x80004003u, u"Invalid pointer"},
    {0x80004004u, u"Operation aborted"},
    {0x80004005u, u"Unspecified error"},
    {0x8000FFFFu, u"Catastrophic failure"},
    {0x8001010Eu, u"The application called an interface that was marshalled for a different thread."},
    {0x80020001u, u"Unknown interface."},
    {0x80020003u, u"Member not found."},
    {0x80020004u, u"Parameter not found."},
    {0x80020005u, u"Type mismatch."},
    {0x80020006u, u"Unknown name."},
    {0x80020007u, u"No named arguments."},
    {0x80020008u, u"Bad variable type."},
    {0x80020009u, u"Exception occurred."},
    {0x8002000Au, u"Out of present range."},
    {0x8002000Bu, u"Invalid index."},
    {0x8002000Cu, u"Unknown language."},
    {0x8002000Du, u"Memory is locked."},
    {0x8002000Eu, u"Invalid number of parameters."},
    {0x8002000Fu, u"Parameter not optional."},
    {0x80020010u, u"Invalid callee."},
    {0x80020011u, u"Does not support a collection."},
    {0x80020012u, u"Division by zero."},
    {0x8002802Bu, u"Element not found."},
    {0x80030005u, u"Access Denied."},
    {0x80040110u, u"Class does not support aggregation (or class object is remote)"},
    {0x80040111u, u"ClassFactory cannot supply requested class"},
    {0x80040154u, u"Class not registered"},
    {0x800401F0u, u"CoInitialize has not been called."},
    {0x80070002u, u"The system cannot find the file specified."},
    {0x80070003u, u"The system cannot find the path specified."},
    {0x80070005u, u"Access is denied."},
    {0x80070006u, u"The handle is invalid."},
    {0x80070008u, u"Not enough memory resources are available to process this command."},
    {0x8007000Eu, u"Not enough memory resources are available to complete this operation."},
    {0x8007001Fu, u"A device attached to the system is not functioning."},
    {0x80070020u, u"The process cannot access the file because it is being used by another process."},
    {0x80070032u, u"The request is not supported."},
    {0x80070057u, u"The parameter is incorrect."},
    {0x8007007Au, u"The data area passed to a system call is too small."},
    {0x800700B7u, u"Cannot create a file when that file already exists."},
    {0x80070490u, u"Element not found."},
};

constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kMessages); ++i)
    if (!(kMessages[i - 1].code < kMessages[i].code)) return false;
  return true;
}
static_assert(Sorted(), "kMessages must be sorted by code");

}  // namespace

BSTR GetSystemMessageText(HRESULT hr) {
  const ULONG code = static_cast<ULONG>(hr);
  const auto* it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                    [](const Message& m, ULONG c) { return m.code < c; });
  if (it == std::end(kMessages) || it->code != code) return nullptr;
  size_t n = 0;
  while (it->text[n]) ++n;
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(n + 2));
  if (!out) return nullptr;
  std::copy(it->text, it->text + n, out);
  out[n] = u'\r';
  out[n + 1] = u'\n';
  return out;
}
