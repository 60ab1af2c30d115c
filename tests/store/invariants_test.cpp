// Whatever sequence of contract operations runs on the store, the model stays one the store can save and load
// back unchanged: a seeded random walk over the changing operations of the sample plant.
#include <cstdlib>
#include <random>

#include "tests/store/store_fixture.h"

using namespace storetest;

class Invariants : public PlantTest {};

TEST_F(Invariants, RandomOperationsKeepTheModelSavable) {
  const char* seedText = std::getenv("GX_WALK_SEED");
  std::mt19937 rng(seedText ? static_cast<unsigned>(std::atoi(seedText)) : 20261222u);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const LONG oids[] = {1, 2, 4, 10, 12, 100, 101, 102, 110, 111, 120, 200, 202, 203, 207, 208, 210, 213, 300, 500, 600, 605};
  const char16_t* attrs[] = {u"Description", u"MassFlowRate", u"Name", u"RatedFlow", u"Components", u"LiquidPhase",
                             u"Nozzles", u"Folders", u"MoleFlowRate", u"PvtProperties"};
  const char16_t* paths[] = {u"Name[Name='WATER']", u"MoleFlowRate[Name='X''Y']", u"Name[2]", u"Name[Name='"};
  std::vector<LONG> live(std::begin(oids), std::end(oids));
  std::vector<LONG> cases = {1, 2, 3, 4};
  int ok = 0;
  for (int step = 0; step < 600; ++step) {
    LONG oid = live[static_cast<std::size_t>(pick(static_cast<int>(live.size())))];
    ComPtr<GXObject> o;
    if (FAILED(os->GetObject(oid, o.put()))) {
      TakeError();
      continue;
    }
    LONG c = cases[static_cast<std::size_t>(pick(static_cast<int>(cases.size())))];
    HRESULT hr = S_OK;
    switch (pick(14)) {
      case 0: {
        ComPtr<IUnknown> unk;
        hr = o->GetAttribute(B(attrs[pick(10)]).Get(), I4(pick(2) ? c : -1), unk.put());
        ComPtr<IGXDBAttribute> a;
        if (SUCCEEDED(hr) && SUCCEEDED(unk.As(&a))) hr = a->SetValue(pick(2) ? I4(1 + pick(3)) : Empty(), Empty(), R8(pick(100)));
        break;
      }
      case 1: {
        ComPtr<IUnknown> unk;
        hr = o->GetAttribute(B(attrs[pick(10)]).Get(), Empty(), unk.put());
        ComPtr<IGXDBAttribute> a;
        VariantHolder v;
        if (SUCCEEDED(hr) && SUCCEEDED(unk.As(&a))) hr = a->GetOrCreateObject(Empty(), nullptr, v.put());
        if (SUCCEEDED(hr) && v.Type() == VT_DISPATCH) {
          ComPtr<GXObject> p;
          v.Get()->pdispVal->QueryInterface(uuidof<GXObject>(), p.put_void());
          LONG n = 0;
          p->GetOID(&n);
          live.push_back(n);
        }
        break;
      }
      case 2: {
        ComPtr<GXObject> n;
        hr = pick(2) ? o->Copy(n.put()) : o->Clone(n.put());
        if (SUCCEEDED(hr)) {
          LONG id = 0;
          n->GetOID(&id);
          live.push_back(id);
        }
        break;
      }
      case 3: hr = o->Delete(); break;
      case 4: hr = o->AssignToCase(c); break;
      case 5: hr = o->RemoveFromCase(pick(2) ? c : -1); break;
      case 6: hr = o->CopyCaseValues(c, cases[static_cast<std::size_t>(pick(static_cast<int>(cases.size())))]); break;
      case 7: hr = o->Claim(I4(1 + pick(3))); break;
      case 8: hr = o->Unclaim(); break;
      case 9: hr = o->SetGoverningCase(pick(3) ? c : 0); break;
      case 10: {
        ComPtr<IGXDBValueRef> r;
        hr = o->SelectOrAddPath(B(paths[pick(4)]).Get(), I4(c), r.put());
        break;
      }
      case 11: hr = o->RemoveRows(1 + pick(3), pick(2)); break;
      case 12: {
        if (pick(4) == 0) {
          LONG id = 0;
          hr = pick(2) ? os->CreateGlobalCase(B(u"Case " + gxstore::Dec(step)).Get(), &id)
                       : os->CreateRestrictedCase(B(u"Restricted " + gxstore::Dec(step)).Get(), &id);
          if (SUCCEEDED(hr)) cases.push_back(id);
        } else if (pick(3) == 0) {
          hr = os->DeleteCase(c);
        } else {
          hr = os->RenameCase(c, B(u"Renamed " + gxstore::Dec(step)).Get());
        }
        break;
      }
      case 13: {
        ComPtr<GXObject> src;
        if (SUCCEEDED(os->GetObject(live[static_cast<std::size_t>(pick(static_cast<int>(live.size())))], src.put())))
          hr = o->CopyValuesFrom(src.Get(), pick(2) ? -1 : c, pick(2) ? -1 : c);
        break;
      }
    }
    if (FAILED(hr)) {
      auto e = TakeError();
      EXPECT_FALSE(e.description.empty()) << "a failure without a description at step " << step;
    } else {
      ++ok;
    }
    if (step % 50 == 49) {
      std::string saved = store->ToJson(), err;
      auto back = gxstore::Store::FromJson(saved, "walk.json", &err);
      ASSERT_TRUE(back) << "step " << step << ": " << err;
      ASSERT_EQ(back->ToJson(), saved) << "step " << step;
    }
  }
  EXPECT_GT(ok, 100);  // the walk did change the model
}
