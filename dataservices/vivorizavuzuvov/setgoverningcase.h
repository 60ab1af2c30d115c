// "SetGoverningCase": sets the store's governing case, or the governing case of each object listed.
//
//   <SetGoverningCase CaseName="Design"/>                           the store's governing case
//   <SetGoverningCase CaseName="Design"><OID>5</OID></SetGoverningCase>   object 5's (Global not consulted)
//   <SetGoverningCase><OID>5</OID></SetGoverningCase>               object 5's, set to 0
//   <SetGoverningCase Global="false"/>                              nothing
// No answer. Objects are changed one by one; the first failure ends the loop.
#pragma once

#include "dataservices/vivorizavuzuvov/caseoidlisthandler.h"
#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class SetGoverningCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG {
    kOID = CaseOidListHandler::kOID,
    kSetGoverningCase = CaseOidListHandler::kRequestElement,
    kGlobal = CaseOidListHandler::kGlobal,
    kCaseName = CaseOidListHandler::kCaseName,
  };
  const SAXSchemaEntry* GetSchema() override;
};

class SetGoverningCaseHandler : public CaseOidListHandler {
 public:
  explicit SetGoverningCaseHandler(Main* service) : CaseOidListHandler(service) {}

  // At the end of the request element: sets the governing case(s).
  HRESULT End(LONG id) override;
};

class SetGoverningCaseMessageParser : public SetGoverningCaseSchema {
 public:
  explicit SetGoverningCaseMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  SetGoverningCaseHandler handler_;
};
