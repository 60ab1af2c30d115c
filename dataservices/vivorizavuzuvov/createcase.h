// "CreateCase": creates a global case, or a restricted one with the objects listed assigned to it, and answers
// the new case id as bare decimal text.
//
//   <CreateCase CaseName="X"/>                                           a global case (Global defaults to true)
//   <CreateCase Global="false" CaseName="X"><OID>5</OID><OID>6</OID></CreateCase>   restricted; 5, 6 assigned
// Without a response to answer in, the request fails before the store is changed.
#pragma once

#include "dataservices/vivorizavuzuvov/caseoidlisthandler.h"
#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class CreateCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG {
    kOID = CaseOidListHandler::kOID,
    kCreateCase = CaseOidListHandler::kRequestElement,
    kGlobal = CaseOidListHandler::kGlobal,
    kCaseName = CaseOidListHandler::kCaseName,
  };
  const SAXSchemaEntry* GetSchema() override;
};

class CreateCaseHandler : public CaseOidListHandler {
 public:
  explicit CreateCaseHandler(Main* service) : CaseOidListHandler(service) {}

  // At the end of the request element: creates the case and answers its id.
  HRESULT End(LONG id) override;
};

class CreateCaseMessageParser : public CreateCaseSchema {
 public:
  explicit CreateCaseMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  CreateCaseHandler handler_;
};
