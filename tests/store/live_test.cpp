// The store's look-up structures behind the read path: the table of live COM objects, the array of objects
// by OID (with OIDs too sparse for it), COM objects that keep their object across deletions of others, and the
// names and cases the read path remembers or takes without looking them up again.
#include <map>
#include <set>
#include <vector>
#include <random>

#include "host/store/comface.h"
#include "tests/store/store_fixture.h"

namespace storetest {
namespace {

// Stand-ins for live objects: only their addresses are stored.
GXObject* Fake(int k) { return reinterpret_cast<GXObject*>(static_cast<std::uintptr_t>(16 * (k + 1))); }

TEST(LiveTable, AgreesWithAMapThroughGrowthCollisionsAndDeletions) {
  gxstore::LiveTable t;
  std::map<gxstore::Oid, GXObject*> ref;
  std::mt19937 rng(3);
  // Runs of consecutive OIDs, a few far ones and negative ones, so that probe chains cross and wrap.
  std::uniform_int_distribution<int> pick(0, 299);
  auto oidOf = [](int k) { return k < 250 ? k + 1 : (k < 290 ? 1000000 + 4096 * k : -k); };
  for (int step = 0; step < 20000; ++step) {
    gxstore::Oid oid = oidOf(pick(rng));
    if (rng() % 3 == 0) {
      GXObject* o = ref.count(oid) ? ref[oid] : Fake(0);
      t.Erase(oid, o);
      ref.erase(oid);
    } else {
      GXObject* o = Fake(step);
      t.Put(oid, o);
      ref[oid] = o;
    }
    if (step % 97 == 0)
      for (int k = 0; k < 300; ++k) {
        auto it = ref.find(oidOf(k));
        ASSERT_EQ(t.Find(oidOf(k)), it == ref.end() ? nullptr : it->second) << "step " << step << " oid " << oidOf(k);
      }
  }
  EXPECT_EQ(t.Size(), ref.size());
}

TEST(OidSet, AgreesWithASetThroughAppendsInsertionsOutOfOrderRemovalsAndReads) {
  std::mt19937 rng(5);
  // Phases that favour each path: rising OIDs (appends), any order, removals of the newest, mixed.
  for (int phase = 0; phase < 4; ++phase) {
    gxstore::OidSet s;
    std::set<gxstore::Oid> ref;
    gxstore::Oid next = 1;
    for (int step = 0; step < 6000; ++step) {
      const unsigned r = rng() % 10;
      gxstore::Oid oid = static_cast<gxstore::Oid>(rng() % 400) - 20;  // negative OIDs too
      if (phase == 0 && r < 7) oid = next++;
      if (phase == 2 && r < 4 && !ref.empty()) oid = *ref.rbegin();
      if ((phase == 2 && r < 6) || (phase != 2 && r >= 6)) {
        s.erase(oid);
        ref.erase(oid);
      } else {
        s.insert(oid);
        ref.insert(oid);
      }
      if (rng() % 50 == 0) {
        ASSERT_EQ(std::vector<gxstore::Oid>(s.begin(), s.end()), std::vector<gxstore::Oid>(ref.begin(), ref.end()))
            << "phase " << phase << " step " << step;
      }
    }
    EXPECT_EQ(std::vector<gxstore::Oid>(s.begin(), s.end()), std::vector<gxstore::Oid>(ref.begin(), ref.end())) << "phase " << phase;
    EXPECT_EQ(s.size(), ref.size());
  }
}

TEST(LiveTable, EraseLeavesAnotherObjectOfTheOidAlone) {
  gxstore::LiveTable t;
  t.Put(7, Fake(1));
  t.Erase(7, Fake(2));  // an older object of OID 7 going away after a newer one took its place
  EXPECT_EQ(t.Find(7), Fake(1));
  t.Erase(7, Fake(1));
  EXPECT_EQ(t.Find(7), nullptr);
}

TEST(DenseOids, SparseAndDenseOidsAreFoundCreatedAndDeleted) {
  std::string err;
  auto s = gxstore::Store::FromJson(R"({"classes": [{"name": "Item", "attributes": [{"name": "DisplayName", "caseDependent": false}]}],
    "cases": [{"name": "Design"}], "root": 1,
    "objects": [{"oid": 1, "class": "Item"}, {"oid": 2, "class": "Item", "parent": 1},
                {"oid": 2000000000, "class": "Item", "parent": 1, "name": "far"}]})",
                                    "sparse.json", &err);
  ASSERT_TRUE(s) << err;
  gxstore::Model& m = s->model();
  EXPECT_EQ(m.Name(m.Get(2000000000)), u"far");
  EXPECT_EQ(m.Find(3), nullptr);
  EXPECT_EQ(m.Find(-1), nullptr);
  EXPECT_EQ(m.Find(1999999999), nullptr);
  // Created objects past the end of the array are found, whether the array grew to them or not.
  std::vector<gxstore::Oid> made;
  for (int i = 0; i < 3000; ++i) made.push_back(m.Create(*m.FindClass(u"Item"), 1).oid);
  for (gxstore::Oid oid : made) ASSERT_EQ(&m.Get(oid), m.Find(oid)) << oid;
  EXPECT_EQ(m.Get(made.back()).oid, made.back());
  m.Delete(made[10]);
  m.Delete(2000000000);
  EXPECT_EQ(m.Find(made[10]), nullptr);
  EXPECT_THROW(m.Get(2000000000), gxstore::StoreError);
  EXPECT_EQ(m.Get(made[11]).oid, made[11]);
}

TEST(CollectionEnumerator, HandsOutWhatExistedWhenItWasMadeEvenIfDeletedSinceAndKeepsIdentity) {
  std::string err;
  auto s = gxstore::Store::FromJson(R"({"classes": [{"name": "Item", "attributes": [{"name": "DisplayName", "caseDependent": false}]}],
    "cases": [{"name": "Design"}], "root": 1,
    "objects": [{"oid": 1, "class": "Item", "name": "one"}, {"oid": 2, "class": "Item"}, {"oid": 3, "class": "Item"},
                {"oid": 4, "class": "Item", "name": "four"}, {"oid": 5, "class": "Item"}]})",
                                    "walk.json", &err);
  ASSERT_TRUE(s) << err;
  gxstore::Model& m = s->model();
  ComPtr<IGXDBClass> cls;
  ASSERT_EQ(s->Metadata()->GetClass(B(u"Item").Get(), cls.put()), S_OK);
  ComPtr<IGXDBObjectCollection> c;
  ASSERT_EQ(cls->GetInstances(c.put()), S_OK);
  m.Delete(2);  // before the enumerator: left out
  ComPtr<GXObject> held;
  ASSERT_EQ(s->ObjectStore()->GetObject(4, held.put()), S_OK);
  ComPtr<IUnknown> unk;
  ASSERT_EQ(c->GetEnumerator(unk.put()), S_OK);
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(unk.As(&e), S_OK);
  m.Delete(3);  // after: handed out, and every call on it fails as on a deleted object
  m.Delete(4);
  auto walk = [](IEnumVARIANT* en) {
    std::vector<std::pair<LONG, HRESULT>> seen;  // OID and what GetName gives
    VariantHolder item;
    while (en->Next(1, item.put(), nullptr) == S_OK) {
      EXPECT_EQ(item.Get()->vt, VT_DISPATCH);
      ComPtr<GXObject> o;
      EXPECT_EQ(item.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), o.put_void()), S_OK);
      LONG oid = 0;
      EXPECT_EQ(o->GetOID(&oid), S_OK);
      BSTR name = nullptr;
      seen.emplace_back(oid, o->GetName(Empty(), &name));
      SysFreeString(name);
    }
    return seen;
  };
  ComPtr<IEnumVARIANT> rest;
  VariantHolder first;
  ULONG fetched = 9;
  ASSERT_EQ(e->Next(0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  ASSERT_EQ(e->Next(1, first.put(), &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  ASSERT_EQ(e->Clone(rest.put()), S_OK);
  const std::vector<std::pair<LONG, HRESULT>> after = {
      {3, gxstore::GXDB_E_DELETED}, {4, gxstore::GXDB_E_DELETED}, {5, S_OK}};
  EXPECT_EQ(walk(e.Get()), after);
  EXPECT_EQ(walk(rest.Get()), after);  // the clone went on from where the enumerator was
  EXPECT_EQ(TakeError().description, u"Object 4 has been deleted");
  // The object held across the deletion is the one handed out.
  ASSERT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  VARIANT three[3];
  ASSERT_EQ(e->Next(3, three, &fetched), S_FALSE);  // fewer left than asked for
  ASSERT_EQ(fetched, 2u);
  ComPtr<GXObject> four;
  ASSERT_EQ(three[0].pdispVal->QueryInterface(uuidof<GXObject>(), four.put_void()), S_OK);
  EXPECT_EQ(four.Get(), held.Get());
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&three[i]);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(walk(e.Get()).front(), (std::pair<LONG, HRESULT>{1, S_OK}));
}

TEST_F(PlantTest, AHeldAttributeReadsOnAfterOtherObjectsGoAndFailsWhenItsObjectGoes) {
  auto pump = Obj(100);
  ComPtr<GXObject> part;
  ASSERT_EQ(os->GetObject(101, part.put()), S_OK);
  ComPtr<IUnknown> unk;
  ASSERT_EQ(pump->GetAttribute(B(u"DisplayName").Get(), Empty(), unk.put()), S_OK) << U8(TakeError().description);
  ComPtr<IGXDBAttribute> name;
  ASSERT_EQ(unk.As(&name), S_OK);
  VARIANT before;
  ASSERT_EQ(name->GetValue(Empty(), Empty(), &before), S_OK) << U8(TakeError().description);
  ASSERT_EQ(part->Delete(), S_OK) << U8(TakeError().description);  // another object leaves the model
  VARIANT after;
  ASSERT_EQ(name->GetValue(Empty(), Empty(), &after), S_OK) << U8(TakeError().description);
  ASSERT_EQ(before.vt, VT_BSTR);
  ASSERT_EQ(after.vt, VT_BSTR);
  EXPECT_EQ(gxstore::View(before.bstrVal), gxstore::View(after.bstrVal));
  VariantClear(&before);
  VariantClear(&after);
  ASSERT_EQ(pump->Delete(), S_OK) << U8(TakeError().description);
  VARIANT gone;
  EXPECT_EQ(name->GetValue(Empty(), Empty(), &gone), gxstore::GXDB_E_DELETED);
  EXPECT_EQ(TakeError().description, u"Object 100 has been deleted");
  EXPECT_EQ(pump->Delete(), gxstore::GXDB_E_DELETED);
  TakeError();
}

// A class remembers the attribute name it found last and a quantity type the unit name: every look-up in a
// sequence that alternates exact repeats, other spellings, names of the same length and unknown names gives
// what the name maps give.
TEST(RememberedNames, AttributeAndUnitLookUpsInAnyOrderGiveWhatTheMapsGive) {
  std::string err;
  auto s = gxstore::Store::FromJson(R"({"quantityTypes": [{"name": "MassFlow", "units": [{"name": "kg/s"},
      {"name": "kg/h", "factor": 0.0002777777777777778}, {"name": "t/h", "factor": 0.2777777777777778}]}],
    "classes": [{"name": "Item", "attributes": [{"name": "Flow", "type": "Real", "quantityType": "MassFlow"},
      {"name": "Duty", "type": "Real"}, {"name": "Count", "type": "Integer"}, {"name": "\u00dcber"},
      {"name": "AVeryLongAttributeName", "type": "Real"}]}],
    "cases": [{"name": "Design"}], "root": 1, "objects": [{"oid": 1, "class": "Item"}]})",
                                    "names.json", &err);
  ASSERT_TRUE(s) << err;
  const gxstore::ClassDef& cls = *s->model().FindClass(u"Item");
  auto def = [&](std::u16string_view n) { return cls.Attr(n) ? cls.Attr(n)->name : u"-"; };
  struct Row {
    std::u16string_view ask, found;  // "-": no attribute
  } attrs[] = {
      {u"Flow", u"Flow"},   {u"Flow", u"Flow"},   {u"flow", u"Flow"},   {u"Duty", u"Duty"},
      {u"Flow", u"Flow"},   {u"Flox", u"-"},      {u"Flow", u"Flow"},   {u"Flo", u"-"},
      {u"Flows", u"-"},     {u"", u"-"},          {u"DUTY", u"Duty"},   {u"Count", u"Count"},
      {u"\u00fcber", u"\u00dcber"}, {u"\u00dcber", u"\u00dcber"}, {u"AVeryLongAttributeName", u"AVeryLongAttributeName"},
      {u"AVeryLongAttributeNamf", u"-"}, {u"averylongattributename", u"AVeryLongAttributeName"}, {u"Flow", u"Flow"},
  };
  for (const Row& r : attrs) {
    EXPECT_EQ(def(r.ask), r.found) << U8(r.ask);
    EXPECT_EQ(def(r.ask), r.found) << U8(r.ask) << " (asked again)";
  }
  const gxstore::QuantityType& qt = *s->model().FindQuantityType(u"MassFlow");
  auto unit = [&](std::u16string_view n) { return qt.Find(n) ? qt.Find(n)->name : u"-"; };
  Row units[] = {
      {u"kg/h", u"kg/h"}, {u"kg/h", u"kg/h"}, {u"KG/H", u"kg/h"}, {u"kg/s", u"kg/s"}, {u"kg/x", u"-"},
      {u"kg/h", u"kg/h"}, {u"t/h", u"t/h"},   {u"kg/hh", u"-"},   {u"", u"-"},         {u"T/H", u"t/h"},
  };
  for (const Row& r : units) {
    EXPECT_EQ(unit(r.ask), r.found) << U8(r.ask);
    EXPECT_EQ(unit(r.ask), r.found) << U8(r.ask) << " (asked again)";
  }
}

// The read path skips resolving a case every object takes part in; an attribute held for a restricted case
// still fails once its object has left that case, and reads again once it is back.
TEST_F(PlantTest, AHeldAttributeOfARestrictedCaseFailsWhenItsObjectLeavesTheCase) {
  auto vessel = Obj(110);
  ASSERT_EQ(vessel->AssignToCase(4), S_OK) << U8(TakeError().description);
  auto volume = Attr(vessel.Get(), u"Volume", I4(4));
  ASSERT_EQ(volume->SetValue(Empty(), Empty(), R8(40)), S_OK) << U8(TakeError().description);
  VariantHolder v;
  ASSERT_EQ(volume->GetValue(Empty(), Empty(), v.put()), S_OK) << U8(TakeError().description);
  EXPECT_EQ(v.Get()->dblVal, 40);
  ASSERT_EQ(vessel->RemoveFromCase(4), S_OK) << U8(TakeError().description);
  VariantHolder gone;
  EXPECT_EQ(volume->GetValue(Empty(), Empty(), gone.put()), gxstore::GXDB_E_NOTINCASE);
  TakeError();
  ASSERT_EQ(vessel->AssignToCase(4), S_OK) << U8(TakeError().description);
  VariantHolder back;
  ASSERT_EQ(volume->GetValue(Empty(), Empty(), back.put()), S_OK) << U8(TakeError().description);
  EXPECT_EQ(back.Type(), VT_EMPTY);  // the values of the case went with the membership
}

}  // namespace
}  // namespace storetest
