// Module loading through the request context stays inside the configured module directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/engine/host.h"
#include "tests/host/testutil.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

class ModuleLoading : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("gxhost-modules-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "modules" / "sub");
    Write(root_ / "modules" / "rules.xml", "<KB>r\xC3\xA9gle</KB>");
    Write(root_ / "modules" / "sub" / "more.xml", "<KB>more</KB>");
    Write(root_ / "secret.txt", "outside");
    host_.Modules().SetDirectory(root_ / "modules");
    context_ = host_.BeginRequest();
  }
  void TearDown() override {
    host_.EndRequest();
    fs::remove_all(root_);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  fs::path root_;
  gxhost::Host host_;
  ComPtr<gxhost::RequestContext> context_;
};

TEST_F(ModuleLoading, LoadsFilesInsideTheDirectory) {
  ASSERT_EQ(context_->LoadModuleFile(Bstr(u"rules.xml")), S_OK);
  ASSERT_EQ(context_->LoadModuleFile(Bstr(u"sub/more.xml")), S_OK);
  const auto* m = host_.Modules().Find(u"rules.xml");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, u"<KB>r\u00e9gle</KB>");
  EXPECT_EQ(host_.Modules().Find(u"sub/more.xml")->text, u"<KB>more</KB>");
}

TEST_F(ModuleLoading, RefusesPathsOutsideTheDirectoryAndMissingFiles) {
  fs::create_directory_symlink(root_, root_ / "modules" / "escape");
  struct Refusal {
    std::u16string name;
    HRESULT hr;
    const char16_t* mentions;
  };
  const std::u16string absolute = Utf8ToUtf16((root_ / "secret.txt").string());
  const Refusal cases[] = {
      {absolute, E_ACCESSDENIED, u"absolute"},
      {u"/etc/passwd", E_ACCESSDENIED, u"absolute"},
      {u"../secret.txt", E_ACCESSDENIED, u".."},
      {u"sub/../../secret.txt", E_ACCESSDENIED, u".."},
      {u"sub/..", E_ACCESSDENIED, u".."},
      {u"..\\secret.txt", E_ACCESSDENIED, u".."},
      {u"escape/secret.txt", E_ACCESSDENIED, u"outside"},
      {u"missing.xml", static_cast<HRESULT>(0x80070002u), u"not found"},
      {u"sub", static_cast<HRESULT>(0x80070002u), u"not found"},
      {u"", E_INVALIDARG, u"No module file name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(context_->LoadModuleFile(Bstr(c.name)), c.hr) << Narrow(c.name);
    std::u16string source;
    std::u16string desc = TakeErrorDescription(&source);
    EXPECT_NE(desc.find(c.mentions), std::u16string::npos) << Narrow(c.name) << ": " << Narrow(desc);
    if (!c.name.empty()) {
      EXPECT_NE(desc.find(c.name), std::u16string::npos) << Narrow(desc);
    }
    EXPECT_EQ(source, u"IGXQRequestContext::LoadModuleFile");
  }
  EXPECT_TRUE(host_.Modules().Modules().empty());
}

TEST_F(ModuleLoading, WithoutADirectoryEveryFileIsRefused) {
  host_.Modules().SetDirectory({});
  EXPECT_EQ(context_->LoadModuleFile(Bstr(u"rules.xml")), E_ACCESSDENIED);
  EXPECT_NE(TakeErrorDescription().find(u"module directory"), std::u16string::npos);
}

TEST_F(ModuleLoading, TextsAndReloadsAreKept) {
  ASSERT_EQ(context_->LoadModuleXml(Bstr(u"<KB/>")), S_OK);
  ASSERT_EQ(context_->ReloadModule(Bstr(u"rules")), S_OK);  // found as rules.xml
  ASSERT_EQ(context_->ReloadModule(Bstr(u"rules")), S_OK);
  EXPECT_EQ(context_->ReloadModule(Bstr(u"nowhere")), E_FAIL);
  EXPECT_NE(TakeErrorDescription().find(u"nowhere"), std::u16string::npos);
  EXPECT_EQ(context_->ReloadModule(Bstr(u"../secret.txt")), E_ACCESSDENIED);
  TakeErrorDescription();
  const auto& log = host_.Modules().Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], u"text (text 1)");
  EXPECT_EQ(log[1], u"reload rules");
  EXPECT_EQ(host_.Modules().Find(u"rules")->loads, 2);
  EXPECT_EQ(host_.Modules().Find(u"(text 1)")->text, u"<KB/>");
}

}  // namespace
