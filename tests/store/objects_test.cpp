// Objects: look-up and deletion codes, identity, creation, copy, clone, names, facets, collections.
#include "tests/store/store_fixture.h"

using namespace storetest;

class Objects : public PlantTest {};

TEST_F(Objects, DeletedAndNeverExistingOidsFailDifferently) {
  ComPtr<GXObject> o;
  EXPECT_EQ(os->GetObject(99, o.put()), gxstore::GXDB_E_DELETED);  // deleted in the model file
  EXPECT_EQ(TakeError().description, u"Object 99 has been deleted");
  EXPECT_EQ(os->GetObject(12345, o.put()), gxstore::GXDB_E_NOSUCHOBJECT);
  auto e = TakeError();
  EXPECT_EQ(e.description, u"There is no object with OID 12345");
  EXPECT_EQ(e.source, u"IGXDBObjectStore::GetObject");
  EXPECT_EQ(o.Get(), nullptr);
  // delete a claimed object: its parts go with it, and the live reference fails afterwards
  auto pump = Obj(100);
  ASSERT_EQ(pump->Delete(), S_OK) << U8(TakeError().description);
  EXPECT_EQ(os->GetObject(100, o.put()), gxstore::GXDB_E_DELETED);
  EXPECT_EQ(os->GetObject(101, o.put()), gxstore::GXDB_E_DELETED);
  TakeError();
  LONG oid = 0;
  EXPECT_EQ(pump->GetOID(&oid), S_OK);
  BSTR name = nullptr;
  EXPECT_EQ(pump->GetName(Empty(), &name), gxstore::GXDB_E_DELETED);
  EXPECT_EQ(name, nullptr);
  TakeError();
  EXPECT_EQ(pump->Delete(), gxstore::GXDB_E_DELETED);
  TakeError();
  // the root cannot go
  EXPECT_EQ(Obj(1)->Delete(), gxstore::GXDB_E_REFUSED);
  TakeError();
}

TEST_F(Objects, SameObjectSamePointer) {
  auto a = Obj(100);
  auto b = Obj(100);
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<GXObject> parent;
  Obj(101)->GetParent(parent.put());
  EXPECT_EQ(parent.Get(), a.Get());
  ComPtr<IDispatch> d;
  EXPECT_EQ(a->QueryInterface(IID_IDispatch, d.put_void()), S_OK);
}

TEST_F(Objects, NamesAndClasses) {
  auto pump = Obj(100);
  BSTR n = nullptr;
  ASSERT_EQ(pump->GetName(Empty(), &n), S_OK);
  EXPECT_EQ(Text(n), u"P-101 Feed Pump");
  auto unnamed = Obj(605);
  ASSERT_EQ(unnamed->GetName(Empty(), &n), S_OK);
  EXPECT_EQ(n, nullptr);
  ASSERT_EQ(unnamed->GetName(Bool(true), &n), S_OK);
  EXPECT_EQ(Text(n), u"Datasheet 605");
  ComPtr<IGXDBClass> cls;
  pump->GetClass(cls.put());
  VARIANT_BOOL r = 0;
  cls->IsDerivedFrom(B(u"processplantequipment").Get(), &r);
  EXPECT_EQ(r, VARIANT_TRUE);
  cls->IsDerivedFrom(B(u"Pump").Get(), &r);
  EXPECT_EQ(r, VARIANT_TRUE);
  cls->IsDerivedFrom(B(u"Vessel").Get(), &r);
  EXPECT_EQ(r, VARIANT_FALSE);
  pump->IsKindOf(B(u"GenericClass").Get(), &r);
  EXPECT_EQ(r, VARIANT_TRUE);
  // a class without a display-name attribute cannot name its objects
  ComPtr<IGXDBClass> bc;
  ASSERT_EQ(md->GetClass(B(u"PlotMarker").Get(), bc.put()), S_OK);
  ComPtr<GXObject> o;
  ASSERT_EQ(bc->CreateInstance(o.put()), S_OK);
  EXPECT_EQ(o->SetName(B(u"x").Get(), Empty()), gxstore::GXDB_E_REFUSED);
  EXPECT_EQ(TakeError().description, u"Class 'PlotMarker' has no display-name attribute: objects of it cannot be named");
  ASSERT_EQ(o->GetName(Bool(true), &n), S_OK);
  EXPECT_EQ(Text(n), u"Plot marker " + gxstore::Dec(model().nextOid - 1));
}

TEST_F(Objects, CreateInstanceIsOwnedAndClaimedByTheProject) {
  ComPtr<IGXDBClass> cls;
  ASSERT_EQ(md->GetClass(B(u"Pump").Get(), cls.put()), S_OK);
  ComPtr<GXObject> p;
  ASSERT_EQ(cls->CreateInstance(p.put()), S_OK);
  LONG oid = 0, setting = 0;
  p->GetOID(&oid);
  EXPECT_GT(oid, 605);
  p->GetClaimSetting(VARIANT_FALSE, &setting);
  EXPECT_EQ(setting, 3);
  EXPECT_EQ(p->SetName(B(u"P-103 New Pump").Get(), Empty()), S_OK);
  EXPECT_EQ(model().Get(oid).project, 2);
  ComPtr<IGXDBClass> unknown;
  EXPECT_EQ(md->GetClass(B(u"Pumpp").Get(), unknown.put()), gxstore::GXDB_E_UNKNOWNCLASS);
  EXPECT_EQ(TakeError().description, u"There is no class 'Pumpp'");
}

TEST_F(Objects, CopyTakesValuesAndPartsCloneAlsoMembershipAndPlace) {
  auto pump = Obj(100);
  ComPtr<GXObject> copy;
  ASSERT_EQ(pump->Copy(copy.put()), S_OK) << U8(TakeError().description);
  BSTR n = nullptr;
  copy->GetName(Empty(), &n);
  EXPECT_EQ(Text(n), u"Copy of P-101 Feed Pump");
  EXPECT_NEAR(Real(copy.Get(), u"RatedFlow", u"m3/h", I4(2)), 80, 1e-9);  // values of every case
  SAFEARRAY* sa = nullptr;
  copy->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3}));  // not the restricted case
  VariantHolder imp;
  Attr(copy.Get(), u"Impeller")->GetValue(Empty(), Empty(), imp.put());
  ComPtr<GXObject> impCopy;
  imp.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), impCopy.put_void());
  LONG impOid = 0;
  impCopy->GetOID(&impOid);
  EXPECT_NE(impOid, 101);  // the part was copied, not shared
  ComPtr<GXObject> impParent;
  impCopy->GetParent(impParent.put());
  EXPECT_EQ(impParent.Get(), copy.Get());
  VariantHolder folders;
  Attr(copy.Get(), u"Folders")->GetValue(I4(1), Empty(), folders.put());
  ComPtr<GXObject> folder;
  folders.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), folder.put_void());
  EXPECT_EQ(folder.Get(), Obj(12).Get());  // a plain reference is kept
  ComPtr<GXObject> clone;
  ASSERT_EQ(pump->Clone(clone.put()), S_OK);
  clone->GetName(Empty(), &n);
  EXPECT_EQ(Text(n), u"P-101 Feed Pump");
  clone->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3, 4}));  // restricted membership too
  // a clone of a part stays under the same owner
  ComPtr<GXObject> nozzleClone;
  ASSERT_EQ(Obj(111)->Clone(nozzleClone.put()), S_OK);
  ComPtr<GXObject> owner;
  nozzleClone->GetParent(owner.put());
  EXPECT_EQ(owner.Get(), Obj(110).Get());
  // the copy dropped its source's values of the restricted case it is not in: the store still saves and loads
  std::string err;
  auto again = gxstore::Store::FromJson(store->ToJson(), "after-copy.json", &err);
  EXPECT_TRUE(again) << err;
  // the bulk phase of S-101 is in the restricted case; a clone of it is too, a copy is not
  ComPtr<GXObject> bulkCopy, bulkClone;
  ASSERT_EQ(Obj(202)->Copy(bulkCopy.put()), S_OK);
  ASSERT_EQ(Obj(202)->Clone(bulkClone.put()), S_OK);
  bulkCopy->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3}));
  bulkClone->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3, 4}));
  EXPECT_NEAR(Real(bulkClone.Get(), u"MassFlowRate", u"kg/h", I4(4)), 300, 1e-9);
  again = gxstore::Store::FromJson(store->ToJson(), "after-clone.json", &err);
  EXPECT_TRUE(again) << err;
}

TEST_F(Objects, CopyValuesFromCopiesPartsAsOwnParts) {
  auto liquid = Obj(203);
  ComPtr<IGXDBAttribute> lp = Attr(Obj(201).Get(), u"LiquidPhase");
  VariantHolder v;
  ASSERT_EQ(lp->GetOrCreateObject(Empty(), nullptr, v.put()), S_OK);
  ComPtr<GXObject> combined;
  v.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), combined.put_void());
  ASSERT_EQ(combined->CopyValuesFrom(liquid.Get(), -1, -1), S_OK) << U8(TakeError().description);
  EXPECT_NEAR(Real(combined.Get(), u"MassFlowRate", u"kg/h"), 100, 1e-9);
  VariantHolder t1, t2;
  Attr(combined.Get(), u"Components")->GetValue(Empty(), Empty(), t1.put());
  Attr(liquid.Get(), u"Components")->GetValue(Empty(), Empty(), t2.put());
  ASSERT_EQ(t1.Type(), VT_DISPATCH);
  EXPECT_NE(t1.Get()->pdispVal, t2.Get()->pdispVal);
  ComPtr<GXObject> table;
  t1.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), table.put_void());
  LONG rows = 0;
  Attr(table.Get(), u"Name")->GetCount(&rows);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(combined->CopyValuesFrom(nullptr, -1, -1), E_POINTER);
  TakeError();
}

TEST_F(Objects, CollectionsAndInstancesInOidOrder) {
  ComPtr<IGXDBObjectCollection> c;
  ASSERT_EQ(os->GetObjectsOfClass(B(u"ProcessPlantEquipment").Get(), c.put()), S_OK);
  LONG n = 0;
  c->GetCount(&n);
  ASSERT_EQ(n, 4);
  std::vector<LONG> oids;
  for (LONG i = 1; i <= n; ++i) {
    ComPtr<GXObject> o;
    ASSERT_EQ(c->Item(i, o.put()), S_OK);
    LONG oid = 0;
    o->GetOID(&oid);
    oids.push_back(oid);
  }
  EXPECT_EQ(oids, (std::vector<LONG>{100, 102, 110, 120}));
  ComPtr<GXObject> none;
  EXPECT_EQ(c->Item(0, none.put()), gxstore::GXDB_E_BADINDEX);
  EXPECT_EQ(c->Item(5, none.put()), gxstore::GXDB_E_BADINDEX);
  TakeError();
  ComPtr<IUnknown> unk;
  ASSERT_EQ(c->GetEnumerator(unk.put()), S_OK);
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(unk.As(&e), S_OK);
  std::vector<LONG> seen;
  VARIANT item;
  VariantInit(&item);
  while (e->Next(1, &item, nullptr) == S_OK) {
    EXPECT_EQ(item.vt, VT_DISPATCH);
    ComPtr<GXObject> o;
    item.pdispVal->QueryInterface(uuidof<GXObject>(), o.put_void());
    LONG oid = 0;
    o->GetOID(&oid);
    seen.push_back(oid);
    VariantClear(&item);
  }
  EXPECT_EQ(seen, oids);
  ComPtr<IGXDBClass> generic;
  md->GetClass(B(u"GenericClass").Get(), generic.put());
  ComPtr<IGXDBObjectCollection> all;
  generic->GetInstances(all.put());
  all->GetCount(&n);
  EXPECT_EQ(static_cast<std::size_t>(n) + 1, model().objects.size());  // all but the plot marker, of no base class
  ComPtr<IGXDBObjectCollection> bad;
  EXPECT_EQ(os->GetObjectsOfClass(B(u"Nothing").Get(), bad.put()), gxstore::GXDB_E_UNKNOWNCLASS);
  TakeError();
}

TEST_F(Objects, DatasheetFacetAndInclusion) {
  ComPtr<IUnknown> f;
  ASSERT_EQ(Obj(601)->GetFacet(B(u"Datasheet").Get(), f.put()), S_OK);
  ComPtr<IGXDBDatasheet> ds;
  ASSERT_EQ(f.As(&ds), S_OK);
  VARIANT_BOOL summary = 0;
  ds->IsProjectSummary(&summary);
  EXPECT_EQ(summary, VARIANT_TRUE);
  ComPtr<IUnknown> pu;
  ASSERT_EQ(ds->GetProject(pu.put()), S_OK);
  ComPtr<IGXDBProjectRef> pr;
  ASSERT_EQ(pu.As(&pr), S_OK);
  LONG id = 0;
  pr->GetId(&id);
  EXPECT_EQ(id, 2);
  ComPtr<IUnknown> f2;
  ASSERT_EQ(Obj(605)->GetFacet(B(u"Datasheet").Get(), f2.put()), S_OK);
  ComPtr<IGXDBDatasheet> unnamed;
  f2.As(&unnamed);
  BSTR n = nullptr;
  EXPECT_EQ(unnamed->GetName(&n), gxstore::GXDB_E_REFUSED);
  TakeError();
  EXPECT_EQ(Obj(100)->GetFacet(B(u"Datasheet").Get(), f.put()), gxstore::GXDB_E_UNKNOWNNAME);
  TakeError();
  VARIANT_BOOL inc = 0;
  Obj(604)->IsIncluded(&inc);  // owned by an unrelated project
  EXPECT_EQ(inc, VARIANT_FALSE);
  Obj(600)->IsIncluded(&inc);
  EXPECT_EQ(inc, VARIANT_TRUE);
  ComPtr<IGXDBProjectRef> cur;
  ComPtr<IGXDBProject> proj;
  ComPtr<IGXDBSession> s = store->Session();
  s->GetProject(proj.put());
  proj->GetProjectRef(cur.put());
  VARIANT_BOOL a = 0, b = 0;
  cur->TestProjectA(I4(1), &a);  // As-Built is the parent of the current project
  cur->TestProjectB(I4(1), &b);
  EXPECT_EQ(a, VARIANT_TRUE);
  EXPECT_EQ(b, VARIANT_FALSE);
  cur->TestProjectA(I4(3), &a);  // a sibling
  EXPECT_EQ(a, VARIANT_FALSE);
}

TEST_F(Objects, AttributeSelectionsOfGetAttributes) {
  auto pump = Obj(100);
  ComPtr<IGXDBAttributeCollection> all, set, copyable;
  ASSERT_EQ(pump->GetAttributes(I4(1), I4(0), all.put()), S_OK);
  ASSERT_EQ(pump->GetAttributes(I4(1), I4(1), set.put()), S_OK);
  ASSERT_EQ(pump->GetAttributes(I4(1), I4(14), copyable.put()), S_OK);
  LONG nAll = 0, nSet = 0, nCopy = 0;
  all->GetCount(&nAll);
  set->GetCount(&nSet);
  copyable->GetCount(&nCopy);
  EXPECT_EQ(static_cast<std::size_t>(nAll), model().Get(100).cls->all.size());
  EXPECT_LT(nSet, nAll);
  EXPECT_LT(nCopy, nAll);
  for (LONG i = 1; i <= nCopy; ++i) {
    ComPtr<IGXDBAttribute> a;
    copyable->Item(i, a.put());
    BSTR n = nullptr;
    a->GetName(&n);
    std::u16string name = Text(n);
    EXPECT_NE(name, u"DisplayName");
    EXPECT_NE(name, u"Folders");  // case-independent and an association
  }
}

TEST_F(Objects, ObjectsOfAnotherStoreAreNotTakenForOurs) {
  std::string err;
  auto other = gxstore::Store::Open(RepoPath("examples/plant.json"), &err);
  ASSERT_TRUE(other) << err;
  ComPtr<GXObject> foreignImpeller;
  ASSERT_EQ(other->ObjectStore()->GetObject(101, foreignImpeller.put()), S_OK);  // same OID, other store
  auto imp = Attr(Obj(100).Get(), u"Impeller");
  VariantHolder v = VariantHolder::FromDispatch(foreignImpeller.Get());
  EXPECT_EQ(imp->SetValue(Empty(), Empty(), *v.Get()), gxstore::GXDB_E_TYPEMISMATCH);
  EXPECT_EQ(TakeError().description, u"The object given (OID 101) does not belong to this store");
  EXPECT_EQ(Obj(203)->CopyValuesFrom(foreignImpeller.Get(), -1, -1), gxstore::GXDB_E_TYPEMISMATCH);
  TakeError();
  VariantHolder ours = VariantHolder::FromDispatch(Obj(101).Get());
  EXPECT_EQ(imp->SetValue(Empty(), Empty(), *ours.Get()), S_OK);
}
