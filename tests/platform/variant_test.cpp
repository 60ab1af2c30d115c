#include <gtest/gtest.h>

#include "platform/com/allocfail.h"
#include "platform/com/bstrptr.h"
#include "platform/com/safearray.h"
#include "platform/com/variantptr.h"
#include "tests/platform/testobjects.h"

namespace {

std::u16string_view View(BSTR b) { return {b, SysStringLen(b)}; }

TEST(Variant, ClearFreesWhatTheVariantOwns) {
  auto obj = PlainObject::Create();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = obj.Get();
  obj->AddRef();
  EXPECT_EQ(obj->RefCount(), 2u);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj->RefCount(), 1u);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"freed by VariantClear");  // a leak would fail the sanitizer build
  EXPECT_EQ(VariantClear(&v), S_OK);

  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(v.parray, &i, BStr(u"element").Get()), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearLeavesReferencesAlone) {
  BSTR owned = SysAllocString(u"still mine");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &owned;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(View(owned), u"still mine");
  SysFreeString(owned);
}

TEST(Variant, ClearRefusesLockedArrayAndBadType) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_I4;
  v.parray = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);

  for (VARTYPE bad : {VARTYPE(15), VARTYPE(VT_VARIANT), VARTYPE(VT_BYREF | VT_EMPTY), VARTYPE(VT_VECTOR | VT_I4),
                      VARTYPE(VT_ARRAY | VT_NULL), VARTYPE(0x7F)}) {
    v.vt = bad;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << bad;
    VARIANT dst;
    VariantInit(&dst);
    EXPECT_EQ(VariantCopy(&dst, &v), DISP_E_BADVARTYPE) << bad;
  }
}

TEST(Variant, CopyIsDeepForStringsArraysAndCountedForInterfaces) {
  VariantHolder src = VariantHolder::FromString(std::u16string_view(u"a\0b", 3));
  VariantHolder dst = VariantHolder::FromString(u"overwritten");  // freed by VariantCopy
  ASSERT_EQ(VariantCopy(dst.Get(), src.Get()), S_OK);
  EXPECT_EQ(dst->vt, VT_BSTR);
  EXPECT_NE(dst->bstrVal, src->bstrVal);
  EXPECT_EQ(View(dst->bstrVal), std::u16string_view(u"a\0b", 3));

  auto obj = PlainObject::Create();
  VariantHolder unk = VariantHolder::FromUnknown(obj.Get());
  {
    VariantHolder copy(*unk);
    EXPECT_EQ(copy->punkVal, obj.Get());
    EXPECT_EQ(obj->RefCount(), 3u);
  }
  EXPECT_EQ(obj->RefCount(), 2u);

  VariantHolder arr;
  arr->parray = SafeArrayCreateVector(VT_I4, 5, 2);
  arr->vt = VT_ARRAY | VT_I4;
  LONG index = 6, value = 77;
  ASSERT_EQ(SafeArrayPutElement(arr->parray, &index, &value), S_OK);
  VariantHolder arrCopy(*arr);
  ASSERT_NE(arrCopy->parray, arr->parray);
  LONG got = 0;
  ASSERT_EQ(SafeArrayGetElement(arrCopy->parray, &index, &got), S_OK);
  EXPECT_EQ(got, 77);

  EXPECT_EQ(VariantCopy(dst.Get(), dst.Get()), S_OK);  // self copy keeps the value
  EXPECT_EQ(View(dst->bstrVal), std::u16string_view(u"a\0b", 3));
}

TEST(Variant, CopyOfReferenceIsShallow) {
  LONG target = 5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  VariantHolder copy(ref);
  EXPECT_EQ(copy->vt, VT_BYREF | VT_I4);
  EXPECT_EQ(copy->plVal, &target);
}

TEST(Variant, FailedCopyLeavesDestinationUntouched) {
  VariantHolder src = VariantHolder::FromString(u"source");
  VariantHolder dst = VariantHolder::FromI4(9);
  GxFailAllocationAfter(0);
  EXPECT_EQ(VariantCopy(dst.Get(), src.Get()), E_OUTOFMEMORY);
  EXPECT_EQ(dst->vt, VT_I4);
  EXPECT_EQ(dst->lVal, 9);
  GxFailAllocationAfter(0);
  EXPECT_THROW(VariantHolder{*src}, std::bad_alloc);
}

TEST(Variant, CopyIndResolvesOneLevelOfReference) {
  BSTR text = SysAllocString(u"referenced");
  DECIMAL dec{};
  dec.scale = 2;
  dec.sign = DECIMAL_NEG;
  dec.Lo64 = 12345;
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_R8;
  inner.dblVal = 2.5;
  SAFEARRAY* arr = SafeArrayCreateVector(VT_UI1, 0, 4);
  LONG i4 = -3;

  struct Case {
    VARTYPE vt;
    void* pointer;
    VARTYPE expected;
  };
  const Case cases[] = {
      {VT_BYREF | VT_I4, &i4, VT_I4},           {VT_BYREF | VT_BSTR, &text, VT_BSTR},
      {VT_BYREF | VT_DECIMAL, &dec, VT_DECIMAL}, {VT_BYREF | VT_VARIANT, &inner, VT_R8},
      {VT_BYREF | VT_ARRAY | VT_UI1, &arr, VT_ARRAY | VT_UI1},
  };
  for (const Case& c : cases) {
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = c.vt;
    ref.byref = c.pointer;
    VariantHolder out;
    ASSERT_EQ(VariantCopyInd(out.Get(), &ref), S_OK) << c.vt;
    EXPECT_EQ(out->vt, c.expected);
    switch (c.expected) {
      case VT_I4:
        EXPECT_EQ(out->lVal, -3);
        break;
      case VT_BSTR:
        EXPECT_NE(out->bstrVal, text);
        EXPECT_EQ(View(out->bstrVal), u"referenced");
        break;
      case VT_DECIMAL:
        EXPECT_EQ(out->decVal.scale, 2);
        EXPECT_EQ(out->decVal.sign, DECIMAL_NEG);
        EXPECT_EQ(out->decVal.Lo64, 12345u);
        EXPECT_EQ(out->decVal.Hi32, 0u);
        break;
      case VT_R8:
        EXPECT_EQ(out->dblVal, 2.5);
        break;
      default:
        EXPECT_NE(out->parray, arr);
        EXPECT_EQ(SafeArrayGetElemsize(out->parray), 1u);
    }
  }

  // In place: the variant becomes its own value.
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_BYREF | VT_BSTR;
  self.pbstrVal = &text;
  ASSERT_EQ(VariantCopyInd(&self, &self), S_OK);
  EXPECT_EQ(self.vt, VT_BSTR);
  EXPECT_NE(self.bstrVal, text);
  EXPECT_EQ(VariantClear(&self), S_OK);

  // A reference to a reference variant is refused.
  VARIANT refToInner;
  VariantInit(&refToInner);
  refToInner.vt = VT_BYREF | VT_VARIANT;
  refToInner.pvarVal = &inner;
  VARIANT refToRef;
  VariantInit(&refToRef);
  refToRef.vt = VT_BYREF | VT_VARIANT;
  refToRef.pvarVal = &refToInner;
  VariantHolder out;
  EXPECT_EQ(VariantCopyInd(out.Get(), &refToRef), E_INVALIDARG);

  SysFreeString(text);
  EXPECT_EQ(SafeArrayDestroy(arr), S_OK);
}

TEST(VariantOwner, PutClearsAndDetachHandsOver) {
  VariantHolder h = VariantHolder::FromString(u"first");
  VARIANT* out = h.put();  // frees "first"
  EXPECT_EQ(out->vt, VT_EMPTY);
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocString(u"second");
  VariantHolder moved = std::move(h);
  EXPECT_EQ(h.Type(), VT_EMPTY);
  VARIANT raw;
  moved.Detach(&raw);
  EXPECT_EQ(moved.Type(), VT_EMPTY);
  EXPECT_EQ(View(raw.bstrVal), u"second");
  VariantHolder again = VariantHolder::Attach(raw);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(View(again->bstrVal), u"second");
}

}  // namespace
