#include <gtest/gtest.h>

#include "platform/com/classfactory.h"
#include "platform/com/comptr.h"
#include "platform/com/enumvariant.h"
#include "platform/com/variantptr.h"
#include "tests/platform/testobjects.h"

namespace {

class Widget final : public ComObject<Widget, IPlainTest> {
  gx::ModuleLock lock_;
};

TEST(ClassFactory, CreatesInstancesAndRefusesAggregation) {
  ASSERT_EQ(gx::Module::CanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(gx::CreateClassFactory<Widget>(IID_IClassFactory, factory.put_void()), S_OK);
  EXPECT_EQ(gx::Module::CanUnloadNow(), S_FALSE);

  ComPtr<IPlainTest> widget;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPlainTest, widget.put_void()), S_OK);
  ASSERT_NE(widget, nullptr);

  auto outer = PlainObject::Create();
  IUnknown* aggregated = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(aggregated, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&aggregated)), E_NOINTERFACE);

  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory = nullptr;
  widget = nullptr;
  EXPECT_EQ(gx::Module::CanUnloadNow(), S_FALSE);  // the server lock still holds the module
  ComPtr<IClassFactory> again;
  ASSERT_EQ(gx::CreateClassFactory<Widget>(IID_IClassFactory, again.put_void()), S_OK);
  EXPECT_EQ(again->LockServer(FALSE), S_OK);
  again = nullptr;
  EXPECT_EQ(gx::Module::CanUnloadNow(), S_OK);
}

TEST(VariantEnumerator, NextSkipResetAndClone) {
  std::vector<VARIANT> items(3);
  for (LONG i = 0; i < 3; ++i) {
    VariantHolder v = i == 1 ? VariantHolder::FromString(u"one") : VariantHolder::FromI4(i);
    v.Detach(&items[i]);
  }
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(CreateVariantEnumerator(std::move(items), e.put()), S_OK);

  VARIANT got[4];
  ULONG fetched = 99;
  ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  VariantHolder first = VariantHolder::Attach(got[0]), second = VariantHolder::Attach(got[1]);
  EXPECT_EQ(first->lVal, 0);
  EXPECT_EQ(second->vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(second->bstrVal), u"one");

  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  ASSERT_EQ(e->Next(4, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].lVal, 2);
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);

  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);  // the clone kept the position
  EXPECT_EQ(got[0].lVal, 2);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(e->Skip(2), S_FALSE);
  EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  VARIANT one;
  VariantInit(&one);
  one.vt = VT_BSTR;
  one.bstrVal = SysAllocString(u"copied");
  ComPtr<IEnumVARIANT> copies;
  ASSERT_EQ(CreateVariantEnumeratorCopy(&one, 1, copies.put()), S_OK);
  EXPECT_EQ(VariantClear(&one), S_OK);  // the enumerator holds its own copy
  ASSERT_EQ(copies->Next(1, got, nullptr), S_OK);
  VariantHolder held = VariantHolder::Attach(got[0]);
  EXPECT_EQ(std::u16string_view(held->bstrVal), u"copied");
}

}  // namespace
