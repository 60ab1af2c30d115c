// The path language: parsing (valid, malformed, hostile) and selection through SelectPath and
// SelectOrAddPath, with names that hold quotes, brackets and a thousand characters.
#include "host/store/path.h"
#include "tests/store/store_fixture.h"

using namespace storetest;
using gxstore::ParsedPath;
using gxstore::ParsePath;

TEST(PathLanguage, ParsesTheThreeForms) {
  std::u16string err;
  auto p = ParsePath(u"MolecularWeight[Name='H2O']", &err);
  ASSERT_TRUE(p) << U8(err);
  EXPECT_EQ(p->kind, ParsedPath::Kind::Match);
  EXPECT_EQ(p->attribute, u"MolecularWeight");
  EXPECT_EQ(p->column, u"Name");
  EXPECT_EQ(p->literal, u"H2O");
  p = ParsePath(u" Name [ Name = 'it''s' ] ", &err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->literal, u"it's");
  p = ParsePath(u"Name['']", &err);
  EXPECT_FALSE(p);
  p = ParsePath(u"Name[Name='']", &err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->literal, u"");
  p = ParsePath(u"Name[3]", &err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, ParsedPath::Kind::Index);
  EXPECT_EQ(p->index, 3u);
  p = ParsePath(u"Name", &err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, ParsedPath::Kind::Whole);
}

TEST(PathLanguage, MalformedPathsFailWithPosition) {
  struct Row {
    const char16_t* path;
    const char16_t* error;
  } rows[] = {
      {u"", u"Malformed path \"\": expected an attribute name at position 1"},
      {u"Name[Name='x'", u"Malformed path \"Name[Name='x'\": expected ']' at position 14"},
      {u"Name[Name='x", u"Malformed path \"Name[Name='x\": the literal is not closed at position 13"},
      {u"Name[Name=x]", u"Malformed path \"Name[Name=x]\": expected a quoted literal at position 11"},
      {u"Name[Name='a']'b']", u"Malformed path \"Name[Name='a']'b']\": unexpected text after ']' at position 15"},
      {u"Name[Name='a'] or 1", u"Malformed path \"Name[Name='a'] or 1\": unexpected text after ']' at position 16"},
      {u"Name[0]", u"Malformed path \"Name[0]\": element indexes start at 1 at position 7"},
      {u"Name[Name=='a']", u"Malformed path \"Name[Name=='a']\": expected a quoted literal at position 11"},
      {u"9Name", u"Malformed path \"9Name\": expected an attribute name at position 1"},
      {u"Name.Sub", u"Malformed path \"Name.Sub\": expected '[' or the end of the path at position 5"},
      {u"Name[99999999999]", u"Malformed path \"Name[99999999999]\": index too large at position 15"},
  };
  for (auto& r : rows) {
    std::u16string err;
    EXPECT_FALSE(ParsePath(r.path, &err)) << U8(r.path);
    EXPECT_EQ(err, r.error) << U8(r.path);
  }
}

TEST(PathLanguage, QuotedLiteralsRoundTripAnyText) {
  std::u16string hostile[] = {u"'", u"''", u"a']x[Name='b", u"]", u"[", u"O'XYLENE", u"' or '1'='1", std::u16string(1000, u'\'')};
  for (auto& h : hostile) {
    std::u16string err;
    auto p = ParsePath(u"Name[Name=" + gxstore::QuoteLiteral(h) + u"]", &err);
    ASSERT_TRUE(p) << U8(err);
    EXPECT_EQ(p->literal, h);
  }
}

class PathSelect : public PlantTest {};

TEST_F(PathSelect, SelectFindsTheRowByName) {
  auto lib = Obj(4);
  ComPtr<IGXDBValueRef> ref;
  ASSERT_EQ(lib->SelectPath(B(u"MolecularWeight[Name='O''XYLENE']").Get(), I4(-1), ref.put()), S_OK);
  VariantHolder idx;
  ref->GetIndex(idx.put());
  EXPECT_EQ(idx.Type(), VT_I4);
  EXPECT_EQ(idx.Get()->lVal, 8);
  ComPtr<IGXDBAttribute> col;
  ref->GetAttribute(col.put());
  VariantHolder mw;
  col->GetValue(*idx.Get(), Empty(), mw.put());
  EXPECT_DOUBLE_EQ(mw.Get()->dblVal, 106.17);
  // no match, unknown column, malformed
  EXPECT_EQ(lib->SelectPath(B(u"MolecularWeight[Name='XYLENE']").Get(), Empty(), ref.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(ref.Get(), nullptr);
  TakeError();
  EXPECT_EQ(lib->SelectPath(B(u"Weight[Name='WATER']").Get(), Empty(), ref.put()), gxstore::GXDB_E_UNKNOWNATTRIBUTE);
  TakeError();
  EXPECT_EQ(lib->SelectPath(B(u"MolecularWeight[Name='WATER'").Get(), Empty(), ref.put()), gxstore::GXDB_E_BADPATH);
  auto e = TakeError();
  EXPECT_EQ(e.description, u"Malformed path \"MolecularWeight[Name='WATER'\": expected ']' at position 29");
  EXPECT_EQ(e.source, u"GXObject::SelectPath");
}

TEST_F(PathSelect, HostileNamesNeverEscapeTheirQuotes) {
  auto table = Obj(209);  // one row: WATER
  const std::u16string names[] = {u"it's", u"a']x[Name='WATER", u"WATER'", u"[x]", u"' or Name='WATER", std::u16string(1000, u'q'),
                                  std::u16string(500, u'\'') + u"]"};
  LONG rows = 1;
  for (auto& n : names) {
    std::u16string path = u"Name[Name=" + gxstore::QuoteLiteral(n) + u"]";
    ComPtr<IGXDBValueRef> ref;
    // not present yet: SelectPath finds nothing (never the WATER row)
    EXPECT_EQ(table->SelectPath(B(path).Get(), Empty(), ref.put()), gxstore::GXDB_E_UNKNOWNNAME) << U8(n.substr(0, 40));
    TakeError();
    ASSERT_EQ(table->SelectOrAddPath(B(path).Get(), Empty(), ref.put()), S_OK) << U8(TakeError().description);
    ++rows;
    VariantHolder idx;
    ref->GetIndex(idx.put());
    EXPECT_EQ(idx.Get()->lVal, rows);
    // selected again: the same row, nothing added
    ComPtr<IGXDBValueRef> again;
    ASSERT_EQ(table->SelectOrAddPath(B(path).Get(), Empty(), again.put()), S_OK);
    VariantHolder idx2;
    again->GetIndex(idx2.put());
    EXPECT_EQ(idx2.Get()->lVal, rows);
    VariantHolder v;
    Attr(table.Get(), u"Name")->GetValue(*idx.Get(), Empty(), v.put());
    EXPECT_EQ(std::u16string(v.Get()->bstrVal), n);
  }
  LONG n = 0;
  Attr(table.Get(), u"Name")->GetCount(&n);
  EXPECT_EQ(n, rows);
  // a path cut short (as a fixed-size buffer would) is malformed, not a different selection
  std::u16string longPath = u"Name[Name=" + gxstore::QuoteLiteral(std::u16string(1100, u'x')) + u"]";
  ComPtr<IGXDBValueRef> ref;
  EXPECT_EQ(table->SelectOrAddPath(B(longPath.substr(0, 1023)).Get(), Empty(), ref.put()), gxstore::GXDB_E_BADPATH);
  TakeError();
}

TEST_F(PathSelect, AddedRowGoesAfterTheLastRowOfAnyColumn) {
  auto table = Obj(213);  // four names, fewer values in some columns
  ComPtr<IGXDBValueRef> ref;
  ASSERT_EQ(Obj(210)->Unclaim(), S_OK);
  EXPECT_EQ(table->SelectOrAddPath(B(u"MassFlowRate[Name='Methane']").Get(), I4(-1), ref.put()), gxstore::GXDB_E_NOTCLAIMED);
  TakeError();
  ASSERT_EQ(Obj(210)->Claim(Bool(false)), S_OK);  // the stream that owns the table
  ASSERT_EQ(table->SelectOrAddPath(B(u"MassFlowRate[Name='Methane']").Get(), I4(-1), ref.put()), S_OK);
  VariantHolder idx;
  ref->GetIndex(idx.put());
  EXPECT_EQ(idx.Get()->lVal, 5);
  ComPtr<IGXDBAttribute> col;
  ref->GetAttribute(col.put());
  BSTR n = nullptr;
  col->GetName(&n);
  EXPECT_EQ(Text(n), u"MassFlowRate");
  ASSERT_EQ(col->SetValue(*idx.Get(), *Str(u"kg/h").Get(), R8(36)), S_OK);
  EXPECT_EQ(model().Get(213).Find(model().Get(213).cls->Attr(u"MassFlowRate"), 1)->size(), 5u);
}

// A small table of columns of several types (no project, so every change is allowed).
class PathTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    store = gxstore::Store::FromJson(R"({
      "classes": [{"name": "Table", "attributes": [
        {"name": "Name", "vector": true, "column": true},
        {"name": "MolecularWeight", "type": "Real", "vector": true, "column": true},
        {"name": "Present", "type": "Boolean", "vector": true, "column": true},
        {"name": "Notes", "vector": true},
        {"name": "Title"}]}],
      "cases": [{"name": "Design"}],
      "objects": [{"oid": 1, "class": "Table",
                   "values": {"Design": {"Name": ["WATER", "METHANE"], "MolecularWeight": [18.015]}}}]})",
                                     "table.json", &err);
    ASSERT_TRUE(store) << err;
    ASSERT_EQ(store->ObjectStore()->GetObject(1, table.put()), S_OK);
  }
  // The index and the attribute name a selection gives; index -1 and the error when it fails.
  std::pair<LONG, std::u16string> Select(std::u16string_view path, bool add, HRESULT expected = S_OK) {
    ComPtr<IGXDBValueRef> ref;
    HRESULT hr = add ? table->SelectOrAddPath(B(path).Get(), Empty(), ref.put()) : table->SelectPath(B(path).Get(), Empty(), ref.put());
    EXPECT_EQ(hr, expected) << U8(path);
    if (FAILED(hr)) return {-1, TakeError().description};
    VariantHolder idx;
    EXPECT_EQ(ref->GetIndex(idx.put()), S_OK);
    ComPtr<IGXDBAttribute> a;
    EXPECT_EQ(ref->GetAttribute(a.put()), S_OK);
    BStr name;
    a->GetName(name.put());
    return {idx.Get()->lVal, std::u16string(name.View())};
  }
  LONG Count(std::u16string_view column) {
    ComPtr<IUnknown> unk;
    EXPECT_EQ(table->GetAttribute(B(column).Get(), Empty(), unk.put()), S_OK);
    ComPtr<IGXDBAttribute> a;
    unk.As(&a);
    LONG n = -1;
    a->GetCount(&n);
    return n;
  }

  std::unique_ptr<gxstore::Store> store;
  ComPtr<GXObject> table;
};

TEST_F(PathTable, AddedRowReachesEveryColumnSoItsElementReads) {
  // The row is added to every column, not only the condition column: the element selected in another column
  // reads (as not set) instead of failing as past the end.
  ComPtr<IGXDBValueRef> ref;
  ASSERT_EQ(table->SelectOrAddPath(B(u"MolecularWeight[Name='ETHANE']").Get(), Empty(), ref.put()), S_OK);
  VariantHolder idx;
  ref->GetIndex(idx.put());
  EXPECT_EQ(idx.Get()->lVal, 3);
  ComPtr<IGXDBAttribute> mw;
  ref->GetAttribute(mw.put());
  VariantHolder v;
  EXPECT_EQ(mw->GetValue(*idx.Get(), Empty(), v.put()), S_OK) << U8(TakeError().description);
  EXPECT_EQ(v.Type(), VT_EMPTY);
  for (auto column : {u"Name", u"MolecularWeight", u"Present"}) EXPECT_EQ(Count(column), 3) << U8(column);
  EXPECT_EQ(Count(u"Notes"), 0);  // not a column of the table
  // a literal of the wrong type for its column changes nothing
  Select(u"Present[Present='perhaps']", true, gxstore::GXDB_E_TYPEMISMATCH);
  for (auto column : {u"Name", u"MolecularWeight", u"Present"}) EXPECT_EQ(Count(column), 3) << U8(column);
}

TEST_F(PathTable, ConditionOnANonTextColumnFindsTheRowItAdded) {
  // A literal on a number or boolean column matches the value as the column stores it, so SelectOrAddPath
  // adds the row once and later selections find it (before, each call added another row).
  struct Row {
    const char16_t* path;
    LONG index;
  } rows[] = {
      {u"Name[MolecularWeight='18.015']", 1},  // a loaded value
      {u"Name[Present='yes']", 3},             // added, stored as true
      {u"Name[Present='true']", 3},            // the same value written another way
      {u"Name[MolecularWeight='1e2']", 4},
      {u"Name[MolecularWeight='100']", 4},
  };
  for (auto& r : rows) EXPECT_EQ(Select(r.path, true).first, r.index) << U8(r.path);
  for (auto& r : rows) EXPECT_EQ(Select(r.path, false).first, r.index) << U8(r.path);
  EXPECT_EQ(Count(u"Name"), 4);
  // texts are still compared exactly
  Select(u"Name[Name='water']", false, gxstore::GXDB_E_UNKNOWNNAME);
  // no number is NaN or infinite: such a literal is refused, and never adds a row that nothing finds again
  for (auto bad : {u"Name[MolecularWeight='nan']", u"Name[MolecularWeight='inf']", u"Name[MolecularWeight='-infinity']"})
    Select(bad, true, gxstore::GXDB_E_TYPEMISMATCH);
  EXPECT_EQ(Count(u"Name"), 4);
}

TEST_F(PathTable, AddingByIndexAppendsOnlyTheNextElement) {
  // Before, "Notes[16777216]" made a vector of sixteen million holes from a path of fifteen characters.
  EXPECT_EQ(Select(u"Notes[1]", true).first, 1);
  EXPECT_EQ(Select(u"Notes[2]", true).first, 2);
  EXPECT_EQ(Select(u"Notes[2]", false).first, 2);
  auto far = Select(u"Notes[16777216]", true, gxstore::GXDB_E_BADINDEX);
  EXPECT_EQ(far.second, u"Attribute 'Notes' has 2 elements: a path can add element 3, not 16777216");
  Select(u"Name[9]", true, gxstore::GXDB_E_BADINDEX);
  EXPECT_EQ(Count(u"Notes"), 2);
  EXPECT_EQ(Count(u"Name"), 2);
  Select(u"Notes[3]", false, gxstore::GXDB_E_UNKNOWNNAME);
}

TEST_F(PathTable, FailureDescriptionsQuoteOnlyTheStartOfALongPath) {
  // Names and paths of any length are cut in descriptions (at a whole character), so a failure stays one
  // readable line whatever the caller passed.
  const std::u16string longName(5000, u'N');
  std::u16string pair = u"Name[Name='" + std::u16string(108, u'x') + u"\U0001F600" + std::u16string(3000, u'y');  // unclosed
  struct Row {
    std::u16string path;
    HRESULT hr;
  } rows[] = {
      {longName, gxstore::GXDB_E_UNKNOWNATTRIBUTE},
      {u"Name[" + longName + u"='x']", gxstore::GXDB_E_UNKNOWNATTRIBUTE},
      {u"Title[Name='" + std::u16string(3000, u'q') + u"']", gxstore::GXDB_E_BADPATH},  // Title is no column
      {u"Name[Name='" + std::u16string(3000, u'q') + u"']", gxstore::GXDB_E_UNKNOWNNAME},
      {pair, gxstore::GXDB_E_BADPATH},
  };
  for (auto& r : rows) {
    auto got = Select(r.path, false, r.hr);
    EXPECT_LT(got.second.size(), 300u) << U8(got.second);
    EXPECT_NE(got.second.find(u"..."), std::u16string::npos) << U8(got.second);
    for (std::size_t i = 0; i < got.second.size(); ++i) {
      char16_t c = got.second[i];
      bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
      if (high) {
        EXPECT_TRUE(i + 1 < got.second.size() && got.second[i + 1] >= 0xDC00 && got.second[i + 1] <= 0xDFFF);
      }
      if (low) {
        EXPECT_TRUE(i > 0 && got.second[i - 1] >= 0xD800 && got.second[i - 1] <= 0xDBFF);
      }
    }
  }
  EXPECT_EQ(gxstore::ShownPath(u"short"), u"short");
}
