// Metadata: classes by index and name, class properties and part flags, enumerations, unit sets, display
// texts, class views and filters.
#include "tests/store/store_fixture.h"

using namespace storetest;

class Metadata : public PlantTest {};

TEST_F(Metadata, ClassesInModelOrderAndByName) {
  LONG n = 0;
  ASSERT_EQ(md->GetClassCount(&n), S_OK);
  EXPECT_EQ(static_cast<std::size_t>(n), model().classes.size());
  ComPtr<IGXDBClass> first, last, none;
  ASSERT_EQ(md->GetClassByIndex(1, first.put()), S_OK);
  BSTR name = nullptr;
  first->GetName(&name);
  EXPECT_EQ(Text(name), u"GenericClass");
  first->GetDisplayName(&name);
  EXPECT_EQ(Text(name), u"Object");
  ASSERT_EQ(md->GetClassByIndex(n, last.put()), S_OK);
  EXPECT_EQ(md->GetClassByIndex(n + 1, none.put()), gxstore::GXDB_E_BADINDEX);
  EXPECT_EQ(md->GetClassByIndex(0, none.put()), gxstore::GXDB_E_BADINDEX);
  TakeError();
  ComPtr<IGXDBClass> pump;
  ASSERT_EQ(md->GetClass(B(u"PUMP").Get(), pump.put()), S_OK);
  VARIANT_BOOL f = 0;
  pump->GetPartFlagA(&f);
  EXPECT_EQ(f, VARIANT_TRUE);  // inherited from ProcessPlantEquipment
  pump->GetPartFlagB(&f);
  EXPECT_EQ(f, VARIANT_FALSE);
  pump->HasAttribute(B(u"designpressure").Get(), &f);
  EXPECT_EQ(f, VARIANT_TRUE);
  pump->HasAttribute(B(u"Nozzles").Get(), &f);
  EXPECT_EQ(f, VARIANT_FALSE);
}

TEST_F(Metadata, ClassProperties) {
  ComPtr<IGXDBClass> nozzle, pump;
  md->GetClass(B(u"Nozzle").Get(), nozzle.put());
  md->GetClass(B(u"Pump").Get(), pump.put());
  VariantHolder v;
  ASSERT_EQ(nozzle->GetProperty(B(u"HideForDisplay").Get(), v.put()), S_OK);
  EXPECT_EQ(v.Type(), VT_BOOL);
  EXPECT_EQ(v.Get()->boolVal, VARIANT_TRUE);
  ASSERT_EQ(nozzle->GetProperty(B(u"DisplayUnderParent").Get(), v.put()), S_OK);
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"Vessel");
  ASSERT_EQ(pump->GetProperty(B(u"HideForDisplay").Get(), v.put()), S_OK);
  EXPECT_EQ(v.Type(), VT_EMPTY);
}

TEST_F(Metadata, EnumerationsAddExtensions) {
  ComPtr<IGXDBEnumeration> uo, status, none;
  ASSERT_EQ(md->GetEnumeration(B(u"eUOComponentNames").Get(), uo.put()), S_OK);
  SAFEARRAY* sa = nullptr;
  uo->GetValues(&sa);
  auto values = Bstrs(sa);
  EXPECT_EQ(values.size(), 8u);
  EXPECT_EQ(values.front(), u"WATER");
  VARIANT_BOOL ext = 0;
  uo->IsExtensionName(B(u"NITROGEN-UO").Get(), &ext);
  EXPECT_EQ(ext, VARIANT_TRUE);
  uo->IsExtensionName(B(u"WATER").Get(), &ext);
  EXPECT_EQ(ext, VARIANT_FALSE);
  ASSERT_EQ(uo->AddValue(B(u"H2S").Get()), S_OK);
  ASSERT_EQ(uo->AddValue(B(u"H2S").Get()), S_OK);  // not twice
  uo->GetValues(&sa);
  values = Bstrs(sa);
  EXPECT_EQ(values.size(), 9u);
  EXPECT_EQ(values.back(), u"H2S");
  uo->IsExtensionName(B(u"H2S").Get(), &ext);
  EXPECT_EQ(ext, VARIANT_TRUE);
  EXPECT_EQ(uo->AddValue(B(u"").Get()), E_INVALIDARG);
  TakeError();
  ASSERT_EQ(md->GetEnumeration(B(u"eEquipmentStatus").Get(), status.put()), S_OK);
  VARIANT_BOOL closed = 0;
  status->IsClosed(&closed);
  EXPECT_EQ(closed, VARIANT_TRUE);
  EXPECT_EQ(status->AddValue(B(u"Mothballed").Get()), gxstore::GXDB_E_REFUSED);
  EXPECT_EQ(TakeError().description, u"Enumeration 'eEquipmentStatus' is closed: the value 'Mothballed' cannot be added");
  EXPECT_EQ(md->GetEnumeration(B(u"eNothing").Get(), none.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(TakeError().description, u"There is no enumeration 'eNothing'");
  // the added value survives a save
  auto again = gxstore::Store::FromJson(store->ToJson(), "again.json", nullptr);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->model().Enum(u"eUOComponentNames").extensions.count(u"H2S"));
}

TEST_F(Metadata, UnitSetsAndDisplayTexts) {
  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(md->GetUnitSets(&sa), S_OK);
  EXPECT_EQ(Bstrs(sa), (std::vector<std::u16string>{u"DefaultUnits", u"SI", u"Imperial"}));
  md->GetPrefixes(&sa);
  EXPECT_EQ(Bstrs(sa), (std::vector<std::u16string>{u"~", u">", u"<"}));
  md->GetPostfixes(&sa);
  EXPECT_EQ(Bstrs(sa).size(), 3u);
  md->GetSubstitutions(&sa);
  EXPECT_EQ(Bstrs(sa).back(), u"By vendor");
  model().prefixes.clear();
  ASSERT_EQ(md->GetPrefixes(&sa), S_OK);
  EXPECT_EQ(sa, nullptr);
}

TEST_F(Metadata, ClassViewsByModeAndDerivation) {
  ComPtr<IGXDBClassView> view;
  ASSERT_EQ(md->GetClassView(B(u"ProcessView").Get(), view.put()), S_OK);
  ComPtr<IGXDBClass> pump, stream, phase;
  md->GetClass(B(u"Pump").Get(), pump.put());
  md->GetClass(B(u"MaterialPipingSystem").Get(), stream.put());
  md->GetClass(B(u"Phase").Get(), phase.put());
  struct Row {
    IGXDBClass* cls;
    const char16_t* mode;  // nullptr: no mode
    VARIANT_BOOL expected;
  } rows[] = {
      {pump.Get(), u"RW", VARIANT_TRUE},  {pump.Get(), u"rw", VARIANT_TRUE},  {pump.Get(), u"R", VARIANT_TRUE},
      {stream.Get(), u"R", VARIANT_TRUE}, {stream.Get(), u"W", VARIANT_FALSE}, {stream.Get(), u"RW", VARIANT_FALSE},
      {stream.Get(), u"", VARIANT_TRUE},  {phase.Get(), u"", VARIANT_FALSE},  {pump.Get(), nullptr, VARIANT_FALSE},
      {pump.Get(), u"X", VARIANT_FALSE},
      // One class and mode after another, and the same again: no answer is carried over to other texts.
      {pump.Get(), u"", VARIANT_TRUE},    {pump.Get(), nullptr, VARIANT_FALSE}, {pump.Get(), u"", VARIANT_TRUE},
      {pump.Get(), u"W", VARIANT_TRUE},   {pump.Get(), u"W", VARIANT_TRUE},     {stream.Get(), u"W", VARIANT_FALSE},
      {stream.Get(), u"r", VARIANT_TRUE},
  };
  for (auto& r : rows) {
    VARIANT_BOOL inc = 7;
    BStr mode = r.mode ? BStr(r.mode) : BStr();
    ASSERT_EQ(view->Includes(r.cls, mode.Get(), &inc), S_OK);
    EXPECT_EQ(inc, r.expected) << (r.mode ? U8(r.mode) : "(null)");
  }
  ComPtr<IGXDBClassView> none;
  EXPECT_EQ(md->GetClassView(B(u"NoView").Get(), none.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(TakeError().description, u"There is no class view 'NoView'");
}

TEST_F(Metadata, FiltersSelectObjects) {
  ComPtr<IGXDBFilter> f;
  ASSERT_EQ(md->GetFilter(B(u"CriticalItems").Get(), f.put()), S_OK);
  ComPtr<IGXDBObjectCollection> c;
  ASSERT_EQ(f->GetObjects(c.put()), S_OK);
  LONG n = 0;
  c->GetCount(&n);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(md->GetFilter(B(u"AllEquipment").Get(), f.put()), S_OK);
  f->GetObjects(c.put());
  c->GetCount(&n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(md->GetFilter(B(u"Nothing").Get(), f.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(TakeError().description, u"There is no filter 'Nothing' installed");
  auto settings = store->Settings();
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0], (std::pair<std::u16string, std::u16string>{u"DefaultFilter", u"AllEquipment"}));
  EXPECT_EQ(store->MappedObjects(200), (std::vector<std::int32_t>{300}));
  EXPECT_TRUE(store->MappedObjects(210).empty());
}
