// Attribute values through the COM face: types, unit conversion both ways, vectors, tables, parts.
#include <cmath>

#include "tests/store/store_fixture.h"

using namespace storetest;

class Values : public PlantTest {};

TEST_F(Values, UnitConversionBothWays) {
  auto bulk = Obj(202);
  struct Row {
    const char16_t* attr;
    const char16_t* unit;
    double expected;  // the Design value of the sample plant in that unit
  } rows[] = {
      {u"MassFlowRate", u"kg/h", 1000}, {u"MassFlowRate", u"kg/s", 1000.0 / 3600}, {u"MassFlowRate", u"lb/h", 1000 / 0.45359237},
      {u"MoleFlowRate", u"kmol/h", 50}, {u"MoleFlowRate", u"kmol/s", 50.0 / 3600}, {u"MoleFlowRate", u"lbmol/h", 50 / 0.45359237},
      {u"MoleFlowRate", u"", 50 / 3.6},  // the store's own unit: mol/s
      {u"Temperature", u"C", 40}, {u"Temperature", u"K", 313.15}, {u"Temperature", u"F", 104},
      {u"Pressure", u"bar", 30}, {u"Pressure", u"psi", 3e6 / 6894.757293168361},
  };
  for (auto& r : rows) EXPECT_NEAR(Real(bulk.Get(), r.attr, r.unit), r.expected, 1e-9 * std::fabs(r.expected)) << U8(r.attr) << " " << U8(r.unit);
  // written in one unit, read in another
  auto a = Attr(bulk.Get(), u"MassFlowRate");
  ASSERT_EQ(a->SetValue(Empty(), *Str(u"lb/h").Get(), R8(2204.6226218487757)), S_OK);
  EXPECT_NEAR(Real(bulk.Get(), u"MassFlowRate", u"kg/h"), 1000, 1e-9);
  auto pvt = Obj(206);
  auto d = Attr(pvt.Get(), u"DensityMassBasis");
  ASSERT_EQ(d->SetValue(Empty(), *Str(u"lb/ft3").Get(), R8(1)), S_OK);
  EXPECT_NEAR(Real(pvt.Get(), u"DensityMassBasis"), 16.018463373960138, 1e-12);
  auto frac = Attr(Obj(203).Get(), u"MoleFraction");
  for (auto u : {u"fraction", u"Fraction"}) {
    VariantHolder v;
    ASSERT_EQ(frac->GetValue(Empty(), *Str(u).Get(), v.put()), S_OK);
    EXPECT_DOUBLE_EQ(v.Get()->dblVal, 0.04);
  }
  VariantHolder pct;
  ASSERT_EQ(frac->GetValue(Empty(), *Str(u"%").Get(), pct.put()), S_OK);
  EXPECT_NEAR(pct.Get()->dblVal, 4, 1e-12);
  auto cp = Attr(Obj(202).Get(), u"ThermodynamicProperties");
  (void)cp;
}

TEST_F(Values, HeatCapacityUnitsOfTheProcessStreams) {
  // "J/kgC" and "J/kmolk" are the exact names the stream methods pass.
  ComPtr<IGXDBClass> cls;
  ASSERT_EQ(md->GetClass(B(u"ThermodynamicProperties").Get(), cls.put()), S_OK);
  ComPtr<GXObject> tp;
  ASSERT_EQ(cls->CreateInstance(tp.put()), S_OK);  // claimed for the project as it is new
  auto m = Attr(tp.Get(), u"HeatCapacityConstantPressureMassBasis");
  ASSERT_EQ(m->SetValue(Empty(), *Str(u"J/kgC").Get(), R8(2100)), S_OK);
  auto k = Attr(tp.Get(), u"HeatCapacityConstantPressureMoleBasis");
  ASSERT_EQ(k->SetValue(Empty(), *Str(u"J/kmolk").Get(), R8(35000)), S_OK);
  EXPECT_DOUBLE_EQ(Real(tp.Get(), u"HeatCapacityConstantPressureMassBasis", u"J/kgC"), 2100);
  EXPECT_DOUBLE_EQ(Real(tp.Get(), u"HeatCapacityConstantPressureMoleBasis", u"J/kmolK"), 35000);
}

TEST_F(Values, WrongTypesAndUnitsFailClearly) {
  auto bulk = Obj(202);
  auto a = Attr(bulk.Get(), u"MassFlowRate");
  struct Row {
    VARIANT units;
    VariantHolder value;
    HRESULT hr;
    const char* text;
  };
  VariantHolder bad = Str(u"stone/h");
  EXPECT_EQ(a->SetValue(Empty(), *bad.Get(), R8(1)), gxstore::GXDB_E_UNKNOWNUNIT);
  EXPECT_NE(TakeError().description.find(u"'stone/h' is not a unit of quantity type 'MassFlow'"), std::u16string::npos);
  VariantHolder v;
  EXPECT_EQ(a->GetValue(Empty(), *bad.Get(), v.put()), gxstore::GXDB_E_UNKNOWNUNIT);
  EXPECT_EQ(v.Type(), VT_EMPTY);
  TakeError();
  EXPECT_EQ(a->SetValue(Empty(), Empty(), *Str(u"a lot").Get()), gxstore::GXDB_E_TYPEMISMATCH);
  auto e = TakeError();
  EXPECT_EQ(e.description, u"Attribute 'MassFlowRate' holds a real number; the value 'a lot' cannot be stored in it");
  EXPECT_EQ(e.source, u"IGXDBAttribute::SetValue");
  // a long text is quoted in part, so that the description stays short
  const std::u16string longText(5000, u'x');
  EXPECT_EQ(a->SetValue(Empty(), Empty(), *Str(longText).Get()), gxstore::GXDB_E_TYPEMISMATCH);
  EXPECT_EQ(TakeError().description, u"Attribute 'MassFlowRate' holds a real number; the value '" +
                                         longText.substr(0, 120) + u"...' cannot be stored in it");
  // a number given as text is taken
  EXPECT_EQ(a->SetValue(Empty(), Empty(), *Str(u"0.5").Get()), S_OK);
  EXPECT_DOUBLE_EQ(Real(bulk.Get(), u"MassFlowRate"), 0.5);
  // a unit on an attribute without quantity type
  auto uid = Attr(bulk.Get(), u"EfUid");
  EXPECT_EQ(uid->SetValue(Empty(), *Str(u"kg/h").Get(), R8(1)), gxstore::GXDB_E_UNKNOWNUNIT);
  TakeError();
  // a closed enumeration refuses other values
  auto st = Attr(Obj(100).Get(), u"Status");
  EXPECT_EQ(st->SetValue(Empty(), Empty(), *Str(u"Broken").Get()), gxstore::GXDB_E_TYPEMISMATCH);
  EXPECT_EQ(TakeError().description, u"'Broken' is not a value of the closed enumeration 'eEquipmentStatus' (attribute 'Status')");
  // NaN is refused
  EXPECT_EQ(a->SetValue(Empty(), Empty(), R8(std::nan(""))), gxstore::GXDB_E_TYPEMISMATCH);
  TakeError();
  // an object of the wrong class
  auto pump = Obj(100);
  auto imp = Attr(pump.Get(), u"Impeller");
  VariantHolder other = VariantHolder::FromDispatch(Obj(110).Get());
  EXPECT_EQ(imp->SetValue(Empty(), Empty(), *other.Get()), gxstore::GXDB_E_TYPEMISMATCH);
  EXPECT_NE(TakeError().description.find(u"refers to objects of class 'PumpImpeller'"), std::u16string::npos);
}

TEST_F(Values, VectorsGrowReadWholeAndRemove) {
  ComPtr<IGXDBClass> cls;
  ASSERT_EQ(md->GetClass(B(u"ComponentTable").Get(), cls.put()), S_OK);
  ComPtr<GXObject> t;
  ASSERT_EQ(cls->CreateInstance(t.put()), S_OK);
  auto names = Attr(t.Get(), u"Name");
  ASSERT_EQ(names->SetValue(I4(3), Empty(), *Str(u"C").Get()), S_OK);  // past the end: extends with holes
  LONG n = 0;
  names->GetCount(&n);
  EXPECT_EQ(n, 3);
  VARIANT_BOOL set = VARIANT_TRUE;
  names->IsSet(I4(1), &set);
  EXPECT_EQ(set, VARIANT_FALSE);
  names->IsSet(I4(9), &set);  // past the end: not set, no failure
  EXPECT_EQ(set, VARIANT_FALSE);
  names->SetValue(I4(1), Empty(), *Str(u"A").Get());
  names->SetValue(I4(2), Empty(), *Str(u"B").Get());
  VariantHolder v;
  EXPECT_EQ(names->GetValue(I4(4), Empty(), v.put()), gxstore::GXDB_E_BADINDEX);
  TakeError();
  ASSERT_EQ(names->GetValue(Empty(), Empty(), v.put()), S_OK);
  ASSERT_EQ(v.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(v.Get()->parray->rgsabound[0].cElements, 3u);
  ASSERT_EQ(names->RemoveValues(2, 1), S_OK);
  names->GetCount(&n);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(names->GetValue(I4(2), Empty(), v.put()), S_OK);
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"C");
  EXPECT_EQ(names->RemoveValues(2, 5), gxstore::GXDB_E_BADINDEX);
  TakeError();
  ASSERT_EQ(names->Clear(Empty()), S_OK);
  names->GetCount(&n);
  EXPECT_EQ(n, 0);
}

TEST_F(Values, TablesRemoveRowsAcrossColumns) {
  auto t = Obj(207);  // S-101 bulk components, Design: 5 rows
  ASSERT_EQ(t->RemoveRows(2, 2), S_OK);
  auto names = Attr(t.Get(), u"Name");
  auto flows = Attr(t.Get(), u"MoleFlowRate");
  LONG n = 0;
  names->GetCount(&n);
  EXPECT_EQ(n, 3);
  VariantHolder v;
  names->GetValue(I4(2), Empty(), v.put());
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"PROPANE");
  flows->GetValue(I4(2), *Str(u"kmol/h").Get(), v.put());
  EXPECT_NEAR(v.Get()->dblVal, 3.0, 1e-12);
  // the Turndown rows are not touched
  auto tn = Attr(t.Get(), u"Name", I4(CaseId(u"Turndown")));
  tn->GetCount(&n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(t->RemoveRows(3, 2), gxstore::GXDB_E_BADINDEX);
  EXPECT_NE(TakeError().description.find(u"which has 3 rows"), std::u16string::npos);
  EXPECT_EQ(Obj(100)->RemoveRows(1, 1), gxstore::GXDB_E_REFUSED);  // not a table
  TakeError();
}

TEST_F(Values, GetOrCreateObjectMakesAPartOnce) {
  auto phase = Obj(205);  // vapour: no PVT properties yet
  auto pvt = Attr(phase.Get(), u"PvtProperties");
  VariantHolder first, second;
  ASSERT_EQ(pvt->GetOrCreateObject(I4(1), nullptr, first.put()), S_OK) << U8(TakeError().description);
  ASSERT_EQ(first.Type(), VT_DISPATCH);
  ASSERT_EQ(pvt->GetOrCreateObject(Empty(), B(u"").Get(), second.put()), S_OK);
  EXPECT_EQ(first.Get()->pdispVal, second.Get()->pdispVal);  // the same object, the same pointer
  ComPtr<GXObject> part;
  first.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), part.put_void());
  ComPtr<GXObject> parent;
  ASSERT_EQ(part->GetParent(parent.put()), S_OK);
  EXPECT_EQ(parent.Get(), phase.Get());
  ComPtr<IGXDBAttribute> owner;
  ASSERT_EQ(part->GetOwnerAttribute(owner.put()), S_OK);
  EXPECT_EQ(Text([&] { BSTR b = nullptr; owner->GetName(&b); return b; }()), u"PvtProperties");
  // a class that is not of the referred class is refused
  auto dry = Attr(phase.Get(), u"DryConditions");
  VariantHolder x;
  EXPECT_EQ(dry->GetOrCreateObject(Empty(), B(u"Pump").Get(), x.put()), gxstore::GXDB_E_TYPEMISMATCH);
  TakeError();
}

TEST_F(Values, SingleValuesAtIndexOneAndCounts) {
  auto phase = Obj(202);
  auto comps = Attr(phase.Get(), u"Components");
  LONG n = -1;
  comps->GetCount(&n);
  EXPECT_EQ(n, 1);
  VariantHolder v;
  ASSERT_EQ(comps->GetValue(I4(1), Empty(), v.put()), S_OK);
  EXPECT_EQ(v.Type(), VT_DISPATCH);
  EXPECT_EQ(comps->GetValue(I4(2), Empty(), v.put()), gxstore::GXDB_E_BADINDEX);
  TakeError();
  LONG kind = 0;
  comps->GetValueKind(&kind);
  EXPECT_EQ(kind, 3);
  VARIANT_BOOL table = 0;
  comps->IsTable(&table);
  EXPECT_EQ(table, VARIANT_TRUE);
  auto name = Attr(Obj(207).Get(), u"Name");
  VARIANT_BOOL column = 0;
  name->IsColumn(&column);
  EXPECT_EQ(column, VARIANT_TRUE);
}

TEST_F(Values, PrefixPostfixSubstitutionAndUnitsOfAUnitSet) {
  auto p = Attr(Obj(100).Get(), u"DesignPressure");
  BSTR b = nullptr;
  ASSERT_EQ(p->GetPrefix(I4(0), &b), S_OK);
  EXPECT_EQ(Text(b), u">");
  ASSERT_EQ(p->GetPostfix(I4(0), &b), S_OK);
  EXPECT_EQ(Text(b), u"(max)");
  ASSERT_EQ(p->GetSubstitution(I4(0), &b), S_OK);
  EXPECT_EQ(b, nullptr);
  ASSERT_EQ(p->GetUnits(*Str(u"DefaultUnits").Get(), &b), S_OK);
  EXPECT_EQ(Text(b), u"bar");
  ASSERT_EQ(p->GetUnits(*Str(u"Imperial").Get(), &b), S_OK);
  EXPECT_EQ(Text(b), u"psi");
  ASSERT_EQ(p->GetUnits(Empty(), &b), S_OK);
  EXPECT_EQ(Text(b), u"Pa");
  EXPECT_EQ(p->GetUnits(*Str(u"Metricish").Get(), &b), gxstore::GXDB_E_UNKNOWNNAME);
  TakeError();
  ComPtr<IGXDBAttributeDef> def;
  p->GetDefinition(def.put());
  ComPtr<IGXDBQuantityType> qt;
  ASSERT_EQ(def->GetQuantityType(qt.put()), S_OK);
  ASSERT_EQ(qt->GetUnitDisplay(B(u"bar").Get(), &b), S_OK);
  EXPECT_EQ(Text(b), u"bar");
  auto t = Attr(Obj(202).Get(), u"Temperature");
  ComPtr<IGXDBAttributeDef> td;
  t->GetDefinition(td.put());
  ComPtr<IGXDBQuantityType> tq;
  td->GetQuantityType(tq.put());
  ASSERT_EQ(tq->GetUnitDisplay(B(u"C").Get(), &b), S_OK);
  EXPECT_EQ(Text(b), u"\u00b0C");
  // an attribute without quantity type has no unit and no quantity type
  auto sg = Attr(Obj(206).Get(), u"SpecificGravityMassBasis");
  ASSERT_EQ(sg->GetUnits(*Str(u"DefaultUnits").Get(), &b), S_OK);
  EXPECT_EQ(b, nullptr);
}

TEST_F(Values, WholeVectorsFromArraysAndStaleCases) {
  auto t = Obj(207);
  auto names = Attr(t.Get(), u"Name", I4(2));
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 0;
  BStr a(u"H2"), b(u"N2");
  SafeArrayPutElement(sa, &i, a.Get());
  i = 1;
  SafeArrayPutElement(sa, &i, b.Get());
  VARIANT arr;
  VariantInit(&arr);
  arr.vt = VT_ARRAY | VT_BSTR;
  arr.parray = sa;
  ASSERT_EQ(names->SetValue(Empty(), Empty(), arr), S_OK) << U8(TakeError().description);
  VariantClear(&arr);  // the caller keeps its array
  LONG n = 0;
  names->GetCount(&n);
  EXPECT_EQ(n, 2);
  VariantHolder v;
  names->GetValue(I4(2), Empty(), v.put());
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"N2");
  // an attribute handed out for a case that is deleted afterwards fails instead of writing nowhere
  LONG id = 0;
  ASSERT_EQ(os->CreateGlobalCase(B(u"Scratch").Get(), &id), S_OK);
  auto scratch = Attr(t.Get(), u"Name", I4(id));
  ASSERT_EQ(os->DeleteCase(id), S_OK);
  EXPECT_EQ(scratch->SetValue(I4(1), Empty(), *Str(u"x").Get()), gxstore::GXDB_E_UNKNOWNCASE);
  EXPECT_EQ(TakeError().description, u"There is no case with id " + gxstore::Dec(id));
  // dates come back as dates
  VariantHolder d;
  ASSERT_EQ(Attr(Obj(100).Get(), u"InstallDate")->GetValue(Empty(), Empty(), d.put()), S_OK);
  EXPECT_EQ(d.Type(), VT_DATE);
  EXPECT_DOUBLE_EQ(d.Get()->date, 43599.0);  // 2019-05-14
}

TEST_F(Values, AttributeDescriptionsAndDefinitions) {
  auto pump = Obj(100);
  struct Row {
    const char16_t* attr;
    const char16_t* type;
    bool vector, followed, association, hasEnum, hasClass;
  } rows[] = {
      {u"Status", u"Enum", false, false, false, true, false},      {u"Folders", u"Object", true, false, true, false, true},
      {u"Impeller", u"Object", false, true, false, false, true},   {u"RatedFlow", u"Real", false, false, false, false, false},
      {u"Sketch", u"Binary", false, false, false, false, false},   {u"InstallDate", u"Date", false, false, false, false, false},
  };
  for (auto& r : rows) {
    auto a = Attr(pump.Get(), r.attr);
    BSTR b = nullptr;
    a->GetDataType(&b);
    EXPECT_EQ(Text(b), r.type) << U8(r.attr);
    VARIANT_BOOL f = 0;
    a->IsVector(&f);
    EXPECT_EQ(f != 0, r.vector) << U8(r.attr);
    ComPtr<IGXDBAttributeDef> def;
    ASSERT_EQ(a->GetDefinition(def.put()), S_OK);
    def->GetName(&b);
    EXPECT_EQ(Text(b), r.attr);
    def->IsFollowedOnCopy(&f);
    EXPECT_EQ(f, r.followed ? VARIANT_TRUE : VARIANT_FALSE) << U8(r.attr);
    def->IsAssociation(&f);
    EXPECT_EQ(f, r.association ? VARIANT_TRUE : VARIANT_FALSE) << U8(r.attr);
    ComPtr<IGXDBEnumeration> e;
    ASSERT_EQ(def->GetEnumeration(e.put()), S_OK);
    EXPECT_EQ(e.Get() != nullptr, r.hasEnum) << U8(r.attr);
    if (e) {
      e->GetName(&b);
      EXPECT_EQ(Text(b), u"eEquipmentStatus");
    }
    ComPtr<IGXDBClass> c;
    ASSERT_EQ(a->GetAttributeClass(c.put()), S_OK);
    EXPECT_EQ(c.Get() != nullptr, r.hasClass) << U8(r.attr);
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(pump->GetAttribute(B(u"Colour").Get(), Empty(), none.put()), gxstore::GXDB_E_UNKNOWNATTRIBUTE);
  EXPECT_EQ(TakeError().description, u"Class 'Pump' has no attribute 'Colour'");
  ComPtr<GXObject> root;
  ASSERT_EQ(os->GetRootObject(root.put()), S_OK);
  LONG oid = 0;
  root->GetOID(&oid);
  EXPECT_EQ(oid, 1);
  ComPtr<GXObject> parent;
  ASSERT_EQ(root->GetParent(parent.put()), S_OK);
  EXPECT_EQ(parent.Get(), nullptr);
  ComPtr<IGXDBAttribute> owner;
  ASSERT_EQ(root->GetOwnerAttribute(owner.put()), S_OK);
  EXPECT_EQ(owner.Get(), nullptr);
  gxstore::Store empty;
  ComPtr<GXObject> r2;
  EXPECT_EQ(empty.ObjectStore()->GetRootObject(r2.put()), gxstore::GXDB_E_NOSUCHOBJECT);
  EXPECT_EQ(TakeError().description, u"The store has no root object");
  SAFEARRAY* sa = reinterpret_cast<SAFEARRAY*>(1);
  ASSERT_EQ(empty.ObjectStore()->GetCases(&sa), S_OK);
  EXPECT_EQ(sa, nullptr);  // no cases: no list
}

// Numbers at the edges of what an attribute holds: converted values that overflow, texts that are no finite
// number, and the smallest 32-bit integer, each of which must be refused or survive a save and a reload.
class NumberEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    store = gxstore::Store::FromJson(R"({
      "quantityTypes": [{"name": "MoleFlow", "units": [{"name": "mol/s"}, {"name": "kmol/s", "factor": 1000}]}],
      "classes": [{"name": "Thing", "attributes": [
        {"name": "Flow", "type": "Real", "quantityType": "MoleFlow"},
        {"name": "Moles", "type": "Integer", "quantityType": "MoleFlow"},
        {"name": "Count", "type": "Integer"},
        {"name": "Weight", "type": "Real"}]}],
      "cases": [{"name": "Design"}],
      "objects": [{"oid": 1, "class": "Thing", "values": {"Design": {"Flow": 2, "Moles": 5, "Count": 1, "Weight": 3}}}]})",
                                     "edges.json", &err);
    ASSERT_TRUE(store) << err;
    ASSERT_EQ(store->ObjectStore()->GetObject(1, thing.put()), S_OK);
  }
  ComPtr<IGXDBAttribute> Attr(std::u16string_view name) {
    ComPtr<IUnknown> unk;
    EXPECT_EQ(thing->GetAttribute(B(name).Get(), Empty(), unk.put()), S_OK);
    ComPtr<IGXDBAttribute> a;
    unk.As(&a);
    return a;
  }
  VariantHolder Get(std::u16string_view name) {
    VariantHolder v;
    EXPECT_EQ(Attr(name)->GetValue(Empty(), Empty(), v.put()), S_OK);
    return v;
  }

  std::unique_ptr<gxstore::Store> store;
  ComPtr<GXObject> thing;
};

TEST_F(NumberEdges, ConvertedValueOutOfRangeIsRefusedNotStored) {
  // Before, 1e306 kmol/s was stored as infinity (saved as null: the value was lost) and 3e6 kmol/s in an
  // Integer attribute as a wrapped number.
  struct Row {
    const char16_t* attr;
    VARIANT value;
  } rows[] = {
      {u"Flow", R8(1e306)},
      {u"Flow", R8(-1.7e308)},
      {u"Moles", R8(3e6)},
      {u"Moles", R8(-2.2e6)},
      {u"Moles", I4(2147483647)},
  };
  for (auto& r : rows) {
    auto a = Attr(r.attr);
    EXPECT_EQ(a->SetValue(Empty(), *Str(u"kmol/s").Get(), r.value), gxstore::GXDB_E_TYPEMISMATCH) << U8(r.attr);
    EXPECT_NE(TakeError().description.find(u"out of range"), std::u16string::npos);
  }
  EXPECT_EQ(Get(u"Flow").Get()->dblVal, 2);
  EXPECT_EQ(Get(u"Moles").Get()->lVal, 5);
  // in range: converted and rounded as before
  ASSERT_EQ(Attr(u"Moles")->SetValue(Empty(), *Str(u"kmol/s").Get(), R8(2147.4836)), S_OK);
  EXPECT_EQ(Get(u"Moles").Get()->lVal, 2147484);
}

TEST_F(NumberEdges, NanAndInfinityTextsAreNoNumbers) {
  // Before, the text "nan" was stored as NaN in a Real attribute (and saved as null).
  for (auto text : {u"nan", u"NaN", u"inf", u"-inf", u"infinity", u"+inf"}) {
    for (auto attr : {u"Weight", u"Count"}) {
      EXPECT_EQ(Attr(attr)->SetValue(Empty(), Empty(), *Str(text).Get()), gxstore::GXDB_E_TYPEMISMATCH) << U8(text);
      TakeError();
    }
    EXPECT_EQ(Attr(u"Flow")->SetValue(Empty(), *Str(u"kmol/s").Get(), *Str(text).Get()), gxstore::GXDB_E_TYPEMISMATCH);
    TakeError();
  }
  EXPECT_EQ(Get(u"Weight").Get()->dblVal, 3);
  ASSERT_EQ(Attr(u"Weight")->SetValue(Empty(), Empty(), *Str(u" 1e3 ").Get()), S_OK);
  EXPECT_EQ(Get(u"Weight").Get()->dblVal, 1000);
}

TEST_F(NumberEdges, SmallestIntegerSurvivesSaveAndReload) {
  // Before, -2147483648 could be set but the saved model was refused on loading ("expected a whole number").
  ASSERT_EQ(Attr(u"Count")->SetValue(Empty(), Empty(), I4(-2147483647 - 1)), S_OK);
  ASSERT_EQ(Attr(u"Moles")->SetValue(Empty(), Empty(), R8(-2147483648.0)), S_OK);
  ASSERT_EQ(Attr(u"Weight")->SetValue(Empty(), Empty(), R8(-2147483648.0)), S_OK);
  std::string saved = store->ToJson(), err;
  auto again = gxstore::Store::FromJson(saved, "saved.json", &err);
  ASSERT_TRUE(again) << err;
  EXPECT_EQ(again->ToJson(), saved);
  ComPtr<GXObject> t;
  ASSERT_EQ(again->ObjectStore()->GetObject(1, t.put()), S_OK);
  ComPtr<IUnknown> unk;
  ASSERT_EQ(t->GetAttribute(B(u"Count").Get(), Empty(), unk.put()), S_OK);
  ComPtr<IGXDBAttribute> count;
  unk.As(&count);
  VariantHolder v;
  ASSERT_EQ(count->GetValue(Empty(), Empty(), v.put()), S_OK);
  EXPECT_EQ(v.Get()->lVal, -2147483647 - 1);
  // one below is still out of range
  EXPECT_EQ(Attr(u"Count")->SetValue(Empty(), Empty(), R8(-2147483649.0)), gxstore::GXDB_E_TYPEMISMATCH);
  TakeError();
}
