// The JSON model: the sample plant loads, a saved model loads back identically, bad models fail with a
// message naming the file and the JSON pointer of the fault, saving is atomic.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/store/generatedmodel.h"
#include "host/store/modeljson.h"
#include "tests/store/store_fixture.h"
#include "tests/store/tempdir.h"

namespace fs = std::filesystem;
using namespace storetest;

namespace {

std::string ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* kTiny = R"({
  "quantityTypes": [{"name": "MassFlow", "units": [{"name": "kg/s"}, {"name": "kg/h", "factor": 0.0002777777777777778}]}],
  "enumerations": [{"name": "eState", "closed": true, "values": ["On", "Off"]}],
  "classes": [
    {"name": "Thing", "attributes": [
      {"name": "DisplayName", "caseDependent": false},
      {"name": "MassFlowRate", "type": "Real", "quantityType": "MassFlow"},
      {"name": "Count", "type": "Integer"},
      {"name": "State", "type": "Enum", "enumeration": "eState"},
      {"name": "Peers", "type": "Object", "class": "Thing", "vector": true, "caseDependent": false},
      {"name": "When", "type": "Date", "caseDependent": false}]}],
  "cases": [{"name": "Base"}, {"name": "Alt"}],
  "objects": [
    {"oid": 1, "class": "Thing", "name": "one", "values": {"Base": {"MassFlowRate": 2.5}}},
    {"oid": 2, "class": "Thing", "name": "two", "common": {"Peers": [1, null]}}]
})";

}  // namespace

TEST(ModelJson, SamplePlantRoundTripsExactly) {
  std::string err;
  auto a = gxstore::Store::Open(RepoPath("examples/plant.json"), &err);
  ASSERT_TRUE(a) << err;
  std::string first = a->ToJson();
  auto b = gxstore::Store::FromJson(first, "saved.json", &err);
  ASSERT_TRUE(b) << err;
  EXPECT_EQ(first, b->ToJson());
  EXPECT_GT(a->model().objects.size(), 40u);
}

TEST(ModelJson, RoundTripKeepsChangesMadeThroughTheContract) {
  std::string err;
  auto a = gxstore::Store::FromJson(kTiny, "tiny.json", &err);
  ASSERT_TRUE(a) << err;
  gxstore::Model& m = a->model();
  // a value in the second case, a new case, a deletion, a claimless change
  m.SetElement(m.Get(1), *m.Get(1).cls->Attr(u"Count"), m.CaseIdOf(u"Alt"), 0, gxstore::Value::Int(7));
  m.CreateCase(u"Third", true);
  m.AssignToCase(m.Get(2), m.CaseIdOf(u"Third"));
  m.SetElement(m.Get(2), *m.Get(2).cls->Attr(u"When"), 0, 0, gxstore::Value::Date(46000.25));
  m.Delete(1);
  std::string saved = a->ToJson();
  auto b = gxstore::Store::FromJson(saved, "t.json", &err);
  ASSERT_TRUE(b) << err;
  EXPECT_EQ(saved, b->ToJson());
  EXPECT_THROW(b->model().Get(1), gxstore::StoreError);
  EXPECT_TRUE(b->model().FindCaseByName(u"Third")->members.count(2));
  // the reference to the deleted object survives as such and reads as not set
  ComPtr<GXObject> two;
  ASSERT_EQ(b->ObjectStore()->GetObject(2, two.put()), S_OK);
  ComPtr<IUnknown> unk;
  ASSERT_EQ(two->GetAttribute(B(u"Peers").Get(), Empty(), unk.put()), S_OK);
  ComPtr<IGXDBAttribute> peers;
  unk.As(&peers);
  VARIANT_BOOL set = VARIANT_TRUE;
  EXPECT_EQ(peers->IsSet(I4(1), &set), S_OK);
  EXPECT_EQ(set, VARIANT_FALSE);
}

// A broken model, and the message its loading must give.
struct BadModel {
  const char* name;
  std::string json;
  std::string message;
};

class BrokenModels : public ::testing::TestWithParam<BadModel> {};

TEST_P(BrokenModels, FailWithFileAndJsonPointer) {
  std::string err;
  auto s = gxstore::Store::FromJson(GetParam().json, "plant.json", &err);
  EXPECT_FALSE(s);
  EXPECT_EQ(err, GetParam().message);
}

std::string Edit(std::string t, const std::string& from, const std::string& to) {
  auto p = t.find(from);
  if (p == std::string::npos) return "MISSING " + from;
  return t.replace(p, from.size(), to);
}
std::string Tiny(const std::string& from, const std::string& to) { return Edit(kTiny, from, to); }
// Alt restricted to object 2.
std::string TinyRestricted(const std::string& from, const std::string& to) {
  return Edit(Tiny("{\"name\": \"Alt\"}", "{\"name\": \"Alt\", \"restricted\": true, \"objects\": [2]}"), from, to);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenModels,
    ::testing::Values(
        BadModel{"NotANumber", Tiny("\"MassFlowRate\": 2.5", "\"MassFlowRate\": \"fast\""),
                 "plant.json: /objects/0/values/Base/MassFlowRate: expected a number"},
        BadModel{"Syntax", "{\n  \"classes\": [\n    {\"name\": }\n]}", "plant.json: line 3, column 14: unexpected '}'; expected '[', '{', or a literal"},
        BadModel{"NotAnObject", "[1, 2]", "plant.json: /: expected an object"},
        BadModel{"UnknownField", Tiny("\"oid\": 1,", "\"oid\": 1, \"colour\": 3,"),
                 "plant.json: /objects/0/colour: unknown field 'colour'"},
        BadModel{"UnknownClass", Tiny("\"oid\": 2, \"class\": \"Thing\"", "\"oid\": 2, \"class\": \"Thingy\""),
                 "plant.json: /objects/1/class: unknown class 'Thingy'"},
        BadModel{"UnknownCase", Tiny("\"values\": {\"Base\"", "\"values\": {\"Bsae\""),
                 "plant.json: /objects/0/values/Bsae: unknown case 'Bsae'"},
        BadModel{"UnknownAttribute", Tiny("{\"MassFlowRate\": 2.5}", "{\"MassFlow\": 2.5}"),
                 "plant.json: /objects/0/values/Base/MassFlow: class 'Thing' has no attribute 'MassFlow'"},
        BadModel{"DuplicateOid", Tiny("\"oid\": 2,", "\"oid\": 1,"), "plant.json: /objects/1/oid: OID 1 is used twice"},
        BadModel{"DanglingReference", Tiny("[1, null]", "[1, 77]"), "plant.json: /objects/1/common/Peers/1: unknown object 77"},
        BadModel{"VectorExpected", Tiny("[1, null]", "1"),
                 "plant.json: /objects/1/common/Peers: expected an array (the attribute is a vector)"},
        BadModel{"CaseIndependentUnderCase", Tiny("{\"MassFlowRate\": 2.5}", "{\"Peers\": []}"),
                 "plant.json: /objects/0/values/Base/Peers: attribute 'Peers' does not depend on the case: write it under \"common\""},
        BadModel{"ClosedEnumeration", Tiny("{\"MassFlowRate\": 2.5}", "{\"State\": \"Maybe\"}"),
                 "plant.json: /objects/0/values/Base/State: 'Maybe' is not a value of the closed enumeration 'eState'"},
        BadModel{"UnknownUnit", Tiny("\"MassFlowRate\": 2.5", "\"MassFlowRate\": {\"value\": 2, \"unit\": \"stone/h\"}"),
                 "plant.json: /objects/0/values/Base/MassFlowRate/unit: 'stone/h' is not a unit of quantity type 'MassFlow' (attribute 'MassFlowRate'; known units: kg/s, kg/h)"},
        BadModel{"WholeNumber", Tiny("{\"MassFlowRate\": 2.5}", "{\"Count\": 2.5}"),
                 "plant.json: /objects/0/values/Base/Count: expected a whole number"},
        BadModel{"MissingOid", Tiny("{\"oid\": 2, ", "{"), "plant.json: /objects/1/oid: missing (required)"},
        BadModel{"BadDate", Tiny("\"Peers\": [1, null]", "\"When\": \"yesterday\""),
                 "plant.json: /objects/1/common/When: expected a date \"YYYY-MM-DD\" or \"YYYY-MM-DDTHH:MM:SS\", or a day number"},
        BadModel{"UnknownBase", Tiny("{\"name\": \"Thing\",", "{\"name\": \"Thing\", \"base\": \"Nothing\","),
                 "plant.json: /classes: Class 'Thing' derives from unknown class 'Nothing'"},
        BadModel{"DuplicateCase", Tiny("{\"name\": \"Alt\"}", "{\"name\": \"base\"}"),
                 "plant.json: /cases/1/name: case name 'base' is used twice"},
        BadModel{"ZeroFactor", Tiny("\"factor\": 0.0002777777777777778", "\"factor\": 0"),
                 "plant.json: /quantityTypes/0/units/1/factor: a unit's factor cannot be 0"},
        BadModel{"NameWithoutNameAttribute", "{\"classes\": [{\"name\": \"Bare\"}], \"objects\": [{\"oid\": 1, \"class\": \"Bare\", \"name\": \"x\"}]}",
                 "plant.json: /objects/0/name: class 'Bare' has no display-name attribute"},
        BadModel{"OwnParent", "{\"classes\": [{\"name\": \"C\"}], \"objects\": [{\"oid\": 1, \"class\": \"C\", \"parent\": 2}, {\"oid\": 2, \"class\": \"C\", \"parent\": 1}]}",
                 "plant.json: /objects: object 1 is its own parent"},
        BadModel{"BigOid", Tiny("\"oid\": 2,", "\"oid\": 4294967296,"), "plant.json: /objects/1/oid: number out of range"},
        // Faults found by fuzzing the loader: a number too large for a double ended the process with an
        // uncaught exception; a line break in a field name split the one-line message; a value in a unit that
        // overflows the store unit was stored as infinity (and saved as null).
        BadModel{"NumberTooLargeForADouble", Tiny("\"MassFlowRate\": 2.5", "\"MassFlowRate\": 1e400"),
                 "plant.json: number overflow parsing '1e400'"},
        BadModel{"LineBreakInAFieldName", Tiny("\"oid\": 1,", "\"oid\": 1, \"col\\nour\\u0001\": 3,"),
                 "plant.json: /objects/0/col\\nour\\u0001: unknown field 'col\\nour\\u0001'"},
        BadModel{"UnitValueOverflowsTheStoreUnit",
                 R"({"quantityTypes": [{"name": "Q", "units": [{"name": "a"}, {"name": "b", "factor": 1e300}]}],
                     "classes": [{"name": "C", "attributes": [{"name": "X", "type": "Real", "quantityType": "Q", "caseDependent": false}]}],
                     "objects": [{"oid": 1, "class": "C", "common": {"X": {"value": 1e300, "unit": "b"}}}]})",
                 "plant.json: /objects/0/common/X/value: the value is out of range in the store unit"},
        // The parser took a NUL byte for the end of the input: the document before it loaded, the rest was lost.
        BadModel{"NulByteDoesNotEndTheDocument", std::string("{\"classes\": []}\0\0{\"objects\": 1}", 31),
                 "plant.json: line 1, column 16: a NUL byte is not allowed in a model file"},
        // Two equal keys in one object: the parser kept the last silently (an earlier "deleted" list was lost).
        BadModel{"DuplicateTopLevelKey", "{\"deleted\": [5], \"nextOid\": 9, \"deleted\": []}",
                 "plant.json: /deleted: duplicate key 'deleted' (a key may appear once in an object)"},
        BadModel{"DuplicateKeyDeepInside", Tiny("\"MassFlowRate\": 2.5}", "\"MassFlowRate\": 2.5, \"MassFlowRate\": 3}"),
                 "plant.json: /objects/0/values/Base/MassFlowRate: duplicate key 'MassFlowRate' (a key may appear once in an object)"},
        BadModel{"DuplicateKeyInAnArrayElement", "{\"cases\": [{\"name\": \"A\"}, {\"name\": \"B\", \"id\": 3, \"name\": \"C\"}]}",
                 "plant.json: /cases/1/name: duplicate key 'name' (a key may appear once in an object)"},
        BadModel{"DuplicateKeyWithPointerEscapes", "{\"settings\": {\"a/b~c\": \"1\", \"a/b~c\": \"2\"}}",
                 "plant.json: /settings/a~1b~0c: duplicate key 'a/b~c' (a key may appear once in an object)"},
        // Faults found after the objects are read (their text is freed by then), and faults of the syntax.
        BadModel{"UnknownParent", Tiny("{\"oid\": 2, \"class\": \"Thing\"", "{\"oid\": 2, \"class\": \"Thing\", \"parent\": 9"),
                 "plant.json: /objects/1/parent: unknown parent OID 9"},
        BadModel{"UnknownOwnerAttribute",
                 Tiny("{\"oid\": 2, \"class\": \"Thing\"", "{\"oid\": 2, \"class\": \"Thing\", \"parent\": 1, \"ownerAttribute\": \"Nope\""),
                 "plant.json: /objects/1/ownerAttribute: class 'Thing' has no attribute 'Nope'"},
        BadModel{"ValueInARestrictedCaseTheObjectIsNotIn", TinyRestricted("{\"Base\": {\"MassFlowRate\": 2.5}}", "{\"Alt\": {\"MassFlowRate\": 2.5}}"),
                 "plant.json: /objects/0/values/Alt: the object does not take part in that restricted case"},
        BadModel{"GoverningCaseTheObjectIsNotIn", TinyRestricted("\"name\": \"one\",", "\"name\": \"one\", \"governingCase\": \"Alt\","),
                 "plant.json: /objects/0/governingCase: the object does not take part in that restricted case"},
        // The objects are checked after the whole text parses, and each as an element of the array.
        BadModel{"ObjectsElementThatIsNoObject", Tiny("[1, null]}}]", "[1, null]}}, 7]"), "plant.json: /objects/2: expected an object"},
        BadModel{"CasesElementThatIsNoObject", Tiny("{\"name\": \"Base\"}, ", "{\"name\": \"Base\"}, 3, "), "plant.json: /cases/1: expected an object"},
        BadModel{"UnknownMemberOfARestrictedCase", TinyRestricted("\"objects\": [2]", "\"objects\": [2, 9]"), "plant.json: /cases/1/objects/1: unknown object 9"},
        BadModel{"MembersOfAGlobalCase", Tiny("{\"name\": \"Alt\"}", "{\"name\": \"Alt\", \"objects\": [2]}"), "plant.json: /cases/1/objects: only a restricted case lists its objects"},
        BadModel{"SyntaxErrorAfterAFaultyObject", Edit(Tiny("\"class\": \"Thing\", \"name\": \"one\"", "\"class\": \"Thingy\", \"name\": \"one\""), "[1, null]}}]", "[1, null]}}}"),
                 "plant.json: line 15, column 80: syntax error while parsing array - unexpected '}'; expected ']'"},
        BadModel{"TruncatedDocument", "{\"classes\": [", "plant.json: line 1, column 14: unexpected end of input; expected '[', '{', or a literal"},
        BadModel{"ContentAfterTheDocument", "{} {}", "plant.json: line 1, column 4: unexpected '{'; expected end of input"},
        BadModel{"DuplicateKeyAfterManyKeys", "{\"settings\": {\"a\": \"1\", \"b\": \"1\", \"c\": \"1\", \"d\": \"1\", \"e\": \"1\", \"f\": \"1\", \"g\": \"1\", \"h\": \"1\", \"i\": \"1\", \"j\": \"1\", \"b\": \"2\"}}",
                 "plant.json: /settings/b: duplicate key 'b' (a key may appear once in an object)"},
        BadModel{"DuplicateKeyAfterScalarsInAnArray", "{\"settings\": {}, \"x\": {\"k\": [1, \"a\", [], {\"y\": 1, \"y\": 2}]}}", "plant.json: /x/k/3/y: duplicate key 'y' (a key may appear once in an object)"},
        // Bytes that are not UTF-8 were replaced (in texts) or echoed raw into the message.
        BadModel{"InvalidUtf8InAText", "{\"settings\": {\"x\": \"caf\xe9\"}}",
                 "plant.json: byte 23 (line 1, column 24): invalid UTF-8 \\xe9"},
        BadModel{"InvalidUtf8OnALaterLine", "{\n  \"settings\": {\"\xc3\xa9\xff\": \"1\"}}",
                 "plant.json: byte 20 (line 2, column 18): invalid UTF-8 \\xff"},
        BadModel{"OverlongUtf8", "{\"settings\": {\"x\": \"\xc0\xaf\"}}",
                 "plant.json: byte 20 (line 1, column 21): invalid UTF-8 \\xc0"},
        BadModel{"Utf8Surrogate", "{\"settings\": {\"x\": \"\xed\xa0\x80\"}}",
                 "plant.json: byte 20 (line 1, column 21): invalid UTF-8 \\xed"},
        BadModel{"TruncatedUtf8Sequence", "{\"settings\": {\"x\": \"\xe2\x82\"}}",
                 "plant.json: byte 20 (line 1, column 21): invalid UTF-8 \\xe2\\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelJson, MissingFileIsNamed) {
  std::string err;
  EXPECT_FALSE(gxstore::Store::Open("/nonexistent/plant.json", &err));
  EXPECT_EQ(err, "/nonexistent/plant.json: cannot open the file");
  EXPECT_FALSE(gxstore::Store::Open(fs::temp_directory_path().string(), &err));
  EXPECT_EQ(err, fs::temp_directory_path().string() + ": is a directory, not a model file");
  // Only regular files: a device or a FIFO would never end (/dev/zero) or block.
  EXPECT_FALSE(gxstore::Store::Open("/dev/null", &err));
  EXPECT_EQ(err, "/dev/null: not a regular file (a model file must be one)");
  EXPECT_FALSE(gxstore::Store::Open("/dev/zero", &err));
  EXPECT_EQ(err, "/dev/zero: not a regular file (a model file must be one)");
  TempDir dir;
  std::string fifo = dir.File("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(gxstore::Store::Open(fifo, &err));
  EXPECT_EQ(err, fifo + ": not a regular file (a model file must be one)");
  std::string empty = dir.File("empty.json");
  std::ofstream(empty) << " \n";
  EXPECT_FALSE(gxstore::Store::Open(empty, &err));
  EXPECT_EQ(err, empty + ": the file is empty");
}

TEST(ModelJson, ModelFilesAreBoundedBySize) {
  const std::string plant = RepoPath("examples/plant.json");
  const auto size = static_cast<std::size_t>(fs::file_size(plant));
  std::string err;
  EXPECT_TRUE(gxstore::Store::Open(plant, &err)) << "the default limit takes the sample plant: " << err;
  EXPECT_TRUE(gxstore::Store::Open(plant, &err, {size})) << "a file of exactly the limit loads: " << err;
  EXPECT_FALSE(gxstore::Store::Open(plant, &err, {size - 1}));
  EXPECT_EQ(err, plant + ": the file is larger than the limit of " + std::to_string(size - 1) + " bytes for a model file");
}

TEST(ModelJson, MessagesAboutAFileNameThatIsNotUtf8AreUtf8) {
  std::string err;
  EXPECT_FALSE(gxstore::Store::Open("/nonexistent/pl\xffnt.json", &err));
  EXPECT_EQ(err, "/nonexistent/pl\\xffnt.json: cannot open the file");
  EXPECT_FALSE(gxstore::Store::FromJson("{\"x\": 1}", "m\xc3.json", &err));
  EXPECT_EQ(err, "m\\xc3.json: /x: unknown field 'x'");
}

TEST(ModelJson, TruncatedDocumentFailsCleanly) {
  std::string full = ReadFile(RepoPath("examples/plant.json"));
  for (std::size_t cut : {std::size_t{1}, full.size() / 3, full.size() / 2, full.size() - 2}) {
    std::string err;
    EXPECT_FALSE(gxstore::Store::FromJson(full.substr(0, cut), "cut.json", &err)) << cut;
    EXPECT_EQ(err.rfind("cut.json: line ", 0), 0u) << err;
  }
}

TEST(ModelJson, SaveIsAtomicAndLeavesNoTemporaryFile) {
  fs::path dir = fs::temp_directory_path() / ("gxstore-save-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string target = (dir / "plant.json").string();
  std::string err;
  auto s = gxstore::Store::Open(RepoPath("examples/plant.json"), &err);
  ASSERT_TRUE(s) << err;
  ASSERT_TRUE(s->Save(target, &err)) << err;
  std::string before = ReadFile(target);
  auto again = gxstore::Store::Open(target, &err);
  ASSERT_TRUE(again) << err;
  EXPECT_EQ(again->ToJson(), before);
  // A target that cannot be replaced (a directory) fails, names the file, and changes nothing.
  fs::create_directories(dir / "blocked.json");
  EXPECT_FALSE(s->Save((dir / "blocked.json").string(), &err));
  EXPECT_NE(err.find("blocked.json"), std::string::npos);
  EXPECT_FALSE(s->Save((dir / "missing" / "x.json").string(), &err));
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);  // only plant.json: no temporary left behind
  EXPECT_EQ(ReadFile(target), before);
  fs::remove_all(dir);
}

TEST(ModelJson, UnitValuesAreStoredInTheStoreUnit) {
  std::string err;
  auto s = gxstore::Store::Open(RepoPath("examples/plant.json"), &err);
  ASSERT_TRUE(s) << err;
  gxstore::Model& m = s->model();
  const gxstore::Object& bulk = m.Get(202);
  const auto* v = m.Values(bulk, *bulk.cls->Attr(u"MassFlowRate"), m.CaseIdOf(u"Design"));
  ASSERT_TRUE(v);
  EXPECT_NEAR(v->front().r, 1000.0 / 3600.0, 1e-12);  // 1000 kg/h in kg/s
  const auto* t = m.Values(bulk, *bulk.cls->Attr(u"Temperature"), m.CaseIdOf(u"Design"));
  EXPECT_NEAR(t->front().r, 313.15, 1e-9);  // 40 C in K
}

TEST(ModelJson, TextsWithJsonPunctuationSurviveTheWriter) {
  std::string err;
  auto a = gxstore::Store::FromJson(kTiny, "tiny.json", &err);
  ASSERT_TRUE(a) << err;
  const std::u16string hostile[] = {u"a\"b,c:d\\", u"\\\\\",:", u"\\", u"tab\there\nnewline", u"caf\u00e9 \u00b3 \U0001F600", u"{[,]}:"};
  gxstore::Model& m = a->model();
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    gxstore::Object& o = m.Create(m.Class(u"Thing"));
    m.SetName(o, hostile[i]);
  }
  std::string saved = a->ToJson();
  auto b = gxstore::Store::FromJson(saved, "t.json", &err);
  ASSERT_TRUE(b) << err;
  EXPECT_EQ(saved, b->ToJson());
  for (std::size_t i = 0; i < std::size(hostile); ++i) EXPECT_EQ(b->model().Name(b->model().Get(static_cast<gxstore::Oid>(3 + i))), hostile[i]);
}

TEST(ModelJson, EveryKindOfFieldSurvivesSaveAndLoad) {
  std::string err;
  auto orig = gxstore::Store::Open(RepoPath("examples/plant.json"), &err);
  ASSERT_TRUE(orig) << err;
  auto s = gxstore::Store::FromJson(orig->ToJson(), "saved.json", &err);
  ASSERT_TRUE(s) << err;
  const gxstore::Model& a = orig->model();
  const gxstore::Model& m = s->model();
  EXPECT_EQ(m.settings, a.settings);
  EXPECT_EQ(m.FindQuantityType(u"Temperature")->Find(u"F")->offset, a.FindQuantityType(u"Temperature")->Find(u"F")->offset);
  EXPECT_EQ(m.FindQuantityType(u"VolumeFlow")->Find(u"m3/h")->display, u"m\u00b3/h");
  EXPECT_EQ(m.FindUnitSet(u"Imperial")->units, a.FindUnitSet(u"Imperial")->units);
  EXPECT_TRUE(m.Enum(u"eDisplayComponentNames").extensions.count(u"Light Ends"));
  EXPECT_TRUE(m.Enum(u"eEquipmentStatus").closed);
  const gxstore::ClassDef& nozzle = m.Class(u"Nozzle");
  EXPECT_TRUE(nozzle.partFlagB);
  EXPECT_EQ(nozzle.properties.size(), 2u);
  EXPECT_EQ(nozzle.properties[1].second.s, u"Vessel");
  const gxstore::AttributeDef* p = m.Class(u"Pump").Attr(u"DesignPressure");
  EXPECT_EQ(p->prefix, u">");
  EXPECT_EQ(p->postfix, u"(max)");
  EXPECT_TRUE(m.Class(u"Pump").Attr(u"Impeller")->followedOnCopy);
  EXPECT_TRUE(m.Class(u"Hold").Attr(u"HeldObjects")->association);
  EXPECT_EQ(m.Class(u"Pump").Attr(u"Sketch")->dataTypeName, u"Binary");
  ASSERT_EQ(m.rules.size(), a.rules.size());
  EXPECT_TRUE(m.FindRule(u"InternalRecalc")->hidden);
  EXPECT_EQ(m.FindRule(u"DesignBasis")->caseFixed, 1);
  EXPECT_EQ(m.FindRule(u"CountEquipment")->caseFixed, -1);
  EXPECT_EQ(m.FindRule(u"RelieveLoads")->behaviour.hr, static_cast<HRESULT>(0x80041234u));
  EXPECT_EQ(m.FindRule(u"RelieveLoads")->behaviour.text, a.FindRule(u"RelieveLoads")->behaviour.text);
  EXPECT_EQ(m.FindRule(u"MarkFeedPumpReviewed")->behaviour.target, 100);
  EXPECT_EQ(m.FindRule(u"DesignEnvelope")->behaviour.values.size(), 3u);
  EXPECT_EQ(m.FindMethod(m.Class(u"Pump"), u"CheckNPSH")->caseFixed, -1);
  EXPECT_EQ(m.substitutions, a.substitutions);
  EXPECT_EQ(m.FindFilter(u"CriticalItems")->objects, a.FindFilter(u"CriticalItems")->objects);
  EXPECT_EQ(m.FindClassView(u"ProcessView")->entries.size(), 4u);
  EXPECT_EQ(m.FindProject(2)->parent, 1);
  EXPECT_EQ(m.session.privileges, a.session.privileges);
  EXPECT_EQ(m.session.discipline, u"Process");
  EXPECT_TRUE(m.FindCase(3)->local);
  EXPECT_EQ(m.FindCase(4)->members, a.FindCase(4)->members);
  EXPECT_EQ(m.governingCase, a.governingCase);
  EXPECT_EQ(m.root, 1);
  EXPECT_EQ(m.claims, a.claims);
  ASSERT_EQ(m.mappings.size(), a.mappings.size());
  ASSERT_FALSE(m.mappings.empty());
  EXPECT_EQ(m.mappings[0].context, u"ObjectMapping");
  EXPECT_EQ(m.mappings.back().mapped, a.mappings.back().mapped);
  EXPECT_EQ(m.deleted, a.deleted);
  EXPECT_EQ(m.nextOid, a.nextOid);
  EXPECT_EQ(m.Get(110).governing, 2);
  EXPECT_EQ(m.Get(600).project, 2);
  EXPECT_EQ(m.Get(101).ownerAttribute, u"Impeller");
  EXPECT_EQ(m.Get(101).parent, 100);
  for (auto& [oid, o] : a.objects) EXPECT_EQ(m.Get(oid).values.size(), o->values.size()) << oid;
  const gxstore::Object& pump = m.Get(100);
  EXPECT_EQ(m.Values(pump, *pump.cls->Attr(u"InstallDate"), 0)->front(), a.Values(a.Get(100), *a.Get(100).cls->Attr(u"InstallDate"), 0)->front());
  EXPECT_EQ(*m.Values(m.Get(213), *m.Get(213).cls->Attr(u"MolecularWeight"), 1),
            *a.Values(a.Get(213), *a.Get(213).cls->Attr(u"MolecularWeight"), 1));  // unset elements kept
}

TEST(ModelJson, DeepNestingAndMutatedDocumentsFailCleanly) {
  std::string err;
  std::string deep = "{\"settings\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(gxstore::Store::FromJson(deep, "deep.json", &err));
  EXPECT_EQ(err, "deep.json: /settings: expected an object of name -> text");
  std::string deepValue = Tiny("\"MassFlowRate\": 2.5", "\"MassFlowRate\": " + std::string(50000, '[') + std::string(50000, ']'));
  EXPECT_FALSE(gxstore::Store::FromJson(deepValue, "deep.json", &err));
  EXPECT_EQ(err, "deep.json: /objects/0/values/Base/MassFlowRate: expected a single value (the attribute is not a vector)");
  // Every single-character change of a small model either loads or fails with a message naming the file.
  const std::string base = kTiny;
  const char replacements[] = {'"', '{', '}', '[', ']', ',', ':', '0', '-', 'x', ' ', '\\'};
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) {
    std::string t = base;
    std::size_t pos = rng() % t.size();
    switch (rng() % 3) {
      case 0: t[pos] = replacements[rng() % sizeof replacements]; break;
      case 1: t.erase(pos, 1 + rng() % 8); break;
      default: t.insert(pos, 1, replacements[rng() % sizeof replacements]); break;
    }
    std::string e;
    auto s = gxstore::Store::FromJson(t, "m.json", &e);
    if (!s) {
      EXPECT_EQ(e.rfind("m.json: ", 0), 0u) << e;
    }
  }
}

// After a load the objects are copied afresh in OID order, most while the originals stay and the rest one at
// a time: every object is then found through the index and the map alike, with its own values, and takes
// new values.
TEST(ModelJson, ObjectsLaidOutAfreshAfterALoadKeepTheirValues) {
  std::string err;
  auto s = gxstore::Store::FromJson(GenerateModel(100), "generated.json", &err);
  ASSERT_TRUE(s) << err;
  gxstore::Model& m = s->model();
  ASSERT_EQ(m.objects.size(), 100u);
  const gxstore::ClassDef& cls = m.Class(u"Item");
  const gxstore::AttributeDef* flow = cls.Attr(u"MassFlowRate");
  const gxstore::AttributeDef* duty = cls.Attr(u"Duty");
  const gxstore::CaseId design = m.CaseIdOf(u"Design"), turndown = m.CaseIdOf(u"Turndown");
  for (gxstore::Oid oid = 1; oid <= 100; ++oid) {
    gxstore::Object* o = m.Find(oid);
    ASSERT_NE(o, nullptr) << oid;
    EXPECT_EQ(o, m.objects.at(oid).get()) << oid;
    EXPECT_EQ(o->oid, oid);
    EXPECT_EQ(m.Name(*o), u"P-" + gxstore::Dec(oid));
    EXPECT_EQ(m.Values(*o, *flow, design)->at(0).r, oid + 0.5);
    EXPECT_EQ(m.Values(*o, *flow, turndown)->at(0).r, oid / 2 + 0.25);
    m.SetElement(*o, *duty, design, 0, gxstore::Value::Real(oid * 3.0));
  }
  for (gxstore::Oid oid = 1; oid <= 100; ++oid)
    EXPECT_EQ(m.Values(m.Get(oid), *duty, design)->at(0).r, oid * 3.0) << oid;
}
