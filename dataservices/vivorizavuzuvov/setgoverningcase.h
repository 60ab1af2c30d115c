// "SetGoverningCase": sets the store's governing case, or the governing case of each object listed.
//
//   <SetGoverningCase CaseName="Design"/>                           the store's governing case
//   <SetGoverningCase CaseName="Design"><OID>5</OID></SetGoverningCase>   object 5's (Global not consulted)
//   <SetGoverningCase><OID>5</OID></SetGoverningCase>               object 5's, set to 0
//   <SetGoverningCase Global="false"/>                              nothing
// No answer. Objects are changed one by one; the first failure ends the loop.
#pragma once

#include <string>
#include <vector>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class SetGoverningCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG { kOID = 0, kSetGoverningCase = 1, kGlobal = 2, kCaseName = 3 };
  const SAXSchemaEntry* GetSchema() override;
};

class SetGoverningCaseHandler : public DefaultSAXSchemaElementHandler {
 public:
  explicit SetGoverningCaseHandler(Main* service) : service_(service) {}

  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  HRESULT ChildValue(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: sets the governing case(s).
  HRESULT End(LONG id) override;

 private:
  Main* service_;
  bool global_ = true;
  std::u16string caseName_;  // empty: none given
  std::vector<LONG> oids_;
};

class SetGoverningCaseMessageParser : public SetGoverningCaseSchema {
 public:
  explicit SetGoverningCaseMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  SetGoverningCaseHandler handler_;
};
