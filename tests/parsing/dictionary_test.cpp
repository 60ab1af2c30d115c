// The dictionary object: adding, the duplicate-key failure, reading back through the C++ face and IDispatch.
#include <gtest/gtest.h>

#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"
#include "platform/dictionary/dictionary.h"

namespace {

VariantHolder Str(std::u16string_view s) { return VariantHolder::FromString(s); }
VariantHolder Int(LONG v) {
  VariantHolder h;
  h.put()->vt = VT_I4;
  h.Get()->lVal = v;
  return h;
}

TEST(Dictionary, AddsEntriesAndGivesThemBackInOrder) {
  ComPtr<IDictionary> d;
  ASSERT_EQ(S_OK, CreateDictionary(d.put()));
  LONG n = -1;
  ASSERT_EQ(S_OK, d->get_Count(&n));
  EXPECT_EQ(0, n);
  VariantHolder k1 = Str(u"K1"), k2 = Str(u"K2"), v1 = Int(7), v2 = Str(u"abc");
  ASSERT_EQ(S_OK, d->Add(k1.Get(), v1.Get()));
  ASSERT_EQ(S_OK, d->Add(k2.Get(), v2.Get()));
  ASSERT_EQ(S_OK, d->get_Count(&n));
  EXPECT_EQ(2, n);

  VariantHolder keys, items;
  ASSERT_EQ(S_OK, d->Keys(keys.put()));
  ASSERT_EQ(S_OK, d->Items(items.put()));
  ASSERT_EQ(VT_ARRAY | VT_VARIANT, keys.Get()->vt);
  LONG lb = -1, ub = -1;
  SafeArrayGetLBound(keys.Get()->parray, 1, &lb);
  SafeArrayGetUBound(keys.Get()->parray, 1, &ub);
  EXPECT_EQ(0, lb);
  EXPECT_EQ(1, ub);
  auto* kv = static_cast<VARIANT*>(keys.Get()->parray->pvData);
  auto* iv = static_cast<VARIANT*>(items.Get()->parray->pvData);
  EXPECT_EQ(u"K1", std::u16string(kv[0].bstrVal));
  EXPECT_EQ(u"K2", std::u16string(kv[1].bstrVal));
  EXPECT_EQ(VT_I4, iv[0].vt);
  EXPECT_EQ(7, iv[0].lVal);
  EXPECT_EQ(u"abc", std::u16string(iv[1].bstrVal));

  VariantHolder got;
  ASSERT_EQ(S_OK, d->get_Item(k2.Get(), got.put()));
  EXPECT_EQ(u"abc", std::u16string(got.Get()->bstrVal));
  VARIANT_BOOL exists = VARIANT_FALSE;
  VariantHolder absent = Str(u"k1");  // keys compare by code units
  ASSERT_EQ(S_OK, d->Exists(absent.Get(), &exists));
  EXPECT_EQ(VARIANT_FALSE, exists);
}

TEST(Dictionary, AddOfAPresentKeyFailsWithItsOwnCodeAndDescription) {
  ComPtr<IDictionary> d;
  ASSERT_EQ(S_OK, CreateDictionary(d.put()));
  VariantHolder k = Str(u"K1"), v = Int(1);
  ASSERT_EQ(S_OK, d->Add(k.Get(), v.Get()));
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(CTL_E_KEY_ALREADY_EXISTS, d->Add(k.Get(), v.Get()));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.put()));
  BStr desc;
  info->GetDescription(desc.put());
  EXPECT_EQ(u"This key is already associated with an element of this collection", desc.View());
  LONG n = 0;
  d->get_Count(&n);
  EXPECT_EQ(1, n);
}

TEST(Dictionary, NumericKeysCompareByValueAndNeverEqualStrings) {
  ComPtr<IDictionary> d;
  ASSERT_EQ(S_OK, CreateDictionary(d.put()));
  VariantHolder one = Int(1), text = Str(u"1"), v = Int(0);
  VariantHolder oneReal;
  oneReal.put()->vt = VT_R8;
  oneReal.Get()->dblVal = 1.0;
  ASSERT_EQ(S_OK, d->Add(one.Get(), v.Get()));
  EXPECT_EQ(S_OK, d->Add(text.Get(), v.Get()));
  EXPECT_EQ(CTL_E_KEY_ALREADY_EXISTS, d->Add(oneReal.Get(), v.Get()));
  VariantHolder unknown;
  unknown.put()->vt = VT_UNKNOWN;
  EXPECT_EQ(E_INVALIDARG, d->Add(unknown.Get(), v.Get()));
}

TEST(Dictionary, DispatchFaceAddsAndCounts) {
  ComPtr<IDictionary> d;
  ASSERT_EQ(S_OK, CreateDictionary(d.put()));
  ComPtr<IDispatch> disp;
  ASSERT_EQ(S_OK, d.As(&disp));
  LPOLESTR name = const_cast<LPOLESTR>(u"Add");
  DISPID id = 0;
  ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  VARIANT args[2];  // reversed: value, then key
  VariantInit(&args[0]);
  args[0].vt = VT_I4;
  args[0].lVal = 5;
  VariantHolder key = Str(u"X");
  args[1] = *key.Get();
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(S_OK, disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
  EXPECT_EQ(CTL_E_KEY_ALREADY_EXISTS,
            disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VariantHolder count;
  ASSERT_EQ(S_OK, disp->Invoke(DISPID_DICT_COUNT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, count.put(), nullptr,
                               nullptr));
  EXPECT_EQ(VT_I4, count.Get()->vt);
  EXPECT_EQ(1, count.Get()->lVal);
}

TEST(Dictionary, CreationFailureHook) {
  SetDictionaryCreationFailureForTesting(E_OUTOFMEMORY);
  ComPtr<IDictionary> d;
  EXPECT_EQ(E_OUTOFMEMORY, CreateDictionary(d.put()));
  SetDictionaryCreationFailureForTesting(S_OK);
  EXPECT_EQ(S_OK, CreateDictionary(d.put()));
}

}  // namespace
