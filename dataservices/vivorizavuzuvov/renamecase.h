// "RenameCase": renames a case. No answer.
//
//   <RenameCase CaseNameOld="X" CaseNameNew="Y"/>
// The handler works on the store that the host context gives (not the service's) and returns the store's
// HRESULTs as they are; the request's scope raises them.
#pragma once

#include <string>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class RenameCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG { kRenameCase = 0, kCaseNameOld = 1, kCaseNameNew = 2 };
  const SAXSchemaEntry* GetSchema() override;
};

class RenameCaseHandler : public DefaultSAXSchemaElementHandler {
 public:
  explicit RenameCaseHandler(IGXQHostContext* hostContext) : hostContext_(hostContext) {}

  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: renames the case.
  HRESULT End(LONG id) override;

 private:
  HRESULT Rename();

  IGXQHostContext* hostContext_;  // borrowed from the service for the request
  std::u16string caseNameOld_;
  std::u16string caseNameNew_;
};

class RenameCaseMessageParser : public RenameCaseSchema {
 public:
  explicit RenameCaseMessageParser(IGXQHostContext* hostContext) : handler_(hostContext) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  RenameCaseHandler handler_;
};
