// End-to-end runs of gxq: the built command line loads the built component and drives it on the sample plant
// (or on a copy of it), and the tests look only at what a user sees: exit status, standard output, standard
// error and the model file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/e2e/gxqrun.h"

namespace fs = std::filesystem;
using e2e::Lines;
using e2e::RunGxq;
using e2e::Slurp;

namespace {

const std::string kData = E2E_DATA_DIR;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A private copy of the sample plant, removed afterwards.
class PlantCopy {
 public:
  PlantCopy() {
    dir_ = fs::temp_directory_path() / ("gxq-e2e-plant-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    fs::create_directories(dir_);
    path_ = dir_ / "plant.json";
    fs::copy_file(E2E_SAMPLE_PLANT, path_);
  }
  ~PlantCopy() { fs::remove_all(dir_); }
  std::string Path() const { return path_.string(); }
  std::string Dir() const { return dir_.string(); }

 private:
  static inline int n_ = 0;
  fs::path dir_, path_;
};

TEST(GxqRequests, SuccessPrintsTheAnswer) {
  auto r = RunGxq({"GetGoverningCase", "<GetGoverningCase/>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("-?[0-9]+\n"))) << r.out;
  EXPECT_EQ(r.err, "");

  r = RunGxq({"ListCases", "<ListCases/>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("<ListCases>(<Case ID=\"-?[0-9]+\" CaseName=\"[^\"]*\"/>)+</ListCases>\n")))
      << r.out;
}

TEST(GxqRequests, RequestTextFromAFileAndFromStandardInput) {
  auto fromFile = RunGxq({"ListCases", "@" + kData + "/listcases.xml"});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  auto fromStdin = RunGxq({"ListCases", "-"}, "<ListCases RestrictedCases=\"false\"/>");
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  auto direct = RunGxq({"ListCases", "<ListCases RestrictedCases=\"false\"/>"});
  EXPECT_EQ(fromFile.out, direct.out);
  EXPECT_EQ(fromStdin.out, direct.out);
}

TEST(GxqErrors, UnknownRequestNameGivesTheHandlerNotFoundRecord) {
  auto r = RunGxq({"NoSuchRequest", "<NoSuchRequest/>"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto lines = Lines(r.err);
  ASSERT_GE(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0], "error 0x80004005 E_FAIL");
  EXPECT_TRUE(Contains(r.err, "<GXError Desc=\"Data service request handler not found\"")) << r.err;
  // After the code line: the source, when the error information has one, then one record a line.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (i > 1 || lines[i][0] == '<') {
      EXPECT_EQ(lines[i].rfind("<GXError ", 0), 0u) << lines[i];
    }
  }
}

TEST(GxqErrors, MalformedRequestTextGivesTheReadersFatalErrorWithLineAndColumn) {
  auto r = RunGxq({"ListCases", "<ListCases>\n  <ObjectId>1</ListCases>"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err).at(1), "VIVORizavuzUvov::ListCases") << r.err;
  EXPECT_TRUE(Contains(r.err, "MSXML Fatal error")) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\\(Ln 2, Col [0-9]+\\)"))) << r.err;
}

TEST(GxqErrors, InjectedStoreFailureComesBackAsTheChain) {
  auto r = RunGxq({"--fail", "IGXDBObjectStore::GetCases=E_ACCESSDENIED:the case list is locked", "ListCases",
                   "<ListCases/>"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto lines = Lines(r.err);
  ASSERT_GE(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "error 0x80070005 E_ACCESSDENIED");
  EXPECT_EQ(lines[1], "VIVORizavuzUvov::ListCases");
  EXPECT_TRUE(Contains(r.err, "the case list is locked")) << r.err;
  EXPECT_TRUE(Contains(r.err, "HR=\"E_ACCESSDENIED\"")) << r.err;

  // Only the second call fails: the first GetCaseId of the script succeeds.
  auto second = RunGxq({"--fail", "IGXDBObjectStore::GetGoverningCase@2=0x80004005", "--script",
                        kData + "/governing-twice.gxq"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(Lines(second.out).size(), 1u) << second.out;
  EXPECT_EQ(Lines(second.err).at(0), "error 0x80004005 E_FAIL");
}

TEST(GxqErrors, InjectedHostFailureReachesTheComponent) {
  auto r = RunGxq({"--fail", "IGXQHostContext::GetSession=E_FAIL:offline", "AssignObjectCase",
                   "<AssignObjectCase ObjectID=\"100\" CaseName=\"Startup\"/>"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err).at(0), "error 0x80004005 E_FAIL");
  EXPECT_EQ(Lines(r.err).at(1), "VIVORizavuzUvov::AssignObjectCase");
  EXPECT_TRUE(Contains(r.err, "<GXError Desc=\"No current session?\"")) << r.err;
}

TEST(GxqErrors, OnlyAFailingPrivilegeRegistrationFailsTheRun) {
  auto r = RunGxq({"--fail", "IGXQServiceRegistrar::RegisterPrivilege=E_ACCESSDENIED:privileges are frozen",
                   "ListCases", "<ListCases/>"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "no request runs after a failed Register";
  EXPECT_EQ(Lines(r.err).at(0), "error 0x80070005 E_ACCESSDENIED");
  EXPECT_EQ(Lines(r.err).at(1), "VIVORizavuzUvovMain::Register");
  EXPECT_TRUE(Contains(r.err, "privileges are frozen"));

  auto ignored = RunGxq({"--fail", "IGXQServiceRegistrar::RegisterService=E_FAIL", "ListCases", "<ListCases/>"});
  EXPECT_EQ(ignored.status, 0) << ignored.err;
  EXPECT_EQ(ignored.out.rfind("<ListCases>", 0), 0u);
}

TEST(GxqMethods, UnknownMethodIsBadUsageAndUnknownObjectFails) {
  auto unknown = RunGxq({"--method", "NoSuchMethod", "--oid", "200"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(Contains(unknown.err, "CreateStreamComponents")) << "the message lists the registered methods";
  auto missing = RunGxq({"--method", "CreateStreamComponents", "--oid", "999999"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Lines(missing.err).at(0), "error 0x8004B002 GXDB_E_NOSUCHOBJECT");
  EXPECT_TRUE(Contains(missing.err, "999999"));
}

TEST(GxqScript, RunsRequestsInOrderAndStopsAtTheFirstFailure) {
  auto single1 = RunGxq({"GetGoverningCase", "<GetGoverningCase/>"});
  auto single2 = RunGxq({"ListCases", "<ListCases RestrictedCases=\"false\"/>"});
  auto r = RunGxq({"--script", kData + "/script.gxq"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, single1.out + single2.out + single1.out);

  auto stops = RunGxq({"--script", kData + "/script-failing.gxq"});
  EXPECT_EQ(stops.status, 1);
  EXPECT_EQ(stops.out, single1.out) << "the request after the failure does not run";
  EXPECT_TRUE(Contains(stops.err, "Data service request handler not found"));

  auto going = RunGxq({"--keep-going", "--script", kData + "/script-failing.gxq"});
  EXPECT_EQ(going.status, 1);
  EXPECT_EQ(going.out, single1.out + single2.out);
}

TEST(GxqSave, SavesOnlyAfterEveryRequestSucceeded) {
  PlantCopy plant;
  const std::string before = Slurp(plant.Path());
  auto r = RunGxq({"--store", plant.Path(), "--save", "CreateCase", "<CreateCase CaseName=\"E2E Study\"/>"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("-?[0-9]+\n"))) << r.out;
  EXPECT_NE(Slurp(plant.Path()), before);
  auto list = RunGxq({"--store", plant.Path(), "ListCases", "<ListCases/>"});
  EXPECT_TRUE(Contains(list.out, "CaseName=\"E2E Study\"")) << list.out;
  for (const auto& entry : fs::directory_iterator(plant.Dir()))
    EXPECT_EQ(entry.path().filename(), "plant.json") << "no temporary file is left behind";

  // A script whose second request fails leaves the file byte for byte as it was, though the first changed it.
  const std::string saved = Slurp(plant.Path());
  auto failing = RunGxq({"--store", plant.Path(), "--save", "--script", kData + "/create-then-fail.gxq"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(Slurp(plant.Path()), saved);
  auto injected = RunGxq({"--store", plant.Path(), "--save", "--fail", "IGXDBObjectStore::CreateGlobalCase=E_FAIL",
                          "CreateCase", "<CreateCase CaseName=\"Never\"/>"});
  EXPECT_EQ(injected.status, 1);
  EXPECT_EQ(Slurp(plant.Path()), saved);
}

// The ten case requests in one script on a copy of the sample plant, saved; each effect is shown by a later
// line of the script and by a second run on the saved file.
TEST(GxqSave, CaseRequestsEndToEnd) {
  PlantCopy plant;
  auto r = RunGxq({"--store", plant.Path(), "--save", "--script", kData + "/cases-save.gxq"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto a = Lines(r.out);
  ASSERT_EQ(a.size(), 20u) << r.out;
  auto caseOf = [](const std::string& id, const std::string& name) {
    return "<Case ID=\"" + id + "\" CaseName=\"" + name + "\"/>";
  };
  const std::string created = a[0];
  EXPECT_TRUE(Contains(a[1], caseOf(created, "E2E A"))) << a[1];
  EXPECT_EQ(a[2], "") << "RenameCase answers nothing";
  EXPECT_TRUE(Contains(a[3], caseOf(created, "E2E B"))) << a[3];
  EXPECT_FALSE(Contains(a[3], "E2E A"));
  EXPECT_EQ(a[4], created) << "DeleteCase answers the id the case had";
  EXPECT_FALSE(Contains(a[5], "E2E B")) << a[5];
  EXPECT_EQ(a[6], "");
  EXPECT_TRUE(Contains(a[1], caseOf(a[7], "Winter"))) << "GetGoverningCase answers Winter's id";
  const std::string restricted = a[8];
  EXPECT_FALSE(Contains(a[9], "E2E R")) << "V-101 is not in the new restricted case yet";
  EXPECT_TRUE(Contains(a[11], caseOf(restricted, "E2E R"))) << a[11];
  EXPECT_FALSE(Contains(a[13], "E2E R")) << a[13];
  EXPECT_TRUE(Contains(a[1], caseOf(a[15], "Turndown"))) << "V-101's own governing case";
  EXPECT_EQ(a[17], "<CheckForCopyObjectCase/>") << "the new case holds no values of P-101 yet";
  EXPECT_EQ(a[18], "") << "CopyObjectCase answers nothing";
  EXPECT_EQ(a[19], "<CheckForCopyObjectCase><Object OID=\"100\" CheckForOverride=\"True\"/></CheckForCopyObjectCase>");

  auto after = RunGxq({"--store", plant.Path(), "--script", kData + "/cases-after-save.gxq"});
  ASSERT_EQ(after.status, 0) << after.err;
  auto b = Lines(after.out);
  ASSERT_EQ(b.size(), 3u) << after.out;
  EXPECT_TRUE(Contains(b[0], caseOf(restricted, "E2E R"))) << b[0];
  EXPECT_TRUE(Contains(b[0], "CaseName=\"E2E Copy\"")) << b[0];
  EXPECT_FALSE(Contains(b[0], "E2E B"));
  EXPECT_EQ(b[1], a[7]) << "the store's governing case was saved";
  EXPECT_EQ(b[2], a[19]) << "the copied values were saved";
}

TEST(GxqSave, SaveAsWritesANewFileAndLeavesTheSampleAlone) {
  PlantCopy plant;
  const std::string sample = Slurp(E2E_SAMPLE_PLANT);
  const std::string target = plant.Dir() + "/copy.json";
  auto r = RunGxq({"--save-as", target, "CreateCase", "<CreateCase CaseName=\"Copy Study\"/>"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(E2E_SAMPLE_PLANT), sample);
  auto list = RunGxq({"--store", target, "ListCases", "<ListCases/>"});
  EXPECT_TRUE(Contains(list.out, "CaseName=\"Copy Study\"")) << list.out;
}

TEST(GxqTrace, WritesEntryLinesToStandardError) {
  auto r = RunGxq({"--trace", "ListCases", "<ListCases/>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "&GXCE& >>>> Enter VIVORizavuzUvov::ListCases()\n")) << r.err;
  EXPECT_FALSE(Contains(r.out, "&GXCE&"));
  auto quiet = RunGxq({"ListCases", "<ListCases/>"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, r.out);
}

TEST(GxqTrace, CommandLineSettingWinsOverTheTraceLevelOfTrace) {
  auto r = RunGxq({"--trace", "--setting", "TraceLevel::General=low", "RenameCase",
                   "<RenameCase CaseNameOld=\"Nope\" CaseNameNew=\"X\"/>"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(Contains(r.err, ">>>> Enter")) << "level low writes no entry lines:\n" << r.err;
  EXPECT_TRUE(Contains(r.err, "&GXCE& !!!! <GXError Desc=\"There is no case named 'Nope'\"")) << r.err;
}

TEST(GxqUsage, HelpShowsEveryOptionWithAnExample) {
  auto r = RunGxq({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--store", "--save", "--save-as", "--setting", "--trace", "--fail", "--component",
                             "--keep-going", "--script", "--method", "--oid", "--version"})
    EXPECT_TRUE(Contains(r.out, option)) << option;
  EXPECT_TRUE(Contains(r.out, "gxq --script examples/tour.gxq"));
  auto v = RunGxq({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("gxq ", 0), 0u);
}

TEST(GxqUsage, BadUsageExitsTwoWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "ListCases"},
      {"--store"},
      {"--fail", "NoEquals", "ListCases"},
      {"--fail", "IGXDBObjectStore::GetCases=NOT_A_CODE", "ListCases"},
      {"--method", "ExtendStreamProperties"},
      {"--method", "ExtendStreamProperties", "--oid", "12x"},
      {"--oid", "5", "ListCases"},
      {"ListCases", "<ListCases/>", "extra"},
      {"--keep-going", "ListCases"},
      {"--save", "ListCases"},
      {"--store", "a.json", "--save", "--save-as", "b.json", "ListCases"},
      {"--script", "x.gxq", "ListCases"},
      {"--setting", "NoValue", "ListCases"},
  };
  for (const auto& args : cases) {
    auto r = RunGxq(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 2) << joined << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << joined << r.err;
    EXPECT_EQ(r.err.rfind("gxq: ", 0), 0u) << joined << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(GxqBadInput, FailsCleanlyWithAClearMessage) {
  PlantCopy plant;
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  const Case cases[] = {
      {{"ListCases", "@" + kData + "/missing.xml"}, "missing.xml"},
      {{"--store", kData + "/missing-model.json", "ListCases"}, "missing-model.json"},
      {{"--store", kData + "/bad-model.json", "ListCases"}, "bad-model.json"},
      {{"--script", kData + "/missing.gxq"}, "missing.gxq"},
      {{"--component", kData + "/not-a-library.so", "ListCases"}, "not-a-library.so"},
      {{"--script", kData + "/script-missing-text.gxq"}, "script-missing-text.gxq:2"},
  };
  for (const auto& c : cases) {
    auto r = RunGxq(c.args);
    EXPECT_EQ(r.status, 1) << c.mentions << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.mentions)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(GxqTour, EveryLineSucceedsOnTheSamplePlant) {
  auto r = RunGxq({"--script", E2E_TOUR});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
