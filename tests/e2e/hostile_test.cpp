// gxq and the model file under faults and hostile use: planted links, linked models, modes and owners,
// read-only models, concurrent saves, file-size limits and kills during a save, bytes that are not UTF-8,
// inputs without end, and memory running out. Each test looks only at what a user sees: the exit status,
// the messages and the files.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "host/store/store.h"
#include "platform/com/types.h"
#include "tests/e2e/gxqrun.h"

namespace fs = std::filesystem;
using e2e::Lines;
using e2e::Result;
using e2e::RunGxq;
using e2e::Slurp;

namespace {

constexpr bool kSanitized = GX_ADDRESS_SANITIZED;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A folder with a copy of the sample plant as model.json.
class Folder {
 public:
  Folder() {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("gxq-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(E2E_SAMPLE_PLANT, Model());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path Dir() const { return dir_; }
  std::string Model() const { return (dir_ / "model.json").string(); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  // Every name in the folder but model.json.
  std::vector<std::string> Others() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "model.json") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path dir_;
};

std::vector<std::string> CreateCase(const std::string& model, const std::string& name,
                                    std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--store", model, "--save"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"CreateCase", "<CreateCase CaseName=\"" + name + "\"/>"});
  return args;
}

std::string Cases(const std::string& model) { return RunGxq({"--store", model, "ListCases", "<ListCases/>"}).out; }

// --- Saving -------------------------------------------------------------------------------------------

// The temporary file had the name <model>.tmp.<pid> and was opened without O_EXCL/O_NOFOLLOW: a link planted
// under that name made the save overwrite the file the link named.
TEST(GxqHostileSave, APlantedLinkUnderAGuessableTemporaryNameIsNotFollowed) {
  Folder f;
  const std::string victim = f.File("victim.txt"), model = f.Model();
  Write(victim, "precious");
  e2e::Child c = e2e::StartGxq(CreateCase(model, "Planted"), {}, [&] {
    std::string planted = model + ".tmp." + std::to_string(::getpid());
    (void)::symlink(victim.c_str(), planted.c_str());
  });
  Result r = e2e::WaitGxq(c);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(victim), "precious");
  EXPECT_TRUE(Contains(Cases(model), "CaseName=\"Planted\""));
}

// Saving through a linked model replaced the link with a regular file and left the real model as it was.
TEST(GxqHostileSave, SavingThroughALinkedModelWritesTheRealFileAndKeepsTheLink) {
  Folder f;
  const std::string link = f.File("link.json");
  fs::create_symlink("model.json", link);
  Result r = RunGxq(CreateCase(link, "Linked"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(Contains(Cases(f.Model()), "CaseName=\"Linked\""));
  EXPECT_EQ(f.Others(), std::vector<std::string>{"link.json"});
}

// A private model (0600) came back 0644.
TEST(GxqHostileSave, TheSavedModelKeepsItsMode) {
  Folder f;
  for (mode_t mode : {0600, 0640}) {
    ASSERT_EQ(::chmod(f.Model().c_str(), mode), 0);
    Result r = RunGxq(CreateCase(f.Model(), "Mode" + std::to_string(mode)));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::stat(f.Model().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

// A read-only model was silently replaced. Root may write it, so the refusal is shown for the user nobody.
TEST(GxqHostileSave, AModelTheUserCannotWriteIsRefusedByName) {
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) {
      GTEST_SKIP() << "running as root without setpriv: no user to whom a 0444 file is read-only";
    }
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  Folder f;
  ASSERT_EQ(::chmod(f.Dir().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(f.Model().c_str(), 0444), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(f.Model().c_str(), 65534, 65534), 0);
  }
  const std::string before = Slurp(f.Model());
  e2e::Child c = e2e::StartGxq(CreateCase(f.Model(), "Never"), {}, {}, prefix);
  Result r = e2e::WaitGxq(c);
  if (r.status == 127 || Contains(r.err, "setpriv:")) {
    GTEST_SKIP() << "cannot run gxq as nobody here: " << r.err;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "refused before any request ran";
  EXPECT_TRUE(Contains(r.err, f.Model() + ": cannot save: the file is not writable for you")) << r.err;
  EXPECT_EQ(Slurp(f.Model()), before);
  EXPECT_EQ(f.Others(), std::vector<std::string>{});
}

// A file-size limit killed gxq with SIGXFSZ in the middle of writing, leaving its temporary file.
TEST(GxqHostileSave, AFileSizeLimitFailsTheSaveCleanly) {
  Folder f;
  const std::string before = Slurp(f.Model());
  e2e::Child c = e2e::StartGxq(CreateCase(f.Model(), "Big"), {}, [] {
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  });
  Result r = e2e::WaitGxq(c);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, f.Model() + ": cannot save: cannot write the file: File too large")) << r.err;
  EXPECT_EQ(Slurp(f.Model()), before);
  EXPECT_EQ(f.Others(), std::vector<std::string>{});
}

// The rename was not made durable: the folder was never synced. strace shows the calls gxq makes.
TEST(GxqHostileSave, TheFolderIsSyncedAfterTheRename) {
  if (!fs::exists("/usr/bin/strace")) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "strace is not installed: scripts/deps.sh provides it";
    GTEST_SKIP() << "strace is not installed (scripts/deps.sh provides it): cannot watch the system calls";
  }
  Folder f;
  const std::string trace = f.File("trace.txt");
  // LeakSanitizer cannot run under ptrace: in sanitizer builds this run goes without leak checking.
  e2e::Child c = e2e::StartGxq(CreateCase(f.Model(), "Synced"), {}, [] {
    std::string asan = std::string(getenv("ASAN_OPTIONS")) + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
  }, {"/usr/bin/strace", "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", trace});
  Result r = e2e::WaitGxq(c);
  const std::string calls = Slurp(trace);
  if (r.status != 0 && !Contains(calls, "rename")) {
    GTEST_SKIP() << "strace cannot trace here: " << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  auto renamed = calls.find("model.json\"");
  ASSERT_NE(renamed, std::string::npos) << calls;
  const std::string folder = "<" + f.Dir().string() + ">)";
  auto synced = calls.find("fsync(", renamed);
  ASSERT_NE(synced, std::string::npos) << "no fsync after the rename:\n" << calls;
  EXPECT_TRUE(Contains(calls.substr(synced), folder)) << "the folder is not synced after the rename:\n" << calls;
}

// --- Concurrent runs ------------------------------------------------------------------------------------

// Three saving runs at once all answered the same id and only one case survived.
TEST(GxqHostileConcurrency, ThreeSavingRunsTakeTurnsAndEveryCaseIsKept) {
  Folder f;
  std::vector<e2e::Child> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(e2e::StartGxq(CreateCase(f.Model(), "Turn " + std::to_string(i))));
  std::set<std::string> ids;
  for (auto& c : runs) {
    Result r = e2e::WaitGxq(c);
    EXPECT_EQ(r.status, 0) << r.err;
    ids.insert(r.out);
  }
  EXPECT_EQ(ids.size(), 3u) << "each run created its own case";
  const std::string cases = Cases(f.Model());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Contains(cases, "CaseName=\"Turn " + std::to_string(i) + "\"")) << cases;
  EXPECT_EQ(f.Others(), std::vector<std::string>{});
}

TEST(GxqHostileConcurrency, ASavingRunThatCannotGetTheLockFailsClearlyAndReadersAreNotBlocked) {
  Folder f;
  const std::string before = Slurp(f.Model());
  int fd = ::open(f.Model().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0) << "the test holds the lock as another saving run would";
  Result saving = RunGxq(CreateCase(f.Model(), "Blocked", {"--setting", "Lock::WaitSeconds=0.3"}));
  Result reading = RunGxq({"--store", f.Model(), "ListCases", "<ListCases/>"});
  ::close(fd);
  EXPECT_EQ(saving.status, 1);
  EXPECT_EQ(saving.out, "");
  EXPECT_TRUE(Contains(saving.err, f.Model() + ": another run that saves this model holds its lock (waited 0.3 s"))
      << saving.err;
  EXPECT_EQ(Slurp(f.Model()), before);
  EXPECT_EQ(reading.status, 0) << "a run that does not save takes no lock: " << reading.err;
}

// Killing a saving gxq at random moments leaves the model as it was or as the run saved it, never a mix; the
// temporary files of killed saves go with the next save.
TEST(GxqHostileConcurrency, KillingSavingRunsAtRandomMomentsLeavesTheOldOrTheNewModel) {
  Folder f;
  const std::string old = Slurp(f.Model());
  {
    Result r = RunGxq(CreateCase(f.Model(), "Killed"));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string fresh = Slurp(f.Model());
  ASSERT_NE(fresh, old);
  // The length of one run sets the window of the kills, so that they fall over the whole run, the save too.
  Write(f.Model(), old);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunGxq(CreateCase(f.Model(), "Killed")).status, 0);
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, runMicros + runMicros / 10);
  // 200 kills; a sanitizer build runs gxq several times slower, so there the loop is cut to keep CI short
  // (the normal build of the same CI run makes the 200).
  const int kills = kSanitized ? 40 : 200;
  int asOld = 0, asNew = 0, leftovers = 0;
  for (int i = 0; i < kills; ++i) {
    if (Slurp(f.Model()) != old) Write(f.Model(), old);
    e2e::Child c = e2e::StartGxq(CreateCase(f.Model(), "Killed"));
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(c.pid, SIGKILL);
    e2e::WaitGxq(c);
    const std::string now = Slurp(f.Model());
    ASSERT_TRUE(now == old || now == fresh) << "kill " << i << " left a model that is neither version ("
                                            << now.size() << " bytes)";
    (now == old ? asOld : asNew)++;
    leftovers = std::max(leftovers, static_cast<int>(f.Others().size()));
  }
  std::cout << "[ info ] " << kills << " kills: " << asOld << " left the old model, " << asNew << " the new one; up to "
            << leftovers << " temporary files left before the next save\n";
  Write(f.Model(), old);
  Result last = RunGxq(CreateCase(f.Model(), "Killed"));
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(Slurp(f.Model()), fresh);
  EXPECT_EQ(f.Others(), std::vector<std::string>{}) << "the next save removed every stale temporary file";
}

// --- Inputs ---------------------------------------------------------------------------------------------

// Bytes that are not UTF-8 were replaced by U+FFFD before the component saw the text, and a bad model's
// message echoed the raw byte.
TEST(GxqHostileInput, BytesThatAreNotUtf8AreRefusedWithTheFileAndTheOffset) {
  Folder f;
  Write(f.File("request.xml"), "<ListCases\xff/>");
  Write(f.File("script.gxq"), "ListCases <ListCases/>\nListCases <ListCases Name=\"\xc3(\"/>\n");
  std::string model = Slurp(f.Model());
  model.insert(model.find("\"Design\"") + 2, "\xe2\x82");
  Write(f.File("bad.json"), model);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {{"ListCases", "<ListCases Name=\"caf\xe9\"/>"}, "",
       "gxq: the request text of ListCases: byte 20 (line 1, column 21): invalid UTF-8 \\xe9"},
      {{"List\xc0\xaf" "Cases", "<ListCases/>"}, "", "gxq: the request name: byte 4 (line 1, column 5): invalid UTF-8 \\xc0"},
      {{"ListCases", "@" + f.File("request.xml")}, "",
       "gxq: " + f.File("request.xml") + ": byte 10 (line 1, column 11): invalid UTF-8 \\xff"},
      {{"ListCases", "-"}, "<ListCases/>\n\xed\xa0\x80", "gxq: standard input: byte 13 (line 2, column 1): invalid UTF-8 \\xed"},
      {{"--script", f.File("script.gxq")}, "",
       "gxq: " + f.File("script.gxq") + ": byte 50 (line 2, column 28): invalid UTF-8 \\xc3"},
      {{"--store", f.File("bad.json"), "ListCases", "<ListCases/>"}, "", "gxq: " + f.File("bad.json") + ": byte "},
  };
  for (const auto& c : cases) {
    Result r = RunGxq(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_FALSE(gxstore::FindInvalidUtf8(r.err)) << "the message itself is UTF-8: " << r.err;
  }
  // A text that is UTF-8, characters above U+FFFF too, reaches the component unchanged (it answers the name).
  Result ok = RunGxq({"--store", f.Model(), "--save", "CreateCase", "<CreateCase CaseName=\"caf\xc3\xa9 \xf0\x9f\x94\xa7\"/>"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(Contains(Cases(f.Model()), "CaseName=\"caf\xc3\xa9 \xf0\x9f\x94\xa7\""));
}

// No input had a bound: --store /dev/zero or @/dev/zero grew until memory ran out.
TEST(GxqHostileInput, InputsAreBoundedBySizeAndModelsAreRegularFiles) {
  Folder f;
  const std::string text = "<ListCases/>";
  Write(f.File("request.xml"), text);
  Write(f.File("script.gxq"), "ListCases <ListCases/>\n");
  const std::string n = std::to_string(text.size()), modelSize = std::to_string(fs::file_size(f.Model()));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of standard error; empty: none
  };
  const Case cases[] = {
      {{"--store", "/dev/zero", "ListCases"}, 1, "gxq: /dev/zero: not a regular file (a model file must be one)"},
      {{"ListCases", "@/dev/zero"}, 1,
       "gxq: /dev/zero: more than the limit of 67108864 bytes for a request text (raise it with --setting Limits::RequestText=BYTES)"},
      {{"--setting", "Limits::RequestText=" + n, "ListCases", "@" + f.File("request.xml")}, 0, ""},
      {{"--setting", "Limits::RequestText=" + std::to_string(text.size() - 1), "ListCases", "@" + f.File("request.xml")}, 1,
       "gxq: " + f.File("request.xml") + ": more than the limit of " + std::to_string(text.size() - 1) + " bytes for a request text"},
      {{"--setting", "Limits::RequestText=4", "ListCases", text}, 1,
       "gxq: the request text of ListCases: more than the limit of 4 bytes for a request text"},
      {{"--setting", "Limits::ScriptFile=10", "--script", f.File("script.gxq")}, 1,
       "gxq: " + f.File("script.gxq") + ": more than the limit of 10 bytes for a script file (raise it with --setting Limits::ScriptFile=BYTES)"},
      {{"--store", f.Model(), "--setting", "Limits::ModelFile=" + modelSize, "ListCases", text}, 0, ""},
      {{"--store", f.Model(), "--setting", "Limits::ModelFile=1K", "ListCases", text}, 1,
       "gxq: " + f.Model() + ": the file is larger than the limit of 1024 bytes for a model file (raise it with --setting Limits::ModelFile=BYTES)"},
      {{"--setting", "Limits::ModelFile=lots", "ListCases", text}, 2, "gxq: --setting Limits::ModelFile needs a size in bytes"},
      {{"--setting", "Lock::WaitSeconds=-1", "ListCases", text}, 2, "gxq: --setting Lock::WaitSeconds needs a number of seconds"},
  };
  for (const auto& c : cases) {
    // Bounded here so that an input without a limit fails the test instead of taking the machine's memory.
    e2e::Child child = e2e::StartGxq(c.args, {}, [] {
      if (kSanitized) return;  // the sanitizers reserve far more address space than they use
      rlimit lim{std::size_t{2} << 30, std::size_t{2} << 30};
      ::setrlimit(RLIMIT_AS, &lim);
    });
    Result r = e2e::WaitGxq(child);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
  }
}

// A request text too large for memory ended in an uncaught std::bad_alloc (SIGABRT); a text whose BSTR could
// not be allocated reached the component as the empty text ("no element found"). The address-space limit
// leaves room for the file's bytes but not for their UTF-16 copy, or not even for the bytes.
TEST(GxqHostileInput, OutOfMemoryIsAClearFailureAndNoTextReachesTheComponentAltered) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit cannot be used under the sanitizers";
  Folder f;
  const std::size_t size = std::size_t{48} << 20;
  std::string big = "<ListCases>" + std::string(size - 23, ' ') + "</ListCases>";
  Write(f.File("big.xml"), big);
  big.clear();
  big.shrink_to_fit();
  for (std::size_t limit : {std::size_t{8} << 20 | size / 2, (std::size_t{8} << 20) + 2 * size}) {
    e2e::Child c = e2e::StartGxq({"ListCases", "@" + f.File("big.xml")}, {}, [limit] {
      rlimit lim{limit, limit};
      ::setrlimit(RLIMIT_AS, &lim);
    });
    Result r = e2e::WaitGxq(c);
    EXPECT_EQ(r.status, 1) << "limit " << limit << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "out of memory")) << "limit " << limit << ": " << r.err;
    EXPECT_FALSE(Contains(r.err, "no element found")) << r.err;
  }
}

}  // namespace
