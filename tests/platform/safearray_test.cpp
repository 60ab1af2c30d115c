#include <gtest/gtest.h>

#include <limits>

#include "platform/com/allocfail.h"
#include "platform/com/bstrptr.h"
#include "platform/com/safearray.h"
#include "platform/com/variantptr.h"
#include "tests/platform/testobjects.h"

namespace {

constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

std::u16string_view View(BSTR b) { return {b, SysStringLen(b)}; }

struct ArrayDeleter {
  void operator()(SAFEARRAY* p) const { EXPECT_EQ(SafeArrayDestroy(p), S_OK); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

TEST(SafeArray, VectorKeepsTypeSizeAndBounds) {
  struct Case {
    VARTYPE vt;
    UINT size;
    USHORT feature;
  };
  const Case cases[] = {{VT_UI1, 1, 0},
                        {VT_I2, 2, 0},
                        {VT_BOOL, 2, 0},
                        {VT_I4, 4, 0},
                        {VT_R4, 4, 0},
                        {VT_ERROR, 4, 0},
                        {VT_R8, 8, 0},
                        {VT_CY, 8, 0},
                        {VT_DATE, 8, 0},
                        {VT_I8, 8, 0},
                        {VT_BSTR, sizeof(BSTR), FADF_BSTR},
                        {VT_UNKNOWN, sizeof(void*), FADF_UNKNOWN},
                        {VT_DISPATCH, sizeof(void*), FADF_DISPATCH},
                        {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
                        {VT_DECIMAL, sizeof(DECIMAL), 0}};
  for (const Case& c : cases) {
    ArrayPtr a(SafeArrayCreateVector(c.vt, -2, 5));
    ASSERT_NE(a, nullptr) << c.vt;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    EXPECT_EQ(SafeArrayGetElemsize(a.get()), c.size);
    EXPECT_EQ(SafeArrayGetDim(a.get()), 1u);
    EXPECT_EQ(a->fFeatures & c.feature, c.feature);
    LONG lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &ub), S_OK);
    EXPECT_EQ(lb, -2);
    EXPECT_EQ(ub, 2);
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 2, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 0, &ub), DISP_E_BADINDEX);
  }
  for (VARTYPE bad : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(15), VARTYPE(VT_VOID)})
    EXPECT_EQ(SafeArrayCreateVector(bad, 0, 1), nullptr) << bad;
}

TEST(SafeArray, BoundsAreStoredRightMostFirstAndLeftIndexVariesFastest) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, 10}};  // dimension 1: 1..3, dimension 2: 10..13
  ArrayPtr a(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rgsabound[0].cElements, 4u);
  EXPECT_EQ(a->rgsabound[0].lLbound, 10);
  EXPECT_EQ(a->rgsabound[1].cElements, 3u);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a.get(), 2, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 13);

  for (LONG j = 10; j <= 13; ++j)
    for (LONG i = 1; i <= 3; ++i) {
      LONG idx[2] = {i, j};
      LONG value = i * 100 + j;
      ASSERT_EQ(SafeArrayPutElement(a.get(), idx, &value), S_OK);
    }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[0], 110);
  EXPECT_EQ(data[1], 210);
  EXPECT_EQ(data[3], 111);
  EXPECT_EQ(data[11], 313);
  EXPECT_EQ(SafeArrayUnaccessData(a.get()), S_OK);

  LONG idx[2] = {2, 12};
  void* cell = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(a.get(), idx, &cell), S_OK);
  EXPECT_EQ(*static_cast<LONG*>(cell), 212);
  for (auto bad : {std::pair<LONG, LONG>{0, 10}, {4, 10}, {1, 9}, {1, 14}}) {
    LONG b[2] = {bad.first, bad.second};
    EXPECT_EQ(SafeArrayPtrOfIndex(a.get(), b, &cell), DISP_E_BADINDEX);
    LONG v = 0;
    EXPECT_EQ(SafeArrayGetElement(a.get(), b, &v), DISP_E_BADINDEX);
  }
}

TEST(SafeArray, DestroyIsRefusedWhileLocked) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_EQ(SafeArrayLock(a), S_OK);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(a->cLocks, 2u);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  SAFEARRAYBOUND nb = {3, 0};
  EXPECT_EQ(SafeArrayRedim(a, &nb), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(a), S_OK);
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, SizesThatOverflowAreRefused) {
  SAFEARRAYBOUND three[3] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, three), nullptr);  // count overflows 64 bits
  SAFEARRAYBOUND two[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, two), nullptr);  // bytes overflow
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, kLongMax, 2), nullptr);  // last index beyond LONG
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 0x80000001u), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, two), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);

  SAFEARRAY* d = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 2, &d), S_OK);
  d->rgsabound[0] = {0x80000000u, 0};
  d->rgsabound[1] = {0x80000000u, 0};
  EXPECT_EQ(SafeArrayAllocData(d), E_OUTOFMEMORY);  // 2^62 elements of 8 bytes
  EXPECT_EQ(d->pvData, nullptr);
  EXPECT_EQ(SafeArrayDestroyDescriptor(d), S_OK);

  ArrayPtr small(SafeArrayCreateVector(VT_I8, 0, 4));
  SAFEARRAYBOUND bad = {2, kLongMax};
  EXPECT_EQ(SafeArrayRedim(small.get(), &bad), E_INVALIDARG);

  ArrayPtr empty(SafeArrayCreateVector(VT_I4, 0, 0));
  ASSERT_NE(empty, nullptr);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(empty.get(), 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(empty.get(), 1, &ub), S_OK);
  EXPECT_EQ(ub, lb - 1);

  GxFailAllocationAfter(1);  // descriptor succeeds, data fails
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr);
}

TEST(SafeArray, ElementsOfStringsVariantsAndInterfacesAreCopies) {
  ArrayPtr strings(SafeArrayCreateVector(VT_BSTR, 0, 2));
  LONG i = 1;
  BStr text(u"pump");
  ASSERT_EQ(SafeArrayPutElement(strings.get(), &i, text.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(strings.get(), &i, text.Get()), S_OK);  // replaces (old one freed)
  BSTR* cells = static_cast<BSTR*>(strings->pvData);
  EXPECT_NE(cells[1], text.Get());
  BStr got;
  ASSERT_EQ(SafeArrayGetElement(strings.get(), &i, got.put()), S_OK);
  EXPECT_NE(got.Get(), cells[1]);
  EXPECT_EQ(got.View(), u"pump");
  i = 0;
  ASSERT_EQ(SafeArrayGetElement(strings.get(), &i, got.put()), S_OK);
  EXPECT_EQ(got.Get(), nullptr);

  ArrayPtr variants(SafeArrayCreateVector(VT_VARIANT, 0, 1));
  VariantHolder v = VariantHolder::FromString(u"inside");
  ASSERT_EQ(SafeArrayPutElement(variants.get(), &i, v.Get()), S_OK);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(variants.get(), &i, &out), S_OK);
  VariantHolder owned = VariantHolder::Attach(out);
  EXPECT_EQ(owned->vt, VT_BSTR);
  EXPECT_NE(owned->bstrVal, v->bstrVal);
  EXPECT_EQ(View(owned->bstrVal), u"inside");

  auto obj = PlainObject::Create();
  {
    ArrayPtr unknowns(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
    ASSERT_EQ(SafeArrayPutElement(unknowns.get(), &i, static_cast<IUnknown*>(obj.Get())), S_OK);
    EXPECT_EQ(obj->RefCount(), 2u);
    IUnknown* back = nullptr;
    ASSERT_EQ(SafeArrayGetElement(unknowns.get(), &i, &back), S_OK);
    EXPECT_EQ(obj->RefCount(), 3u);
    back->Release();
    GUID iid = GUID_NULL;
    EXPECT_EQ(SafeArrayGetIID(unknowns.get(), &iid), S_OK);
    EXPECT_EQ(iid, IID_IUnknown);
  }
  EXPECT_EQ(obj->RefCount(), 1u);  // released with the array

  GxFailAllocationAfter(0);
  EXPECT_EQ(SafeArrayPutElement(strings.get(), &i, text.Get()), E_OUTOFMEMORY);
  EXPECT_EQ(strings->cLocks, 0u);
}

TEST(SafeArray, CopyIsDeepAndKeepsShape) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 5}};
  ArrayPtr a(SafeArrayCreate(VT_BSTR, 2, bounds));
  LONG idx[2] = {1, 6};
  ASSERT_EQ(SafeArrayPutElement(a.get(), idx, BStr(u"corner").Get()), S_OK);
  SAFEARRAY* raw = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.get(), &raw), S_OK);
  ArrayPtr copy(raw);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy.get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  LONG ub = 0;
  EXPECT_EQ(SafeArrayGetUBound(copy.get(), 2, &ub), S_OK);
  EXPECT_EQ(ub, 6);
  BStr got;
  ASSERT_EQ(SafeArrayGetElement(copy.get(), idx, got.put()), S_OK);
  EXPECT_EQ(got.View(), u"corner");
  EXPECT_NE(static_cast<BSTR*>(copy->pvData)[3], static_cast<BSTR*>(a->pvData)[3]);

  EXPECT_EQ(SafeArrayCopy(nullptr, &raw), S_OK);
  EXPECT_EQ(raw, nullptr);
  GxFailAllocationAfter(2);  // descriptor, data, then the string copy fails
  EXPECT_EQ(SafeArrayCopy(a.get(), &raw), E_OUTOFMEMORY);
  EXPECT_EQ(raw, nullptr);
}

TEST(SafeArray, RedimGrowsAndCutsTheSlowestDimension) {
  ArrayPtr a(SafeArrayCreateVector(VT_BSTR, 1, 3));
  for (LONG i = 1; i <= 3; ++i) {
    BStr s(std::u16string(1, static_cast<char16_t>(u'a' + i - 1)));
    ASSERT_EQ(SafeArrayPutElement(a.get(), &i, s.Get()), S_OK);
  }
  SAFEARRAYBOUND shrink = {2, 1};
  ASSERT_EQ(SafeArrayRedim(a.get(), &shrink), S_OK);  // "c" is freed
  SAFEARRAYBOUND grow = {4, 1};
  ASSERT_EQ(SafeArrayRedim(a.get(), &grow), S_OK);
  LONG ub = 0;
  EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &ub), S_OK);
  EXPECT_EQ(ub, 4);
  const BSTR* cells = static_cast<BSTR*>(a->pvData);
  EXPECT_EQ(View(cells[0]), u"a");
  EXPECT_EQ(View(cells[1]), u"b");
  EXPECT_EQ(cells[2], nullptr);
  EXPECT_EQ(cells[3], nullptr);

  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  ArrayPtr m(SafeArrayCreate(VT_I4, 2, bounds));
  LONG idx[2] = {1, 1};
  LONG value = 11;
  ASSERT_EQ(SafeArrayPutElement(m.get(), idx, &value), S_OK);
  SAFEARRAYBOUND more = {3, 0};
  ASSERT_EQ(SafeArrayRedim(m.get(), &more), S_OK);
  LONG got = 0;
  ASSERT_EQ(SafeArrayGetElement(m.get(), idx, &got), S_OK);
  EXPECT_EQ(got, 11);
  idx[1] = 2;
  EXPECT_EQ(SafeArrayGetElement(m.get(), idx, &got), S_OK);
  EXPECT_EQ(got, 0);
}

// A new array's elements are empty and a grown array's new elements too, whatever the blocks freed just before
// held: arrays of every size around the one where blocks stop being cleared by hand are filled, freed, and made
// again (and grown from a filled one).
TEST(SafeArray, NewAndGrownElementsAreEmptyAfterOtherArraysAreFreed) {
  for (ULONG count : {1u, 15u, 16u, 42u, 43u, 64u, 200u}) {
    SCOPED_TRACE(count);
    for (int round = 0; round < 3; ++round) {
      SAFEARRAY* filled = SafeArrayCreateVector(VT_I4, 0, count);
      ASSERT_NE(nullptr, filled);
      for (ULONG i = 0; i < count; ++i) static_cast<LONG*>(filled->pvData)[i] = -1;
      ASSERT_EQ(S_OK, SafeArrayDestroy(filled));
      ArrayPtr fresh(SafeArrayCreateVector(VT_VARIANT, 3, count));
      ASSERT_NE(nullptr, fresh.get());
      EXPECT_EQ(1u, fresh->cDims);
      EXPECT_EQ(0u, fresh->cLocks);
      EXPECT_EQ(3, fresh->rgsabound[0].lLbound);
      const auto* cells = static_cast<const VARIANT*>(fresh->pvData);
      for (ULONG i = 0; i < count; ++i) EXPECT_EQ(VT_EMPTY, cells[i].vt) << i;
      ArrayPtr grown(SafeArrayCreateVector(VT_I4, 0, count));
      for (ULONG i = 0; i < count; ++i) static_cast<LONG*>(grown->pvData)[i] = 7;
      SAFEARRAYBOUND more = {2 * count, 0};
      ASSERT_EQ(S_OK, SafeArrayRedim(grown.get(), &more));
      const auto* values = static_cast<const LONG*>(grown->pvData);
      for (ULONG i = 0; i < 2 * count; ++i) EXPECT_EQ(i < count ? 7 : 0, values[i]) << i;
    }
  }
}

}  // namespace
