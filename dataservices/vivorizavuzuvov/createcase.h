// "CreateCase": creates a global case, or a restricted one with the objects listed assigned to it, and answers
// the new case id as bare decimal text.
//
//   <CreateCase CaseName="X"/>                                           a global case (Global defaults to true)
//   <CreateCase Global="false" CaseName="X"><OID>5</OID><OID>6</OID></CreateCase>   restricted; 5, 6 assigned
// Without a response to answer in, the request fails before the store is changed.
#pragma once

#include <string>
#include <vector>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class CreateCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG { kOID = 0, kCreateCase = 1, kGlobal = 2, kCaseName = 3 };
  const SAXSchemaEntry* GetSchema() override;
};

class CreateCaseHandler : public DefaultSAXSchemaElementHandler {
 public:
  explicit CreateCaseHandler(Main* service) : service_(service) {}

  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  HRESULT ChildValue(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: creates the case and answers its id.
  HRESULT End(LONG id) override;

 private:
  Main* service_;
  bool global_ = true;
  std::u16string caseName_;
  std::vector<LONG> oids_;
};

class CreateCaseMessageParser : public CreateCaseSchema {
 public:
  explicit CreateCaseMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  CreateCaseHandler handler_;
};
