// The one-time trace configuration. The host context here is a small double: the tests count how often the
// configuration asks for settings and for the journal, which the reference host cannot show.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "globalinclude/gxcetracer.h"
#include "platform/interfaces/gxq.h"
#include "tests/core/tracerfixture.h"

namespace {

class Settings final : public ComObject<Settings, IGXQSettings> {
 public:
  std::map<std::u16string, std::u16string> values;
  std::vector<std::u16string> asked;  // names, in the order they were read
  STDMETHOD(GetSetting)(BSTR name, BSTR* value) override {
    asked.emplace_back(name, SysStringLen(name));
    auto it = values.find(asked.back());
    *value = it == values.end() ? nullptr : SysAllocStringLen(it->second.data(), UINT(it->second.size()));
    return S_OK;
  }
};

class Journal final : public ComObject<Journal, IGXQJournal> {
 public:
  std::u16string text;
  STDMETHOD(GetTypeInfoCount)(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    text.append(p->rgvarg[0].bstrVal, SysStringLen(p->rgvarg[0].bstrVal));
    return S_OK;
  }
};

class HostContext final : public ComObject<HostContext, IGXQHostContext> {
 public:
  ComPtr<Settings> settings;  // NULL: the host has none
  ComPtr<Journal> journal;    // NULL: the host keeps none
  int settingsAsked = 0;
  int journalAsked = 0;

  STDMETHOD(GetSettings)(IGXQSettings** out) override {
    ++settingsAsked;
    *out = settings.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  STDMETHOD(GetJournal)(IGXQJournal** out) override {
    ++journalAsked;
    *out = journal.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  STDMETHOD(GetObjectStore)(IGXDBObjectStore**) override { return E_NOTIMPL; }
  STDMETHOD(GetMetadata)(IGXDBMetadata**) override { return E_NOTIMPL; }
  STDMETHOD(GetResponse)(IGXQResponse**) override { return E_NOTIMPL; }
  STDMETHOD(GetTemplateService)(IGXQTemplateService**) override { return E_NOTIMPL; }
  STDMETHOD(GetSession)(IGXDBSession**) override { return E_NOTIMPL; }
  STDMETHOD(GetService)(BSTR, IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(GetCurrentCase)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(SetCurrentCase)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveDocument)(GXObject*) override { return E_NOTIMPL; }
  STDMETHOD(GetActiveDocument)(GXObject**) override { return E_NOTIMPL; }
  STDMETHOD(ReportWarning)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(CreateHold)(BSTR, VARIANT, GXObject**) override { return E_NOTIMPL; }
  STDMETHOD(ExchangeModeFlag)(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetCurrentProjectRef)(IGXDBProjectRef**) override { return E_NOTIMPL; }
};

ComPtr<HostContext> MakeHost(std::map<std::u16string, std::u16string> values, bool withJournal) {
  auto host = HostContext::Create();
  host->settings = Settings::Create();
  host->settings->values = std::move(values);
  if (withJournal) host->journal = Journal::Create();
  return host;
}

class TraceConfiguration : public TracerStateReset {};

TEST_F(TraceConfiguration, GeneralLevelWords) {
  struct Row {
    const char16_t* value;  // NULL: not set
    int want;
  };
  const Row rows[] = {
      {u"none", GXTraceNone},  {u"low", GXTraceLow},    {u"normal", GXTraceNormal}, {u"high", GXTraceHigh},
      {u"HIGH", GXTraceHigh},  {u"Low", GXTraceLow},    {u"verbose", GXTraceLow},   {u"", GXTraceLow},
      {nullptr, GXTraceLow},   {u"high ", GXTraceLow},
  };
  for (const Row& row : rows) {
    Reset();
    GXCETracer::Instance().SetLevel(GXTraceLow);  // so that "unchanged" can be told from "normal"
    std::map<std::u16string, std::u16string> values;
    if (row.value) values[u"TraceLevel::General"] = row.value;
    auto host = MakeHost(values, false);
    DataServiceGXCETracer::ConfigureOnce(host.Get());
    EXPECT_EQ(GXCETracer::Instance().Level(), row.want) << (row.value ? "set" : "unset");
    EXPECT_EQ(host->journalAsked, 0);
  }
}

TEST_F(TraceConfiguration, JournalTraceYesInstallsTheHookWithTheHostsJournal) {
  auto host = MakeHost({{u"TraceLevel::JournalTrace", u"Yes"}, {u"TraceLevel::General", u"high"}}, true);
  DataServiceGXCETracer::ConfigureOnce(host.Get());
  EXPECT_EQ(host->journalAsked, 1);
  EXPECT_TRUE(DataServiceGXCETracer::Hook().Installed());
  EXPECT_EQ(GXCETracer::Instance().FirstHook(), &DataServiceGXCETracer::Hook());
  EXPECT_EQ(GXCETracer::Instance().Level(), GXTraceHigh);
  const std::vector<std::u16string> order = {u"TraceLevel::JournalTrace", u"TraceLevel::General"};
  EXPECT_EQ(host->settings->asked, order);

  GXCETracer::Instance().Trace(1, GXTraceEnter, u"VIVORizavuzUvov::ListCases");
  EXPECT_EQ(host->journal->text, u"&GXCE& >>>> Enter VIVORizavuzUvov::ListCases()\n");
}

TEST_F(TraceConfiguration, YesWithoutAJournalInstallsNothingAndIsNotAskedAgain) {
  auto first = MakeHost({{u"TraceLevel::JournalTrace", u"YES"}}, false);
  DataServiceGXCETracer::ConfigureOnce(first.Get());
  EXPECT_EQ(first->journalAsked, 1);
  EXPECT_FALSE(DataServiceGXCETracer::Hook().Installed());
  EXPECT_EQ(GXCETracer::Instance().FirstHook(), nullptr);

  // A later Initialize, even of a host that has a journal, does not configure again.
  auto second = MakeHost({{u"TraceLevel::JournalTrace", u"yes"}, {u"TraceLevel::General", u"none"}}, true);
  DataServiceGXCETracer::ConfigureOnce(second.Get());
  EXPECT_EQ(second->settingsAsked, 0);
  EXPECT_EQ(second->journalAsked, 0);
  EXPECT_FALSE(DataServiceGXCETracer::Hook().Installed());
  EXPECT_EQ(GXCETracer::Instance().Level(), GXTraceNormal);
}

TEST_F(TraceConfiguration, OtherJournalTraceValuesDoNotAskForTheJournal) {
  for (const char16_t* value : {u"no", u"true", u"", u"yes please"}) {
    Reset();
    auto host = MakeHost({{u"TraceLevel::JournalTrace", value}}, true);
    DataServiceGXCETracer::ConfigureOnce(host.Get());
    EXPECT_EQ(host->journalAsked, 0);
    EXPECT_FALSE(DataServiceGXCETracer::Hook().Installed());
  }
}

TEST_F(TraceConfiguration, NoSettingsStopsAndStillCountsAsTheOneRun) {
  auto host = HostContext::Create();  // GetSettings gives none
  DataServiceGXCETracer::ConfigureOnce(host.Get());
  EXPECT_EQ(host->settingsAsked, 1);
  EXPECT_EQ(host->journalAsked, 0);
  EXPECT_TRUE(DataServiceGXCETracer::Configured());

  auto later = MakeHost({{u"TraceLevel::General", u"high"}}, false);
  DataServiceGXCETracer::ConfigureOnce(later.Get());
  EXPECT_EQ(later->settingsAsked, 0);
  EXPECT_EQ(GXCETracer::Instance().Level(), GXTraceNormal);
}

TEST_F(TraceConfiguration, NullHostDoesNotUseUpTheRun) {
  DataServiceGXCETracer::ConfigureOnce(nullptr);
  EXPECT_FALSE(DataServiceGXCETracer::Configured());
  auto host = MakeHost({{u"TraceLevel::General", u"none"}}, false);
  DataServiceGXCETracer::ConfigureOnce(host.Get());
  EXPECT_EQ(GXCETracer::Instance().Level(), GXTraceNone);
}

TEST_F(TraceConfiguration, SettingsAndJournalReferencesAreBalanced) {
  auto host = MakeHost({{u"TraceLevel::JournalTrace", u"yes"}}, true);
  const ULONG settingsRefs = host->settings->RefCount();
  DataServiceGXCETracer::ConfigureOnce(host.Get());
  EXPECT_EQ(host->settings->RefCount(), settingsRefs) << "the settings object is released";
  EXPECT_EQ(host->journal->RefCount(), 2u) << "the hook keeps one reference";
  DataServiceGXCETracer::ResetForTesting();
  EXPECT_EQ(host->journal->RefCount(), 1u);
}

}  // namespace
