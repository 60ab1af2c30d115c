// Out of memory inside the string writer: operator new of this test program fails on request, so that chunk and
// object allocations can be made to fail. Every failure must come back as E_OUTOFMEMORY, leave the text as it was
// and leave the writer usable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "globalinclude/gxxmlutils.h"
#include "tests/common/failingnew.h"

namespace {

std::u16string TextOf(igxXMLStringWriter* w) {
  BSTR s = nullptr;
  EXPECT_EQ(w->GetString(&s), S_OK);
  std::u16string text(s, SysStringLen(s));
  SysFreeString(s);
  return text;
}

void DropErrorInfo() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
}

TEST(WriterOutOfMemory, CreationFails) {
  void* p = reinterpret_cast<void*>(0x1);
  t_newCountdown = 0;
  HRESULT hr = GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), &p);
  t_newCountdown = -1;
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(p, nullptr);
}

TEST(WriterOutOfMemory, EveryAllocationOfAGrowingTextCanFail) {
  const std::u16string piece(3000, u'x');  // more than a chunk: each write needs new chunks
  int failures = 0;
  for (long failAt = 0; failAt < 6; ++failAt) {
    SCOPED_TRACE(failAt);
    ComPtr<igxXMLStringWriter> w;
    ASSERT_EQ(GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()), S_OK);
    ASSERT_EQ(w->WriteText(piece.c_str()), S_OK);
    std::u16string before = TextOf(w.Get());

    t_newCountdown = failAt;
    HRESULT hr = S_OK;
    int written = 0;
    for (; written < 4 && hr == S_OK; ++written) hr = w->WriteText(piece.c_str());
    t_newCountdown = -1;

    if (hr == S_OK) continue;  // this countdown outlasted the writes
    ++failures;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    DropErrorInfo();
    // The failed write added nothing; the writer goes on.
    std::u16string expected = before;
    for (int i = 1; i < written; ++i) expected += piece;
    EXPECT_TRUE(TextOf(w.Get()) == expected);
    ASSERT_EQ(w->WriteText(u"end"), S_OK);
    EXPECT_TRUE(TextOf(w.Get()) == expected + u"end");
  }
  EXPECT_GE(failures, 4);
}

// A buffer that keeps full chunks at one byte per character: every allocation of its growth can fail, the
// narrowing copies included; the text is then as it was (or, for a failed narrowing, simply stays UTF-16).
TEST(WriterOutOfMemory, NarrowingChunksCanFailAtEveryAllocation) {
  const std::u16string piece(3 * GXXMLTextBuffer::kChunkSize + 5, u'n');
  int failures = 0;
  for (long failAt = 0; failAt < 12; ++failAt) {
    SCOPED_TRACE(failAt);
    GXXMLTextBuffer buffer(0);
    std::u16string expected;
    expected.reserve(7 * piece.size());  // no allocation of the test's own while allocations fail
    t_newCountdown = failAt;
    for (int i = 0; i < 6; ++i) {
      try {
        buffer.Append(piece.data(), piece.size());
        expected += piece;
      } catch (const std::bad_alloc&) {
        ++failures;
      }
    }
    t_newCountdown = -1;
    ASSERT_EQ(buffer.Length(), expected.size());
    std::u16string copy(expected.size(), u'#');
    buffer.CopyOut(copy.data());
    EXPECT_TRUE(copy == expected);
    buffer.Append(u"end", 3);
    EXPECT_EQ(buffer.Length(), expected.size() + 3);
  }
  EXPECT_GE(failures, 6);
}

TEST(WriterOutOfMemory, StreamWriteIsAllOrNothing) {
  ComPtr<igxXMLStringWriter> w;
  ASSERT_EQ(GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()), S_OK);
  ComPtr<ISequentialStream> stream;
  ASSERT_EQ(w.As(&stream), S_OK);
  const std::u16string big(10000, u'y');
  ULONG written = 7;
  t_newCountdown = 2;
  HRESULT hr = stream->Write(big.data(), static_cast<ULONG>(big.size() * 2), &written);
  t_newCountdown = -1;
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(written, 0u);
  DropErrorInfo();
  std::size_t length = 1;
  ASSERT_EQ(w->GetLength(&length), S_OK);
  EXPECT_EQ(length, 0u);
}

}  // namespace
