// The dictionary object: adding, the duplicate-key failure, reading back through the C++ face and IDispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"
#include "platform/dictionary/dictionary.h"

namespace {

VariantHolder Str(std::u16string_view s) { return VariantHolder::FromString(s); }
std::u16string_view Text(BSTR b) { return std::u16string_view(b ? b : u"", SysStringLen(b)); }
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

// A key is found by its value whatever form it is given in: by reference or not, a NULL string as the empty
// one, numbers of any width and -0 as 0; strings that share a prefix or differ only in length stay apart. Each
// pair: the key added, the key looked up, whether they are one key.
TEST(Dictionary, KeysAreFoundByValueWhateverTheirForm) {
  auto real = [](VARTYPE vt, double v) {
    VariantHolder h;
    h.put()->vt = vt;
    if (vt == VT_R4) h.Get()->fltVal = static_cast<float>(v);
    else h.Get()->dblVal = v;
    return h;
  };
  auto typed = [](VARTYPE vt, LONGLONG v) {
    VariantHolder h;
    h.put()->vt = vt;
    h.Get()->llVal = v;
    return h;
  };
  VariantHolder nullString;
  nullString.put()->vt = VT_BSTR;
  nullString.Get()->bstrVal = nullptr;
  BSTR referenced = SysAllocString(u"Param0");
  VariantHolder byRefString;
  byRefString.put()->vt = VT_BSTR | VT_BYREF;
  byRefString.Get()->pbstrVal = &referenced;
  VariantHolder target = Str(u"Param0");
  VariantHolder byRefVariant;
  byRefVariant.put()->vt = VT_VARIANT | VT_BYREF;
  byRefVariant.Get()->pvarVal = target.Get();
  struct Case {
    const char* what;
    const VariantHolder* added;
    const VariantHolder* looked;
    bool same;
  };
  const VariantHolder empty = Str(u""), param0 = Str(u"Param0"), param1 = Str(u"Param1"), param = Str(u"Param"),
                      withNul = Str(std::u16string_view(u"Param0\0", 7)), zero = Int(0),
                      minusZero = real(VT_R8, -0.0), half4 = real(VT_R4, 0.5), half8 = real(VT_R8, 0.5),
                      big8 = typed(VT_I8, LONGLONG{1} << 40), bigReal = real(VT_R8, 1099511627776.0),
                      byte7 = typed(VT_UI1, 7), short7 = typed(VT_I2, 7), zeroText = Str(u"0");
  const Case cases[] = {
      {"NULL string and empty string", &nullString, &empty, true},
      {"empty string and NULL string", &empty, &nullString, true},
      {"string and the same by reference", &param0, &byRefString, true},
      {"string by reference and the string", &byRefString, &param0, true},
      {"string through a variant reference", &byRefVariant, &param0, true},
      {"last unit differs", &param0, &param1, false},
      {"a prefix", &param0, &param, false},
      {"a trailing NUL", &param0, &withNul, false},
      {"-0 and 0", &minusZero, &zero, true},
      {"R4 and R8 of one value", &half4, &half8, true},
      {"I8 and R8 of one value", &big8, &bigReal, true},
      {"UI1 and I2 of one value", &byte7, &short7, true},
      {"a number and its text", &zero, &zeroText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool byMove : {false, true}) {
      ComPtr<IDictionary> d;
      ASSERT_EQ(S_OK, CreateDictionary(d.put()));
      VariantHolder other = Str(u"Other"), one = Int(1), two = Int(2);
      ASSERT_EQ(S_OK, d->Add(other.Get(), two.Get()));  // an entry before it, so that a look-up compares in turn
      VariantHolder k, v = Int(1);
      ASSERT_EQ(S_OK, VariantCopy(k.put(), c.added->Get()));
      ASSERT_EQ(S_OK, byMove ? DictionaryAddByMove(d.Get(), k.Get(), v.Get()) : d->Add(k.Get(), v.Get()));
      VARIANT_BOOL exists = VARIANT_FALSE;
      VariantHolder looked;
      ASSERT_EQ(S_OK, VariantCopy(looked.put(), c.looked->Get()));
      ASSERT_EQ(S_OK, d->Exists(looked.Get(), &exists));
      EXPECT_EQ(c.same ? VARIANT_TRUE : VARIANT_FALSE, exists);
      VariantHolder got;
      ASSERT_EQ(S_OK, d->get_Item(looked.Get(), got.put()));
      EXPECT_EQ(c.same ? VT_I4 : VT_EMPTY, got.Get()->vt);
      VariantHolder again = Int(3);
      EXPECT_EQ(c.same ? CTL_E_KEY_ALREADY_EXISTS : S_OK, d->Add(looked.Get(), again.Get()));
      LONG n = 0;
      ASSERT_EQ(S_OK, d->get_Count(&n));
      EXPECT_EQ(c.same ? 2 : 3, n);
      VariantHolder removed;
      ASSERT_EQ(S_OK, VariantCopy(removed.put(), c.added->Get()));
      ASSERT_EQ(S_OK, d->Remove(removed.Get()));
      ASSERT_EQ(S_OK, d->Exists(looked.Get(), &exists));
      EXPECT_EQ(c.same ? VARIANT_FALSE : VARIANT_TRUE, exists);
    }
  }
  SysFreeString(referenced);
}

// DictionaryAddByMove: plain keys and items are moved in (the caller's are left empty), anything else is
// copied as Add copies it (the caller keeps its own); what reads back is what was given either way, and a key
// already present or a key that is neither a string nor a number fails as Add fails, leaving both untouched.
TEST(Dictionary, AddByMoveMovesPlainValuesAndCopiesTheRest) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_NE(nullptr, array);
  VariantHolder arrayItem;
  arrayItem.put()->vt = VT_ARRAY | VT_I4;
  arrayItem.Get()->parray = array;
  LONG referenced = 42;
  VariantHolder byRefItem;
  byRefItem.put()->vt = VT_I4 | VT_BYREF;
  byRefItem.Get()->plVal = &referenced;
  VariantHolder empty, null;
  null.put()->vt = VT_NULL;
  VariantHolder boolean;
  boolean.put()->vt = VT_BOOL;
  boolean.Get()->boolVal = VARIANT_TRUE;
  VariantHolder dec;
  dec.put()->vt = VT_DECIMAL;
  dec.Get()->decVal.Lo64 = 12345;
  dec.Get()->vt = VT_DECIMAL;
  struct Case {
    const char* what;
    VariantHolder key, item;
    bool moved;
  };
  Case cases[] = {
      {"string key, string item", Str(u"K1"), Str(u"Pump casing material"), true},
      {"string key, integer item", Str(u"K2"), Int(7), true},
      {"numeric key, real item", Int(3), VariantHolder::FromR8(0.25), true},
      {"empty item", Str(u"K4"), empty, true},
      {"null item", Str(u"K5"), null, true},
      {"boolean item", Str(u"K6"), boolean, true},
      {"decimal item", Str(u"K7"), dec, true},
      {"array item", Str(u"K8"), arrayItem, false},
      {"by-reference item", Str(u"K9"), byRefItem, false},
  };
  ComPtr<IDictionary> d;
  ASSERT_EQ(S_OK, CreateDictionary(d.put()));
  LONG count = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VariantHolder key = c.key, item = c.item;  // what the caller gave
    ASSERT_EQ(S_OK, DictionaryAddByMove(d.Get(), c.key.Get(), c.item.Get()));
    ++count;
    LONG n = 0;
    d->get_Count(&n);
    EXPECT_EQ(count, n);
    const VARTYPE none = VT_EMPTY;
    EXPECT_EQ(c.moved ? none : key.Get()->vt, c.key.Get()->vt);
    EXPECT_EQ(c.moved ? none : item.Get()->vt, c.item.Get()->vt);
    VariantHolder back;
    ASSERT_EQ(S_OK, d->get_Item(const_cast<VARIANT*>(key.Get()), back.put()));
    ASSERT_EQ(item.Get()->vt, back.Get()->vt);
    if (item.Get()->vt == VT_BSTR) {
      EXPECT_EQ(Text(item.Get()->bstrVal), Text(back.Get()->bstrVal));
    }
    if (item.Get()->vt == VT_R8) {
      EXPECT_EQ(0.25, back.Get()->dblVal);
    }
    if (item.Get()->vt == VT_DECIMAL) {
      EXPECT_EQ(12345u, back.Get()->decVal.Lo64);
    }
    if (item.Get()->vt == (VT_I4 | VT_BYREF)) {
      EXPECT_EQ(&referenced, back.Get()->plVal);
    }
    if (item.Get()->vt == (VT_ARRAY | VT_I4)) {
      EXPECT_NE(array, back.Get()->parray);  // a copy of its own
    }
  }
  VariantHolder again = Str(u"K1"), value = Str(u"other");
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(CTL_E_KEY_ALREADY_EXISTS, DictionaryAddByMove(d.Get(), again.Get(), value.Get()));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.put()));
  EXPECT_EQ(VT_BSTR, again.Get()->vt);
  EXPECT_EQ(u"K1", Text(again.Get()->bstrVal));
  EXPECT_EQ(u"other", Text(value.Get()->bstrVal));
  VariantHolder badKey = null, item = Str(u"x");
  EXPECT_EQ(E_INVALIDARG, DictionaryAddByMove(d.Get(), badKey.Get(), item.Get()));
  EXPECT_EQ(u"x", Text(item.Get()->bstrVal));
  LONG n = 0;
  d->get_Count(&n);
  EXPECT_EQ(count, n);
}

// A dictionary scans its keys while it is small and keeps an index once it is larger: at every size around
// that change, and after removals on either side of it, each key is found (strings by code units, numbers by
// value), absent and lookalike keys are not, a present key is refused, and the entries keep their order.
TEST(Dictionary, LookUpsHoldAtEverySizeAndAfterRemovals) {
  // Key i: the string "Key<i>" for even i, the number i for odd i (given as an I4, looked up as an R8).
  auto keyOf = [](size_t i) { return i % 2 ? Int(static_cast<LONG>(i)) : Str(u"Key" + std::u16string(1, u'a' + i % 26) + std::u16string(i / 26, u'z')); };
  auto realOf = [](double v) {
    VariantHolder h;
    h.put()->vt = VT_R8;
    h.Get()->dblVal = v;
    return h;
  };
  for (size_t size : {1u, 2u, 15u, 16u, 17u, 18u, 33u, 100u}) {
    for (bool byMove : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size " << size << (byMove ? " by move" : " by copy"));
      ComPtr<IDictionary> d;
      ASSERT_EQ(S_OK, CreateDictionary(d.put()));
      std::vector<size_t> present;  // the entries' numbers, in order
      for (size_t i = 0; i < size; ++i) {
        VariantHolder k = keyOf(i), v = Int(static_cast<LONG>(1000 + i));
        ASSERT_EQ(S_OK, byMove ? DictionaryAddByMove(d.Get(), k.Get(), v.Get()) : d->Add(k.Get(), v.Get()));
        present.push_back(i);
      }
      auto check = [&] {
        LONG n = -1;
        ASSERT_EQ(S_OK, d->get_Count(&n));
        ASSERT_EQ(static_cast<LONG>(present.size()), n);
        VariantHolder keys;
        ASSERT_EQ(S_OK, d->Keys(keys.put()));
        auto* kv = static_cast<VARIANT*>(keys.Get()->parray->pvData);
        for (size_t j = 0; j < present.size(); ++j) {
          const size_t i = present[j];
          VariantHolder k = i % 2 ? realOf(static_cast<double>(i)) : keyOf(i);
          VariantHolder got;
          ASSERT_EQ(S_OK, d->get_Item(k.Get(), got.put()));
          EXPECT_EQ(VT_I4, got.Get()->vt) << "entry " << i;
          EXPECT_EQ(static_cast<LONG>(1000 + i), got.Get()->lVal) << "entry " << i;
          VariantHolder again = keyOf(i), v = Int(0);
          EXPECT_EQ(CTL_E_KEY_ALREADY_EXISTS, d->Add(again.Get(), v.Get())) << "entry " << i;
          VariantHolder expected = keyOf(i);
          EXPECT_EQ(expected.Get()->vt, kv[j].vt) << "entry " << i;
          if (i % 2) EXPECT_EQ(expected.Get()->lVal, kv[j].lVal) << "entry " << i;
          else EXPECT_EQ(Text(expected.Get()->bstrVal), Text(kv[j].bstrVal)) << "entry " << i;
        }
        // Lookalikes: another case, the number's text, a value between two numbers, a key never added.
        for (VariantHolder absent : {Str(u"keya"), Str(u"KEYA"), Str(u"1"), realOf(1.5), Int(-1), Str(u"Key")}) {
          VARIANT_BOOL exists = VARIANT_TRUE;
          ASSERT_EQ(S_OK, d->Exists(absent.Get(), &exists));
          EXPECT_EQ(VARIANT_FALSE, exists);
        }
        for (size_t i = 0; i < size; ++i) {
          const bool isPresent = std::find(present.begin(), present.end(), i) != present.end();
          VariantHolder k = keyOf(i);
          VARIANT_BOOL exists = VARIANT_FALSE;
          ASSERT_EQ(S_OK, d->Exists(k.Get(), &exists));
          EXPECT_EQ(isPresent ? VARIANT_TRUE : VARIANT_FALSE, exists) << "entry " << i;
        }
      };
      check();
      // The first, a middle and the last entry removed; a removed key is then absent and can be added again
      // (at the end).
      for (size_t at : {size_t{0}, present.size() / 2, present.size() - 1}) {
        if (present.empty() || at >= present.size()) continue;
        VariantHolder k = keyOf(present[at]);
        ASSERT_EQ(S_OK, d->Remove(k.Get()));
        EXPECT_EQ(CTL_E_ELEMENT_NOT_FOUND, d->Remove(k.Get()));
        present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
        check();
      }
      if (size >= 3) {
        VariantHolder k = keyOf(0), v = Int(1000);
        ASSERT_EQ(S_OK, d->Add(k.Get(), v.Get()));
        present.push_back(0);
        check();
      }
      ASSERT_EQ(S_OK, d->RemoveAll());
      present.clear();
      check();
    }
  }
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
