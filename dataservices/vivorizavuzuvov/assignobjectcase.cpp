#include "dataservices/vivorizavuzuvov/assignobjectcase.h"

#include "dataservices/vivorizavuzuvov/caselookup.h"
#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"

namespace {

const SAXSchemaEntry kAssignObjectCaseTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"AssignObjectCase", AssignCaseParser::kAssignObjectCase),
    SAXSchemaIntAttribute(u"ObjectID", AssignCaseParser::kObjectID),
    SAXSchemaStringAttribute(u"CaseName", AssignCaseParser::kCaseName),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

// Claim settings of a project on an object.
constexpr LONG kNotClaimed = 0;

}  // namespace

const SAXSchemaEntry* AssignCaseParser::GetSchema() { return kAssignObjectCaseTable; }

bool AssignCaseParser::ClaimRequired(GXComException& ex) {
  // The host's own reason, when it gives one, stays in the chain below this request's text.
  IGXQHostContext* host = service_->HostContext();
  ComPtr<IGXDBSession> session;
  HRESULT hr = host ? ex.Take(host->GetSession(session.put())) : E_POINTER;
  if (FAILED(hr) || !session) GX_FAIL(ex, E_FAIL, u"No current session?");
  ComPtr<IGXDBProject> project;
  hr = ex.Take(session->GetProject(project.put()));
  if (FAILED(hr) || !project) GX_FAIL(ex, E_FAIL, u"No current project?");

  LONG projectType = 0;
  LONG asBuiltState = 0;
  GX_CHECK(ex, project->GetProjectType(&projectType));
  GX_CHECK(ex, project->GetAsBuiltState(&asBuiltState));
  // The as-built project (type 1) in its pre-project state (0), and type 0, need no claim.
  return projectType > 1 || (projectType == 1 && asBuiltState > 0);
}

HRESULT AssignCaseParser::End(LONG id) {
  if (id != kAssignObjectCase) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY {
    ComPtr<GXObject> object;
    GX_CHECK(ex, service_->FetchObject(objectId_, object.put()));

    const LONG caseId =
        LookUpCaseId(ex, GX_HERE, service_->ObjectStore(), caseName_, u"Case\t%ls\tis does\tnot\texist");

    if (ClaimRequired(ex)) {
      LONG claimSetting = kNotClaimed;
      GX_CHECK(ex, object->GetClaimSetting(VARIANT_FALSE, &claimSetting));
      if (claimSetting == kNotClaimed) {
        BStr objectName;
        GX_CHECK(ex, object->GetName(*VariantHolder::FromBool(true), objectName.put()));
        // The name is an argument of the text, never part of a format: a percent sign in it stays as it is.
        const std::u16string denied =
            GXFormat(u"Write access\tdenied,\tobject %ls is\tnot\tclaimed\tfor\tthe\tproject", objectName.View());
        GX_FAIL(ex, E_FAIL, u"%ls", denied);
      }
    }

    GX_CHECK(ex, object->AssignToCase(caseId));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// --- The request --------------------------------------------------------------------------------------------

HRESULT Main::AssignObjectCase(BSTR requestText) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::AssignObjectCase", 1);
  GX_TRY {
    AssignCaseParser parser(this);
    GX_CHECK(ex, parser.Parse(requestText));
  }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}
